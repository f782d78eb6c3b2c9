// Text helpers over code page 437 byte strings.
#include "console/text.h"

namespace brimtone {

Text UCase(TextView text)
{
    // Only ASCII letters change: the accented letters of codes 128 up are left as they are.
    Text upper(text);
    for (char& code : upper) {
        if (code >= 'a' && code <= 'z')
            code = static_cast<char>(code - 'a' + 'A');
    }
    return upper;
}

} // namespace brimtone
