// Audio libraries report failed probes on stderr, which would scribble over the full-screen
// display; SDL keeps the reason that matters for us.
#pragma once

namespace brimtone {

// Standard error goes to /dev/null while this lives.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

} // namespace brimtone
