/*
 * Duplicates stderr's descriptor, points stderr at /dev/null, and puts the duplicate back on
 * destruction.
 */
#include "platform/audio/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

namespace brimtone {

QuietStderr::QuietStderr()
{
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Without a saved copy stderr is left alone, since nothing could restore it.
    if (saved_ >= 0 && null_fd >= 0)
        dup2(null_fd, STDERR_FILENO);
    if (null_fd >= 0)
        close(null_fd);
}

QuietStderr::~QuietStderr()
{
    if (saved_ >= 0) {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
}

} // namespace brimtone
