// Where a tool's output goes without ever costing the user a file: a regular file is written to a
// temporary file beside it and renamed over it only once complete, so a failed or interrupted run
// leaves what was there exactly as it was; a device, a FIFO, standard output or an open file named
// in /proc (/dev/stdout) is written directly and never removed. A symbolic link is followed whether
// what it names exists or not, and is never replaced itself. Every close is checked, so a full disk
// is an error, not a silent loss.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace brimtone {

class OutputFile {
public:
    // "-" is standard output. Null with the reason in `error` when the output cannot be opened.
    static std::unique_ptr<OutputFile> open(const std::string& path, std::string& error);
    // Without commit(), the temporary file is removed and the target left alone.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The descriptor to write to; writes through it need not go through write().
    int fd() const { return fd_; }
    // All of `bytes`, or false with the reason in `error`.
    bool write(std::span<const std::byte> bytes, std::string& error);
    bool write(std::string_view text, std::string& error);
    // Makes the output final: flushed to the device, closed, and for a regular file renamed over
    // the target. False with the reason in `error`; the target is then as it was.
    bool commit(std::string& error);

    // The path that a regular file is being written to until it is committed, or empty.
    const std::string& temporary_path() const { return temporary_path_; }

private:
    OutputFile(int fd, std::string name, std::string target, std::string temporary);
    bool fail(std::string& error, const std::string& what);
    void discard();

    int fd_ = -1;
    // How the output is named in messages, where it ends up, and where it is written meanwhile.
    std::string name_;
    std::string target_path_;
    std::string temporary_path_;
};

// Installs handlers for every signal whose default would end a render (SIGINT, SIGTERM, SIGQUIT,
// SIGXFSZ, SIGPIPE, SIGUSR1, a crash, ...): each removes the temporary file of the output being
// written, if any, and ends the process of the same signal. Call once, before any output opens.
void remove_temporary_output_on_signals();

} // namespace brimtone
