// Only write(2) and errno: nothing here may allocate, lock or touch stdio.
#include "platform/process/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace brimtone {

void write_all(int fd, std::string_view bytes)
{
    while (fd >= 0 && !bytes.empty()) {
        const ssize_t count = write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

} // namespace brimtone
