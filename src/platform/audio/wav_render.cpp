// Offline rendering works block by block as the audio callback does, so a file sounds as the live
// output would.
#include "platform/audio/wav_render.h"

#include <algorithm>
#include <vector>

#include "platform/audio/band_limited_synth.h"
#include "platform/audio/wav_writer.h"

namespace brimtone {
namespace {

constexpr std::size_t kRenderBlockSamples = 4096;

} // namespace

void RenderTimeline(ToneSynth& synth, std::span<const SpeakerChange> changes, TimerClocks anchor_clocks,
                    std::int64_t first_sample, std::int64_t sample_count,
                    const std::function<void(std::span<const float>)>& sink)
{
    std::vector<float> block(kRenderBlockSamples);
    std::size_t next_change = 0;
    for (std::int64_t done = 0; done < sample_count;) {
        auto length = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), sample_count - done));
        SampleBlock place{anchor_clocks, first_sample + done};
        TimerClocks end_clocks =
            ClocksAtOrBeforeSample(anchor_clocks, first_sample + done + static_cast<std::int64_t>(length));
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

bool RenderWav(std::span<const SpeakerChange> changes, const std::string& path, std::string& error,
               std::int64_t& sample_count)
{
    sample_count = 0;
    auto first_tone = std::find_if(changes.begin(), changes.end(),
                                   [](const SpeakerChange& change) { return change.divisor != 0; });
    WavWriter wav;
    if (first_tone == changes.end())
        return wav.open(path, kSampleRateHz, 0, error) && wav.finish(error);

    const TimerClocks anchor_clocks = first_tone->at;
    const std::int64_t sound_samples = SampleAtOrAfterClocks(anchor_clocks, changes.back().at);
    const std::int64_t total_samples = kLeadInSamples + sound_samples + kTailSamples;
    if (total_samples > static_cast<std::int64_t>(WavWriter::kMaxSamples)) {
        error = "the sound is too long for a WAV file";
        return false;
    }
    if (!wav.open(path, kSampleRateHz, static_cast<std::uint32_t>(total_samples), error))
        return false;

    // The synth's output runs behind the stream it is given; starting the stream that much later
    // puts the file's samples where the timeline has them.
    BandLimitedSynth synth;
    bool written = true;
    RenderTimeline(synth, changes.subspan(static_cast<std::size_t>(first_tone - changes.begin())),
                   anchor_clocks, BandLimitedSynth::kLatencySamples - kLeadInSamples, total_samples,
                   [&](std::span<const float> samples) { written = written && wav.append(samples, error); });
    if (!written || !wav.finish(error))
        return false;
    sample_count = total_samples;
    return true;
}

} // namespace brimtone
