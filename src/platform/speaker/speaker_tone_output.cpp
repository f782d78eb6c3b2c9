// The output thread and the handlers share the device. A handler that silences it sets a flag
// the thread reads just before each write and then waits out a write already under way, so no
// tone the thread was about to write can follow the handler's silence.
#include "platform/speaker/speaker_tone_output.h"

#include <linux/input.h>
#include <linux/kd.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

#include "console/kernel_tone.h"
#include "platform/time/punctual_thread.h"

namespace brimtone {
namespace {

constexpr __int128 kNanosPerSecond = 1'000'000'000;
// A device that stays full this long (only a pipe can) is taken for lost.
constexpr int kFullDeviceWaitMs = 250;
// How long a handler waits for the thread's write under way; a write takes microseconds, and a
// handler that runs on the output thread itself (a crash there) must not wait forever.
constexpr long kHandlerWaitNanos = 20'000'000;

// What the handlers reach; set and cleared by the output that answers them.
struct HandlerSide {
    std::atomic<int> fd{-1};
    std::atomic<SpeakerKind> kind{SpeakerKind::event_device};
    std::atomic<int> wake_fd{-1};
    // Set by a handler's silence, cleared by its resume.
    std::atomic<bool> silenced{false};
    // Set by a resume for the output thread: the device was silenced under it.
    std::atomic<bool> resumed{false};
    // The output thread is writing to the device.
    std::atomic<bool> writing{false};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<SpeakerKind>::is_always_lock_free,
              "handlers may only touch lock-free atomics");
HandlerSide handler_side;

TimerClocks now_clocks()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<TimerClocks>((__int128{now.tv_sec} * kNanosPerSecond + now.tv_nsec) * kTimerHz /
                                    kNanosPerSecond);
}

// Rounded up, so that the clock has reached the moment when the timer fires.
timespec monotonic_time_of(TimerClocks at)
{
    const __int128 nanos = std::max<__int128>(1, (__int128{at} * kNanosPerSecond + kTimerHz - 1) / kTimerHz);
    return {static_cast<time_t>(nanos / kNanosPerSecond), static_cast<long>(nanos % kNanosPerSecond)};
}

// Async-signal-safe: clock_gettime(2), write(2) and ioctl(2) only. The event carries the moment
// it was written, which the kernel ignores and a stand-in device keeps.
bool put_tone(int fd, SpeakerKind kind, std::uint16_t divisor)
{
    if (kind == SpeakerKind::console)
        return ioctl(fd, KIOCSOUND, static_cast<unsigned long>(console_tone(divisor).value)) == 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    input_event event{};
    event.input_event_sec = now.tv_sec;
    event.input_event_usec = now.tv_nsec / 1000;
    event.type = EV_SND;
    event.code = SND_TONE;
    event.value = static_cast<std::int32_t>(event_tone(divisor).value);
    // The rest of an event cut short is written after it, so that a reader never loses step; what
    // stops it (a full disk) is the reason of the next write.
    const auto* bytes = reinterpret_cast<const char*>(&event);
    for (std::size_t done = 0; done < sizeof event;) {
        const ssize_t written = write(fd, bytes + done, sizeof event - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

long nanos_between(const timespec& from, const timespec& to)
{
    return (to.tv_sec - from.tv_sec) * 1'000'000'000L + (to.tv_nsec - from.tv_nsec);
}

} // namespace

void silence_speaker_in_handler()
{
    const int saved_errno = errno;
    handler_side.silenced.store(true);
    const int fd = handler_side.fd.load();
    if (fd >= 0) {
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        timespec now = start;
        while (handler_side.writing.load() && nanos_between(start, now) < kHandlerWaitNanos)
            clock_gettime(CLOCK_MONOTONIC, &now);
        put_tone(fd, handler_side.kind.load(), 0);
    }
    errno = saved_errno;
}

void resume_speaker_in_handler()
{
    const int saved_errno = errno;
    if (handler_side.silenced.exchange(false)) {
        handler_side.resumed.store(true);
        if (const int wake_fd = handler_side.wake_fd.load(); wake_fd >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t ignored = write(wake_fd, &one, sizeof one);
        }
    }
    errno = saved_errno;
}

SpeakerToneOutput::SpeakerToneOutput(SpeakerDevice device) : device_(std::move(device))
{
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (wake_fd_ < 0 || timer_fd_ < 0) {
        const int error = errno;
        for (int fd : {wake_fd_, timer_fd_, device_.fd})
            if (fd >= 0)
                close(fd);
        throw std::system_error(error, std::generic_category(), "the speaker's timer cannot be made");
    }
    put_tone(device_.fd, device_.kind, 0);
    handler_side.silenced = false;
    handler_side.resumed = false;
    handler_side.kind = device_.kind;
    handler_side.wake_fd = wake_fd_;
    handler_side.fd = device_.fd;

    // The thread is born with the process's signals held off, so that every handler runs on
    // another thread and may wait for this one's write; only faults of its own reach it.
    sigset_t held{};
    sigfillset(&held);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigdelset(&held, fault);
    sigset_t before{};
    pthread_sigmask(SIG_BLOCK, &held, &before);
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

SpeakerToneOutput::~SpeakerToneOutput()
{
    fall_silent();
    close(timer_fd_);
    close(wake_fd_);
    close(device_.fd);
}

void SpeakerToneOutput::schedule(SpeakerChange change)
{
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        while (!pending_.empty() && pending_.back().at >= change.at)
            pending_.pop_back();
        pending_.push_back(change);
        // Only a change that is now the next one moves the thread's deadline.
        first = pending_.size() == 1;
    }
    if (first)
        wake();
}

bool SpeakerToneOutput::silent() const { return lost_; }

void SpeakerToneOutput::fall_silent()
{
    if (std::exchange(fallen_silent_, true))
        return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake();
    thread_.join();
    // Handlers leave the device alone from here: the process may soon die of a write they make.
    handler_side.fd = -1;
    handler_side.wake_fd = -1;
    if (!put_tone(device_.fd, device_.kind, 0) && !lost_)
        lose(errno);
}

void SpeakerToneOutput::lose(int error)
{
    lost_error_ = error;
    lost_ = true;
}

std::string SpeakerToneOutput::end_note() const
{
    if (!lost_)
        return {};
    const std::string what = lost_error_ == EPIPE ? "is a pipe that no one reads any more"
                             : lost_error_ == EAGAIN
                                 ? "stayed full"
                                 : std::string("cannot be written (") + std::strerror(lost_error_) + ")";
    return "the PC speaker was lost during the run: " + device_.path + " " + what +
           "; later tones were silent.";
}

void SpeakerToneOutput::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(wake_fd_, &one, sizeof one);
}

void SpeakerToneOutput::bring_device_up_to_date()
{
    if (lost_ || wanted_ == on_device_)
        return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        handler_side.writing.store(true);
        const bool silenced = handler_side.silenced.load();
        const bool written = !silenced && put_tone(device_.fd, device_.kind, wanted_);
        const int error = errno;
        handler_side.writing.store(false);
        if (silenced) {
            on_device_ = 0;
            return;
        }
        if (written) {
            on_device_ = wanted_;
            return;
        }
        if (error != EAGAIN || attempt > 0) {
            lose(error);
            return;
        }
        pollfd room{device_.fd, POLLOUT, 0};
        poll(&room, 1, kFullDeviceWaitMs);
    }
}

void SpeakerToneOutput::run()
{
    // Each change is written at its moment, also on a busy machine.
    make_thread_punctual();
    std::unique_lock lock(mutex_);
    while (!closing_) {
        if (handler_side.resumed.exchange(false))
            on_device_ = 0;
        // Each change is told at its moment, also when the thread woke late: they follow each
        // other within microseconds then, and the device catches up with the timeline.
        while (!pending_.empty() && pending_.front().at <= now_clocks()) {
            wanted_ = pending_.front().divisor;
            pending_.pop_front();
            lock.unlock();
            bring_device_up_to_date();
            lock.lock();
        }
        bring_device_up_to_date();
        std::optional<TimerClocks> next;
        if (!pending_.empty())
            next = pending_.front().at;
        lock.unlock();

        itimerspec timer{};
        if (next)
            timer.it_value = monotonic_time_of(*next);
        timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &timer, nullptr);
        std::array<pollfd, 2> ready{pollfd{wake_fd_, POLLIN, 0}, pollfd{timer_fd_, POLLIN, 0}};
        poll(ready.data(), ready.size(), -1);
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t ignored = read(wake_fd_, &count, sizeof count);
        ignored = read(timer_fd_, &count, sizeof count);
        lock.lock();
    }
}

std::unique_ptr<SpeakerToneOutput> open_speaker_output(const std::string& device, std::string& why)
{
    SpeakerDevice opened = open_speaker_device(device, why);
    if (opened.fd < 0)
        return nullptr;
    return std::make_unique<SpeakerToneOutput>(std::move(opened));
}

} // namespace brimtone
