// Sound is optional: a machine without an audio device still runs the program, silently.
#include "platform/audio/tone_output_factory.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/audio/sdl_tone_output.h"
#include "platform/audio/silent_tone_output.h"

namespace brimtone {
namespace {

// Audio libraries report failed probes on stderr, which would scribble over the full-screen
// display; SDL keeps the reason that matters for us.
class QuietStderr {
public:
    QuietStderr()
    {
        saved_ = dup(STDERR_FILENO);
        int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null_fd >= 0)
            dup2(null_fd, STDERR_FILENO);
        if (null_fd >= 0)
            close(null_fd);
    }
    ~QuietStderr()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

} // namespace

std::unique_ptr<ToneOutput> open_tone_output(Clock& clock, const std::atomic<bool>& suspended)
{
    QuietStderr quiet;
    std::string why;
    if (auto output = SdlToneOutput::open(clock, why, nullptr, &suspended))
        return output;
    return std::make_unique<SilentToneOutput>();
}

} // namespace brimtone
