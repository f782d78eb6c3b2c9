// Val over any text: it never crashes, never gives -0, and gives a finite number or an error.
#include <cmath>
#include <cstdint>

#include "console/val.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    brimtone::TextView text(reinterpret_cast<const char*>(data), size);
    brimtone::ValResult result = brimtone::Val(text);
    if (!result.error) {
        FUZZ_CHECK(std::isfinite(result.value));
        FUZZ_CHECK(!(result.value == 0 && std::signbit(result.value)));
    }
    return 0;
}
