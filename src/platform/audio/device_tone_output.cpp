// The keeper's round and the hand-over around the timeline's renderer, for any device.
#include "platform/audio/device_tone_output.h"

#include <algorithm>
#include <chrono>

#include "platform/audio/band_limited_synth.h"
#include "platform/audio/quiet_stderr.h"
#include "platform/time/punctual_thread.h"

namespace brimtone {
namespace {

// How long schedule waits for room in a full ring before it takes the audio thread for lost.
constexpr auto kRingWait = std::chrono::milliseconds(250);
// Closing lets the stream run this far past the last change, so that a stop has been rendered
// through the synth's latency and reached the device before it closes, but waits no longer than
// the limit.
constexpr TimerClocks kDrainClocks = kTimerHz * 30 / 1000;
constexpr auto kDrainLimit = std::chrono::milliseconds(150);
// How often the keeper looks at a playing device, and at the ring while the device is lost.
constexpr auto kKeeperLook = std::chrono::milliseconds(100);

// About a millisecond from full sound to silence and back around a stop of the program.
constexpr float kFadeStep = 1.0f / static_cast<float>(kSampleRateHz / 1000);

// The synth's output runs behind the timeline it is given; the renderer's lag is what is left.
constexpr TimerClocks kSynthLatencyClocks = clocks_at_or_before_sample(0, kSynthLatencySamples);
static_assert(DeviceToneOutput::kLagClocks - kSynthLatencyClocks >
                  clocks_at_or_before_sample(0, DeviceToneOutput::kBlockFrames) +
                      StreamClock::kAheadLimitClocks,
              "a change for the present must reach the audio thread before its block is rendered");

} // namespace

DeviceToneOutput::DeviceToneOutput(Clock& clock, BlockTap* tap, const std::atomic<bool>* suspended,
                                   Placement placement)
    : clock_(clock), render_lag_clocks_(kLagClocks - kSynthLatencyClocks), placement_(placement), tap_(tap),
      suspended_(suspended)
{
}

DeviceToneOutput::~DeviceToneOutput() { stop_keeper(); }

void DeviceToneOutput::start_keeper()
{
    keeper_ = std::thread([this] { keep(); });
}

bool DeviceToneOutput::stop_keeper(std::optional<std::chrono::milliseconds> limit)
{
    {
        std::lock_guard lock(wake_mutex_);
        stopping_.store(true, std::memory_order_release);
    }
    wake_.notify_one();
    if (!keeper_.joinable())
        return true;
    if (limit) {
        std::unique_lock lock(ended_mutex_);
        if (!ended_.wait_for(lock, *limit, [this] { return keeper_ended_; }))
            return false;
    }
    keeper_.join();
    return true;
}

void DeviceToneOutput::let_go()
{
    // Before the terminal is given back: a library's complaint would land on the screen.
    QuietStderr quiet;
    if (state() == State::open)
        await_last_change();
    close_device();
    if (state() != State::lost)
        stop_library();
    let_go_ = true;
}

void DeviceToneOutput::fall_silent()
{
    // Not joined when it is held up: the process ends without waiting on the device's library.
    held_up_ = !stop_keeper(kLetGoLimit);
}

void DeviceToneOutput::finish()
{
    stop_keeper();
    if (!let_go_)
        let_go();
}

void DeviceToneOutput::begin_stream()
{
    {
        std::lock_guard lock(stream_mutex_);
        stream_.synth = make_band_limited_synth();
        stream_.renderer =
            std::make_unique<ToneRenderer>(ring_, *stream_.synth, render_lag_clocks_, placement_);
        stream_.thread_punctual = false;
    }
    hold_changes();
    stream_.renderer->prime(held_);
    held_.clear();
    quiet_since_.store(kNotQuiet, std::memory_order_relaxed);
}

void DeviceToneOutput::end_stream()
{
    std::lock_guard lock(stream_mutex_);
    if (!stream_.renderer)
        return;
    StreamFigures ended = stream_.renderer->figures();
    past_figures_.blocks += ended.blocks;
    past_figures_.late_changes += ended.late_changes;
    past_figures_.late_blocks += ended.late_blocks;
    past_figures_.resyncs += ended.resyncs;
    past_figures_.drift_ppm = ended.drift_ppm;
    past_figures_.depth_clocks = ended.depth_clocks;
    stream_.renderer.reset();
}

void DeviceToneOutput::resume_stream()
{
    stream_.renderer->resume();
    quiet_since_.store(kNotQuiet, std::memory_order_relaxed);
}

void DeviceToneOutput::add_change(std::vector<SpeakerChange>& changes, SpeakerChange change)
{
    while (!changes.empty() && changes.back().at >= change.at)
        changes.pop_back();
    changes.push_back(change);
}

void DeviceToneOutput::hold_changes()
{
    const TimerClocks now = clock_.now();
    SpeakerChange change{};
    while (ring_.pop(change))
        add_change(held_, change);
    if (overflowing_.load(std::memory_order_acquire)) {
        // Nothing reaches the ring while changes overflow, so what it holds now came before them.
        std::lock_guard lock(overflow_mutex_);
        while (ring_.pop(change))
            add_change(held_, change);
        for (const SpeakerChange& kept : overflow_)
            add_change(held_, kept);
        overflow_.clear();
        overflowing_.store(false, std::memory_order_release);
    }
    // Of what is past, only the last change still holds.
    auto first_ahead =
        std::find_if(held_.begin(), held_.end(), [now](const SpeakerChange& held) { return held.at > now; });
    if (first_ahead - held_.begin() > 1)
        held_.erase(held_.begin(), first_ahead - 1);
    if (held_.size() == 1 && held_.front().divisor == 0 && held_.front().at <= now)
        held_.clear();
}

bool DeviceToneOutput::idle_now() const
{
    return clock_.now() - quiet_since_.load(std::memory_order_acquire) >= kIdleClocks && stream_.renderer &&
           stream_.renderer->quiet() && ring_.empty();
}

void DeviceToneOutput::ask_again_if_changes_wait()
{
    // The state was stored before, and the ring is read after, in the one order of sequentially
    // consistent operations, as schedule pushes and then reads the state: either the program
    // thread saw `resting` and asked, or its change is in the ring here.
    if (!ring_.empty())
        wanted_.store(true, std::memory_order_release);
}

void DeviceToneOutput::await_last_change()
{
    auto give_up = std::chrono::steady_clock::now() + kDrainLimit;
    while (!stalled_.load(std::memory_order_acquire) &&
           stream_.renderer->rendered_until() < last_pushed_.at + kDrainClocks &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DeviceToneOutput::lose()
{
    QuietStderr quiet;
    close_device();
    stop_library();
    set_state(State::lost);
    losses_.fetch_add(1, std::memory_order_release);
    stalled_.store(false, std::memory_order_release);
}

void DeviceToneOutput::reopen()
{
    std::string why;
    if (!restart_library(why))
        return;
    if (open_device(why))
        set_state(State::open);
    else
        stop_library();
}

void DeviceToneOutput::keep()
{
    TimerClocks next_retry = 0;
    while (!stopping_.load(std::memory_order_acquire)) {
        const State was = state();
        {
            std::unique_lock lock(wake_mutex_);
            auto woken = [&] {
                return stopping_.load(std::memory_order_acquire) || wanted_.load(std::memory_order_acquire);
            };
            if (was == State::resting)
                wake_.wait(lock, woken);
            else
                wake_.wait_for(lock, kKeeperLook, woken);
        }
        if (stopping_.load(std::memory_order_acquire))
            break;
        wanted_.store(false, std::memory_order_release);
        const TimerClocks now = clock_.now();
        std::string why;
        if (was == State::open) {
            if (stalled_.load(std::memory_order_acquire) || device_failed()) {
                lose();
                next_retry = now + kRetryClocks;
            } else if (now - quiet_since_.load(std::memory_order_acquire) >= kIdleClocks) {
                rest_device();
            }
        } else if (was == State::resting) {
            QuietStderr quiet;
            if (wake_device(why)) {
                set_state(State::open);
            } else {
                // Lost while resting: a server that came back meanwhile takes this tone already.
                lose();
                next_retry = now + kRetryClocks;
                if (!stopping_.load(std::memory_order_acquire))
                    reopen();
            }
        } else {
            hold_changes();
            if (now >= next_retry) {
                next_retry = now + kRetryClocks;
                QuietStderr quiet;
                reopen();
            }
        }
    }
    let_go();
    {
        std::lock_guard lock(ended_mutex_);
        keeper_ended_ = true;
    }
    ended_.notify_all();
}

void DeviceToneOutput::render(std::span<float> out)
{
    if (!stream_.thread_punctual) {
        // After the library has raised the thread's priority where it may, which this keeps.
        make_thread_punctual();
        stream_.thread_punctual = true;
    }
    const TimerClocks now = clock_.now();
    ToneRenderer& renderer = *stream_.renderer;
    renderer.render(out, now);
    if (!renderer.quiet())
        quiet_since_.store(kNotQuiet, std::memory_order_relaxed);
    else if (quiet_since_.load(std::memory_order_relaxed) == kNotQuiet)
        quiet_since_.store(now, std::memory_order_release);
    // The timeline goes on while the program is stopped, so that it is in step when it goes on;
    // only what is heard fades out, since nothing could cut a tone off meanwhile.
    const bool suspended = suspended_ != nullptr && suspended_->load(std::memory_order_relaxed);
    const float target = suspended ? 0.0f : 1.0f;
    if (gain_ != target || target != 1.0f) {
        for (float& sample : out) {
            gain_ =
                target > gain_ ? std::min(target, gain_ + kFadeStep) : std::max(target, gain_ - kFadeStep);
            sample *= gain_;
        }
    }
    if (tap_ != nullptr)
        tap_->on_block(out, now, renderer.figures());
}

void DeviceToneOutput::take_reading(std::int64_t read_sample, double sink_latency_clocks,
                                    TimerClocks age_clocks, std::int64_t target_samples)
{
    const TimerClocks now = clock_.now();
    const ClocksOfSample read = clocks_of_sample(0, read_sample);
    const double sample0_heard = static_cast<double>(now - age_clocks - read.clocks) + sink_latency_clocks -
                                 static_cast<double>(read.past_den) / kClocksPerSampleDen;
    const double deepest =
        static_cast<double>(clocks_of_sample(0, target_samples).clocks) + sink_latency_clocks;
    stream_.renderer->take_reading(sample0_heard, now, deepest);
}

void DeviceToneOutput::schedule(SpeakerChange change)
{
    // A change to what already holds from the last change on alters nothing: leaving it out keeps
    // a program that stops the speaker again and again from filling the ring.
    if (change.divisor == last_pushed_.divisor && change.at >= last_pushed_.at)
        return;
    last_pushed_ = change;
    if (overflowing_.load(std::memory_order_acquire)) {
        std::lock_guard lock(overflow_mutex_);
        if (overflowing_.load(std::memory_order_relaxed)) {
            add_change(overflow_, change);
            if (overflow_.size() > ChangeRing::kCapacity)
                overflow_.erase(overflow_.begin());
            return;
        }
    }
    if (!ring_.push(change)) {
        // A playing stream that stopped taking changes gets a while to go on. A device the keeper
        // is still opening, or one already found stuck, gets none: the program must not wait on it.
        bool pushed = false;
        if (state_.load(std::memory_order_seq_cst) == State::open &&
            !stalled_.load(std::memory_order_acquire)) {
            const auto give_up = std::chrono::steady_clock::now() + kRingWait;
            while (!(pushed = ring_.push(change)) && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!pushed) {
            // The keeper closes a stuck device and opens it again with these changes.
            stalled_.store(true, std::memory_order_release);
            overflow(change);
        }
    }
    if (state_.load(std::memory_order_seq_cst) == State::resting && !wanted_.exchange(true)) {
        // Taken and let go so that the keeper is either still to look at `wanted_` or waiting.
        {
            std::lock_guard lock(wake_mutex_);
        }
        wake_.notify_one();
    }
}

void DeviceToneOutput::overflow(SpeakerChange change)
{
    std::lock_guard lock(overflow_mutex_);
    overflow_.assign(1, change);
    overflowing_.store(true, std::memory_order_release);
}

bool DeviceToneOutput::still_ahead(TimerClocks at) const
{
    // A resting or lost device has no stream on the clock to place it on.
    std::lock_guard lock(stream_mutex_);
    return state() == State::open && stream_.renderer && stream_.renderer->still_ahead(at);
}

bool DeviceToneOutput::silent() const { return state() == State::lost; }

std::string DeviceToneOutput::end_note() const
{
    if (held_up_)
        return "the sound device stopped answering; later tones were silent.";
    if (losses() == 0)
        return {};
    if (silent())
        return "the sound device was lost during the run; later tones were silent.";
    return "the sound device was lost and came back; tones meanwhile were silent.";
}

StreamFigures DeviceToneOutput::figures() const
{
    std::lock_guard lock(stream_mutex_);
    StreamFigures figures = past_figures_;
    if (stream_.renderer) {
        StreamFigures current = stream_.renderer->figures();
        figures.blocks += current.blocks;
        figures.late_changes += current.late_changes;
        figures.late_blocks += current.late_blocks;
        figures.resyncs += current.resyncs;
        figures.drift_ppm = current.drift_ppm;
        figures.depth_clocks = current.depth_clocks;
    }
    return figures;
}

} // namespace brimtone
