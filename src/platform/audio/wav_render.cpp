// Offline rendering works block by block as the audio callback does, so a file sounds as the live
// output would.
#include "platform/audio/wav_render.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/audio/band_limited_synth.h"

namespace brimtone {
namespace {

constexpr std::size_t kRenderBlockSamples = 4096;

} // namespace

void render_timeline(ToneSynth& synth, std::span<const SpeakerChange> changes, TimerClocks anchor_clocks,
                     std::int64_t first_sample, std::int64_t sample_count,
                     const std::function<void(std::span<const float>)>& sink)
{
    std::vector<float> block(kRenderBlockSamples);
    std::size_t next_change = 0;
    for (std::int64_t done = 0; done < sample_count;) {
        auto length = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), sample_count - done));
        SampleBlock place{anchor_clocks, first_sample + done};
        TimerClocks end_clocks = place.clocks_at(static_cast<std::int64_t>(length));
        std::size_t due = next_change;
        while (due < changes.size() && changes[due].at < end_clocks)
            ++due;
        std::span<float> out(block.data(), length);
        synth.render(out, place, changes.subspan(next_change, due - next_change));
        next_change = due;
        sink(out);
        done += static_cast<std::int64_t>(length);
    }
}

namespace {

// The stream runs this long before the first tone.
constexpr std::int64_t kLeadInSamples = 48;

} // namespace

bool render_wav(std::span<const SpeakerChange> changes, const ByteSink& sink, std::string& error,
                std::int64_t& sample_count, TimerClocks end)
{
    sample_count = 0;
    auto first_tone = std::find_if(changes.begin(), changes.end(),
                                   [](const SpeakerChange& change) { return change.divisor != 0; });
    WavWriter wav(sink);
    if (first_tone == changes.end())
        return wav.start(kSampleRateHz, 0, error) && wav.finish(error);

    const TimerClocks anchor_clocks = first_tone->at;
    const std::int64_t total_samples =
        sample_at_or_after_clocks(anchor_clocks, std::max(end, changes.back().at));
    if (total_samples > static_cast<std::int64_t>(WavWriter::kMaxSamples)) {
        error = "the sound is too long for a WAV file";
        return false;
    }
    if (!wav.start(kSampleRateHz, static_cast<std::uint32_t>(total_samples), error))
        return false;

    // The synth's output runs behind the stream it is given; starting the stream that much later
    // puts the file's samples where the timeline has them. The stream starts a lead-in before the
    // first tone, so that the tone's band-limited start is whole, and the lead-in is left out.
    const std::unique_ptr<ToneSynth> synth = make_band_limited_synth();
    bool written = true;
    std::int64_t lead_in_left = kLeadInSamples;
    render_timeline(*synth, changes.subspan(static_cast<std::size_t>(first_tone - changes.begin())),
                    anchor_clocks, kSynthLatencySamples - kLeadInSamples, kLeadInSamples + total_samples,
                    [&](std::span<const float> samples) {
                        const auto skipped = static_cast<std::size_t>(
                            std::min<std::int64_t>(lead_in_left, static_cast<std::int64_t>(samples.size())));
                        lead_in_left -= static_cast<std::int64_t>(skipped);
                        written = written && wav.append(samples.subspan(skipped), error);
                    });
    if (!written || !wav.finish(error))
        return false;
    sample_count = total_samples;
    return true;
}

} // namespace brimtone
