#include "platform/files/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/process/ending_signals.h"

namespace brimtone {
namespace {

// The temporary file being written, for the signal handlers: copied in beforehand, so a handler
// only reads it.
char pending_temporary[PATH_MAX + 1] = {};
volatile sig_atomic_t temporary_pending = 0;

void note_temporary(const std::string& path)
{
    temporary_pending = 0;
    if (path.size() >= sizeof pending_temporary)
        return;
    std::memcpy(pending_temporary, path.c_str(), path.size() + 1);
    temporary_pending = 1;
}

void forget_temporary() { temporary_pending = 0; }

extern "C" void remove_temporary_and_die(int signal_number)
{
    if (temporary_pending)
        unlink(pending_temporary);
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Holds the ending signals back while a temporary file exists that the handlers do not know of yet.
class EndingSignalsHeld {
public:
    EndingSignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for_each_ending_signal([&](int signal_number) { sigaddset(&held, signal_number); });
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

std::string reason(int error_number) { return std::strerror(error_number); }

mode_t new_file_mode()
{
    // umask can only be read by setting it; the tool is single-threaded when it opens its output.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// As many links as the kernel follows in one path before it calls it a loop.
constexpr int kMostLinks = 40;

bool on_procfs(const std::filesystem::path& folder)
{
    struct statfs status {};
    return ::statfs(folder.empty() ? "." : folder.c_str(), &status) == 0 && status.f_type == PROC_SUPER_MAGIC;
}

// Where the bytes for a path end up once its symbolic links are followed.
struct Destination {
    enum class Kind { missing, existing, in_place };
    std::filesystem::path path;
    Kind kind = Kind::missing;
    struct stat status {};
};

// Follows `path`'s links whether what they name exists or not, so that a dangling link makes the
// file it names instead of being replaced. False with errno set when the chain cannot be followed.
bool follow_links(const std::string& path, Destination& destination)
{
    destination.path = path;
    for (int links = 0;; ++links) {
        const bool found = ::lstat(destination.path.c_str(), &destination.status) == 0;
        if (!found && errno != ENOENT)
            return false;
        // The links of /proc (/dev/stdout's among them) name open files only the kernel can reach,
        // and nothing can be made beside them.
        if ((!found || S_ISLNK(destination.status.st_mode)) && on_procfs(destination.path.parent_path())) {
            destination.kind = Destination::Kind::in_place;
            return true;
        }
        if (!found || !S_ISLNK(destination.status.st_mode)) {
            destination.kind = found ? Destination::Kind::existing : Destination::Kind::missing;
            return true;
        }
        if (links == kMostLinks) {
            errno = ELOOP;
            return false;
        }
        std::error_code failed;
        const std::filesystem::path next = std::filesystem::read_symlink(destination.path, failed);
        if (failed) {
            errno = failed.value();
            return false;
        }
        destination.path = next.is_absolute() ? next : destination.path.parent_path() / next;
    }
}

} // namespace

OutputFile::OutputFile(int fd, std::string name, std::string target, std::string temporary)
    : fd_(fd), name_(std::move(name)), target_path_(std::move(target)), temporary_path_(std::move(temporary))
{
    if (!temporary_path_.empty())
        note_temporary(temporary_path_);
}

OutputFile::~OutputFile() { discard(); }

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path, std::string& error)
{
    if (path == "-") {
        int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            error = "cannot write standard output: " + reason(errno);
            return nullptr;
        }
        return std::unique_ptr<OutputFile>(new OutputFile(fd, "standard output", "", ""));
    }

    Destination destination;
    if (!follow_links(path, destination)) {
        error = "cannot write " + path + ": " + reason(errno);
        return nullptr;
    }
    const bool exists = destination.kind == Destination::Kind::existing;
    if (destination.kind == Destination::Kind::in_place || (exists && !S_ISREG(destination.status.st_mode))) {
        // A device, a FIFO or an open file of /proc takes the bytes as they come; it is not ours to
        // replace or remove.
        int fd = ::open(destination.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_TRUNC);
        if (fd < 0) {
            error = "cannot write " + path + ": " + reason(errno);
            return nullptr;
        }
        return std::unique_ptr<OutputFile>(new OutputFile(fd, path, "", ""));
    }

    const std::filesystem::path& target = destination.path;
    std::filesystem::path folder = target.parent_path();
    std::string temporary =
        (folder.empty() ? std::string(".") : folder.string()) + "/." + target.filename().string() + ".XXXXXX";
    const EndingSignalsHeld held;
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        // The file is written beside its target, so the folder is what refused.
        const std::string where = folder.empty() ? std::string(".") : folder.string();
        error = "cannot write " + path + ": no file can be made in " + where + " (" + reason(errno) + ")";
        return nullptr;
    }
    fchmod(fd, exists ? (destination.status.st_mode & 07777) : new_file_mode());
    return std::unique_ptr<OutputFile>(new OutputFile(fd, path, target.string(), temporary));
}

bool OutputFile::write(std::span<const std::byte> bytes, std::string& error)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(error, reason(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool OutputFile::write(std::string_view text, std::string& error)
{
    return write(std::as_bytes(std::span(text.data(), text.size())), error);
}

bool OutputFile::commit(std::string& error)
{
    // Pipes, terminals and most devices cannot be synced, which is no fault of the output.
    if (fsync(fd_) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS)
        return fail(error, reason(errno));
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        int close_error = errno;
        discard();
        error = "cannot write " + name_ + ": " + reason(close_error);
        return false;
    }
    if (temporary_path_.empty())
        return true;
    if (std::rename(temporary_path_.c_str(), target_path_.c_str()) != 0)
        return fail(error, reason(errno));
    forget_temporary();
    temporary_path_.clear();
    return true;
}

bool OutputFile::fail(std::string& error, const std::string& what)
{
    error = "cannot write " + name_ + ": " + what;
    discard();
    return false;
}

void OutputFile::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporary_path_.empty()) {
        forget_temporary();
        unlink(temporary_path_.c_str());
        temporary_path_.clear();
    }
}

void remove_temporary_output_on_signals()
{
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_die;
    sigemptyset(&action.sa_mask);
    for_each_ending_signal([&](int signal_number) {
        struct sigaction previous {};
        sigaction(signal_number, nullptr, &previous);
        // A signal the caller ignores (a shell's trap '' XFSZ) stays ignored: the write fails instead.
        if (previous.sa_handler != SIG_IGN)
            sigaction(signal_number, &action, nullptr);
    });
}

} // namespace brimtone
