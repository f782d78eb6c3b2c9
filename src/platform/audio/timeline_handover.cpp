// The ring, the clock mapping and the renderer: everything of live sound that runs the same on
// any device, and so is tested on simulated ones.
#include "platform/audio/timeline_handover.h"

#include <algorithm>
#include <cmath>

namespace brimtone {
namespace {

// The tracking filter's gains for the level and the drift of the readings: the level settles in
// about 64 blocks (an eighth of a second), which smooths a reading's jitter some tenfold, and the
// pair is critically damped, so a steady drift is followed without a standing error.
constexpr double kLevelGain = 1.0 / 64.0;
constexpr double kDriftGain = kLevelGain * kLevelGain / (2.0 - kLevelGain);

} // namespace

bool ChangeRing::push(SpeakerChange change)
{
    std::size_t pushed = pushed_.load(std::memory_order_relaxed);
    if (pushed - popped_.load(std::memory_order_acquire) == kCapacity)
        return false;
    slots_[pushed % kCapacity] = change;
    // Sequentially consistent, as empty() reads it: a device output reads its state after a push,
    // and its keeper reads the ring after setting that state, so one of the two sees the other.
    pushed_.store(pushed + 1, std::memory_order_seq_cst);
    return true;
}

bool ChangeRing::pop(SpeakerChange& change)
{
    std::size_t popped = popped_.load(std::memory_order_relaxed);
    if (popped == pushed_.load(std::memory_order_acquire))
        return false;
    change = slots_[popped % kCapacity];
    popped_.store(popped + 1, std::memory_order_release);
    return true;
}

void StreamClock::restart()
{
    started_ = false;
    error_clocks_ = 0.0;
    readings_ = 0;
}

SampleBlock StreamClock::follow(TimerClocks now_clocks, std::int64_t first_sample, Stream stream)
{
    // The reading: where the clock says the block should stand, against where the anchor puts it.
    const ClocksOfSample offset = clocks_of_sample(0, first_sample);
    const TimerClocks wanted = now_clocks - lag_clocks_ - offset.clocks;
    if (!started_) {
        started_ = true;
        anchor_clocks_ = wanted;
        last_sample_ = first_sample;
        return {anchor_clocks_, first_sample};
    }
    const double reading = static_cast<double>(wanted - anchor_clocks_) -
                           static_cast<double>(offset.past_den) / kClocksPerSampleDen;
    const auto samples = static_cast<double>(first_sample - last_sample_);
    last_sample_ = first_sample;

    auto jump = [&](double to_clocks) {
        auto shift = static_cast<TimerClocks>(std::llround(to_clocks));
        anchor_clocks_ += shift;
        error_clocks_ -= static_cast<double>(shift);
        if (stream == Stream::sounding)
            ++resyncs_;
    };
    if (reading > static_cast<double>(kStallClocks)) {
        // The audio thread was held up: the filter's past says nothing of where the stream is now,
        // and the reading is taken as it stands; the drift is the device's, and stays.
        error_clocks_ = reading;
        jump(reading);
        return {anchor_clocks_, first_sample};
    }
    // The first readings are fitted by least squares, which gains more from each than the steady
    // gains would, until those take over.
    ++readings_;
    const auto n = static_cast<double>(readings_);
    const double level_gain = std::max(kLevelGain, 2.0 * (2.0 * n + 1.0) / ((n + 1.0) * (n + 2.0)));
    const double drift_gain = std::max(kDriftGain, 6.0 / ((n + 1.0) * (n + 2.0)));
    const double predicted = error_clocks_ + drift_clocks_per_sample_ * samples;
    const double residual = reading - predicted;
    error_clocks_ = predicted + level_gain * residual;
    if (samples > 0.0)
        drift_clocks_per_sample_ += drift_gain * residual / samples;

    // While sounding, a jump needs the reading to agree with the filter: a drift the filter has
    // misjudged from a few jittery readings moves nothing.
    auto beyond_limits = [](double error) {
        return error > static_cast<double>(kBehindLimitClocks) ||
               error < -static_cast<double>(kAheadLimitClocks);
    };
    if (stream == Stream::silent || (beyond_limits(error_clocks_) && beyond_limits(reading) &&
                                     (error_clocks_ > 0.0) == (reading > 0.0))) {
        jump(error_clocks_);
    } else if (std::fabs(error_clocks_) > static_cast<double>(kDeadbandClocks)) {
        // One whole timer clock between two blocks: the wave's edges move by a twenty-fifth of a
        // sample, which no one hears.
        TimerClocks step = error_clocks_ > 0.0 ? 1 : -1;
        anchor_clocks_ += step;
        error_clocks_ -= static_cast<double>(step);
    }
    return {anchor_clocks_, first_sample};
}

void ServerStreamClock::take_reading(double sample0_heard_clocks, TimerClocks now_clocks,
                                     double deepest_clocks)
{
    if (reading_count_ == 0) {
        first_reading_clocks_ = sample0_heard_clocks;
        first_reading_at_ = now_clocks;
    }
    readings_[reading_count_ % kReadings] = sample0_heard_clocks;
    ++reading_count_;
    last_reading_clocks_ = sample0_heard_clocks;
    last_reading_at_ = now_clocks;
    // A new stream's buffer fills over its first moments: until the blocks show how deep it runs,
    // it is taken as deep as the server says it may be.
    if (!depth_known_) {
        depth_clocks_ = deepest_clocks;
        depth_known_ = true;
    }
}

double ServerStreamClock::sample0_heard_clocks() const
{
    const std::size_t kept = std::min(reading_count_, kReadings);
    return *std::min_element(readings_.begin(), readings_.begin() + static_cast<std::ptrdiff_t>(kept));
}

void ServerStreamClock::restart()
{
    reading_count_ = 0;
    started_ = false;
    blocks_since_step_ = 0;
}

double ServerStreamClock::drift_ppm() const
{
    const auto span = static_cast<double>(last_reading_at_ - first_reading_at_);
    if (reading_count_ < 2 || span <= 0.0)
        return 0.0;
    // A fast sink plays its samples ever sooner: sample 0 moves back.
    return -(last_reading_clocks_ - first_reading_clocks_) / span * 1e6;
}

SampleBlock ServerStreamClock::follow(TimerClocks now_clocks, std::int64_t first_sample,
                                      StreamClock::Stream stream, TimerClocks first_change_clocks)
{
    const double sample0 = sample0_heard_clocks();
    const ClocksOfSample offset = clocks_of_sample(0, first_sample);
    const double offset_clocks =
        static_cast<double>(offset.clocks) + static_cast<double>(offset.past_den) / kClocksPerSampleDen;
    // The depth follows the deepest block at once and forgets it slowly, a clock a block, so that
    // one late callback's shallow buffer moves nothing.
    const double depth = sample0 + offset_clocks - static_cast<double>(now_clocks);
    depth_clocks_ = std::max(depth, depth_clocks_ - 1.0);
    const auto wanted =
        static_cast<TimerClocks>(std::llround(sample0 - static_cast<double>(lag_clocks_) - depth_clocks_));
    auto lock_readings = [&] {
        locked_sample0_clocks_ = sample0;
        locked_at_clocks_ = now_clocks;
    };
    auto set_anchor = [&](TimerClocks anchor) {
        anchor_clocks_ = anchor;
        lock_readings();
    };
    if (!started_) {
        // The server said where the woken stream stands later than its first tone was due: the
        // tone comes that much later, whole, rather than with its start cut off.
        const double first_change_anchor = static_cast<double>(first_change_clocks) - offset_clocks;
        started_ = true;
        set_anchor(static_cast<TimerClocks>(
            std::floor(std::clamp(first_change_anchor, static_cast<double>(wanted - kBehindLimitClocks / 2),
                                  static_cast<double>(wanted)))));
        return {anchor_clocks_, first_sample};
    }
    if (stream == StreamClock::Stream::silent) {
        set_anchor(wanted);
        return {anchor_clocks_, first_sample};
    }
    // How far the block stands past the moment the lag leaves it, where changes would come late;
    // and how much later than it must the stream sounds.
    const double ahead =
        static_cast<double>(anchor_clocks_) + offset_clocks - static_cast<double>(now_clocks - lag_clocks_);
    const TimerClocks later_than_needed = wanted - anchor_clocks_;
    const double drift = sample0 - locked_sample0_clocks_;
    if (ahead > static_cast<double>(kAheadLimitClocks) || later_than_needed > kBehindLimitClocks) {
        set_anchor(wanted);
        ++resyncs_;
    } else if (std::fabs(drift) >
               kMostDriftPpm * 1e-6 * static_cast<double>(now_clocks - locked_at_clocks_)) {
        // Faster than any clock drifts: the readings stepped (PipeWire's read index stands still
        // while its stream runs dry, and a new stream's first readings settle). The stream sounds
        // on where it is, a little later or sooner than it need, until the next silence.
        lock_readings();
    } else if (std::fabs(drift) > static_cast<double>(kDriftSlackClocks)) {
        // A clock every other block, some 210 parts per million: above any sound card's drift, so
        // that the stream comes back within the slack, yet no more than a twentieth of a sample
        // at a step.
        if (++blocks_since_step_ >= 2) {
            blocks_since_step_ = 0;
            const TimerClocks step = drift > 0.0 ? 1 : -1;
            anchor_clocks_ += step;
            locked_sample0_clocks_ += static_cast<double>(step);
        }
    }
    return {anchor_clocks_, first_sample};
}

void ToneRenderer::take(SpeakerChange change)
{
    // A change replaces every change at or after its own moment.
    while (pending_count_ > 0 && pending_[pending_count_ - 1].at >= change.at)
        --pending_count_;
    std::uint16_t before = pending_count_ > 0 ? pending_[pending_count_ - 1].divisor : divisor_;
    if (change.divisor == before)
        return;
    if (pending_count_ == kPendingCapacity) {
        // Only a stream held up far behind the clock gets here: the change nearest the stream is
        // given up so that the newest, a stop perhaps, is kept.
        std::copy(pending_.begin() + 1, pending_.end(), pending_.begin());
        --pending_count_;
    }
    pending_[pending_count_++] = change;
}

void ToneRenderer::prime(std::span<const SpeakerChange> changes)
{
    for (const SpeakerChange& change : changes)
        take(change);
}

void ToneRenderer::resume()
{
    clock_.restart();
    server_clock_.restart();
    running_.store(false, std::memory_order_release);
}

void ToneRenderer::render(std::span<float> out, TimerClocks now_clocks)
{
    const std::uint64_t blocks = blocks_.load(std::memory_order_relaxed);
    const TimerClocks rendered = rendered_until_.load(std::memory_order_relaxed);
    std::uint64_t late = 0;
    SpeakerChange change{};
    const bool running = running_.load(std::memory_order_relaxed);
    while (ring_.pop(change)) {
        if (running && change.at < rendered)
            ++late;
        take(change);
    }
    bool unplaced = false;
    if (placement_ == Placement::by_server) {
        unplaced = !server_clock_.placed();
    } else {
        const bool filling = blocks == 0 || now_clocks - last_callback_clocks_ < kFillingClocks;
        last_callback_clocks_ = now_clocks;
        unplaced = !running && filling && blocks < kMostFillingBlocks;
    }
    if (unplaced) {
        std::fill(out.begin(), out.end(), 0.0f);
        next_sample_ += static_cast<std::int64_t>(out.size());
        blocks_.fetch_add(1, std::memory_order_release);
        return;
    }

    const auto stream =
        divisor_ == 0 && pending_count_ == 0 ? StreamClock::Stream::silent : StreamClock::Stream::sounding;
    const SampleBlock block = placement_ == Placement::by_server
                                  ? server_clock_.follow(now_clocks, next_sample_, stream,
                                                         pending_count_ > 0 ? pending_[0].at : INT64_MAX)
                                  : clock_.follow(now_clocks, next_sample_, stream);
    const auto frames = static_cast<std::int64_t>(out.size());
    const TimerClocks end = block.clocks_at(frames);
    auto due = static_cast<std::size_t>(
        std::find_if(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_count_),
                     [end](const SpeakerChange& pending) { return pending.at >= end; }) -
        pending_.begin());
    synth_.render(out, block, std::span<const SpeakerChange>(pending_.data(), due));
    if (due > 0) {
        divisor_ = pending_[due - 1].divisor;
        std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(due),
                  pending_.begin() + static_cast<std::ptrdiff_t>(pending_count_), pending_.begin());
        pending_count_ -= due;
    }
    next_sample_ += frames;

    rendered_until_.store(end, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    if (late > 0) {
        late_changes_.fetch_add(late, std::memory_order_relaxed);
        late_blocks_.fetch_add(1, std::memory_order_relaxed);
    }
    if (placement_ == Placement::by_server) {
        resyncs_.store(server_clock_.resyncs(), std::memory_order_relaxed);
        drift_ppm_.store(server_clock_.drift_ppm(), std::memory_order_relaxed);
        depth_clocks_.store(server_clock_.depth_clocks(), std::memory_order_relaxed);
    } else {
        resyncs_.store(clock_.resyncs(), std::memory_order_relaxed);
    }
    blocks_.fetch_add(1, std::memory_order_release);
}

StreamFigures ToneRenderer::figures() const
{
    StreamFigures figures;
    figures.blocks = blocks_.load(std::memory_order_acquire);
    figures.late_changes = late_changes_.load(std::memory_order_relaxed);
    figures.late_blocks = late_blocks_.load(std::memory_order_relaxed);
    figures.resyncs = resyncs_.load(std::memory_order_relaxed);
    figures.drift_ppm = drift_ppm_.load(std::memory_order_relaxed);
    figures.depth_clocks = depth_clocks_.load(std::memory_order_relaxed);
    return figures;
}

} // namespace brimtone
