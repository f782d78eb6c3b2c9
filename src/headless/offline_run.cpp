// A headless run of a screen: a keyboard that types a script whose items wait for the right
// moment (at once, once enough tones have been queued, or once the speaker is quiet), a speaker
// that records its timeline, and a display that shows nothing.
#include "headless/offline_run.h"

#include <algorithm>
#include <deque>
#include <limits>

#include "console/console.h"
#include "console/display.h"
#include "console/runtime.h"
#include "console/virtual_clock.h"

namespace brimtone {
namespace {

// Input waited for while nothing the script holds can arrive of itself: past this the screen is
// taken to be waiting for a key the script does not give. The longest such wait of a screen that
// goes on by itself is a closing pause of two seconds.
constexpr TimerClocks kPatienceClocks = 10 * kTimerHz;
constexpr std::uint8_t kEnter = 13;
// The key that ends a play loop; any key would do.
constexpr std::uint8_t kEndingKey = ' ';

struct ScreenWaits {};
struct RunTooLong {};
struct RunFailed {
    std::string why;
};

class ToneRecorder final : public ToneOutput {
public:
    void schedule(SpeakerChange change) override
    {
        while (!changes_.empty() && changes_.back().at >= change.at)
            changes_.pop_back();
        changes_.push_back(change);
        // The speaker schedules one change to a divisor for every tone it queues.
        if (change.divisor != 0)
            ++tones_;
    }
    bool silent() const override { return false; }

    const std::vector<SpeakerChange>& changes() const { return changes_; }
    std::uint64_t tones() const { return tones_; }
    // The moment from which the timeline, as it stands, is silent for good.
    TimerClocks quiet_from() const
    {
        if (changes_.empty())
            return std::numeric_limits<TimerClocks>::min();
        return changes_.back().divisor == 0 ? changes_.back().at : std::numeric_limits<TimerClocks>::max();
    }

private:
    std::vector<SpeakerChange> changes_;
    std::uint64_t tones_ = 0;
};

class NullDisplay final : public Display {
public:
    void present(const Screen&) override {}
};

constexpr TextView kRedo = "Redo from start";

bool screen_shows(const Screen& screen, TextView text)
{
    for (int row = 1; row <= kScreenRows; ++row) {
        std::string line;
        for (int column = 1; column <= kScreenColumns; ++column)
            line.push_back(static_cast<char>(screen.cell(row, column).code));
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::string why_it_waits(const Screen& screen)
{
    for (ErrorMessage message :
         {ErrorMessage::illegal_function_call, ErrorMessage::overflow, ErrorMessage::type_mismatch})
        if (screen_shows(screen, ErrorText(message)))
            return "the screen stopped with \"" + std::string(ErrorText(message)) + "\"";
    return "the screen waits for a key that the answers do not give";
}

enum class Release { at_once, after_tones, when_quiet };

struct ScriptItem {
    std::vector<Key> keys;
    Release release = Release::at_once;
    // For after_tones: how many tones must have been queued.
    std::uint64_t tones = 0;
};

class ScriptKeys final : public KeyInput {
public:
    ScriptKeys(VirtualClock& clock, const ToneRecorder& tone)
        : clock_(clock), tone_(tone), start_(clock.now())
    {
    }

    void add(ScriptItem item) { script_.push_back(std::move(item)); }
    // The screen whose prompts take the answers: a refused answer is asked for again, and the
    // answers after it would go to the wrong prompts.
    void watch(const Screen& screen) { screen_ = &screen; }
    bool done() const { return script_.empty(); }

    void read_keys(std::vector<Key>& out) override
    {
        check_length();
        // Prompts come before any tone; the message stays on the screen until the prompt's row
        // is written over.
        if (screen_ != nullptr && tone_.tones() == 0 && screen_shows(*screen_, kRedo))
            throw RunFailed{"an answer was refused with \"" + std::string(kRedo) + "\""};
        while (!script_.empty() && due(script_.front())) {
            out.insert(out.end(), script_.front().keys.begin(), script_.front().keys.end());
            script_.pop_front();
        }
    }

    bool wait_for_input(TimerClocks deadline) override
    {
        check_length();
        if (!script_.empty()) {
            const ScriptItem& next = script_.front();
            if (due(next))
                return true;
            if (next.release == Release::when_quiet) {
                TimerClocks quiet = tone_.quiet_from();
                clock_.sleep_until(std::min(quiet, deadline));
                return quiet <= deadline;
            }
        }
        // Nothing will arrive of itself; only the screen going on can change that.
        if (tone_.tones() != tones_seen_) {
            tones_seen_ = tone_.tones();
            waited_clocks_ = 0;
        }
        waited_clocks_ += std::max<TimerClocks>(0, deadline - clock_.now());
        if (waited_clocks_ > kPatienceClocks)
            throw ScreenWaits{};
        clock_.sleep_until(deadline);
        return false;
    }

    int termination_signal() const override { return 0; }

private:
    bool due(const ScriptItem& item) const
    {
        switch (item.release) {
        case Release::at_once:
            return true;
        case Release::after_tones:
            return tone_.tones() >= item.tones;
        case Release::when_quiet:
            return clock_.now() >= tone_.quiet_from();
        }
        return false;
    }
    void check_length() const
    {
        if (clock_.now() - start_ > kLongestOfflineRunClocks)
            throw RunTooLong{};
    }

    VirtualClock& clock_;
    const ToneRecorder& tone_;
    TimerClocks start_;
    std::deque<ScriptItem> script_;
    const Screen* screen_ = nullptr;
    std::uint64_t tones_seen_ = 0;
    TimerClocks waited_clocks_ = 0;
};

struct Heard {
    std::vector<SpeakerChange> changes;
    std::uint64_t tones = 0;
};

std::vector<Key> typed(const std::string& answer)
{
    std::vector<Key> keys;
    for (char c : answer)
        keys.push_back({KeyKind::character, static_cast<std::uint8_t>(c)});
    keys.push_back({KeyKind::character, kEnter});
    return keys;
}

ScriptItem all_answers(const std::vector<std::string>& answers)
{
    ScriptItem item;
    for (const std::string& answer : answers) {
        std::vector<Key> keys = typed(answer);
        item.keys.insert(item.keys.end(), keys.begin(), keys.end());
    }
    return item;
}

Heard run_once(ScreenProcedure screen, const std::vector<ScriptItem>& script)
{
    VirtualClock clock{kTimerHz};
    ToneRecorder tone;
    ScriptKeys keys{clock, tone};
    NullDisplay display;
    Console console{Platform{display, keys, clock, tone}};
    for (const ScriptItem& item : script)
        keys.add(item);
    keys.watch(console.screen());
    try {
        screen(console);
    } catch (const ScreenWaits&) {
        throw RunFailed{why_it_waits(console.screen())};
    } catch (const ProgramEnd&) {
        throw RunFailed{why_it_waits(console.screen())};
    } catch (const RunTooLong&) {
        throw RunFailed{"the screen would play for more than an hour"};
    }
    if (!keys.done())
        throw RunFailed{"the screen returned before every answer was typed"};
    return {tone.changes(), tone.tones()};
}

Heard run_play_loop(const OfflineRequest& request)
{
    auto ending_after = [&](Release release, std::uint64_t tones) {
        ScriptItem ending{{{KeyKind::character, kEndingKey}}, release, tones};
        return run_once(request.screen, {all_answers(request.answers), ending});
    };
    // A key waiting as the loop starts plays one cycle (or, where the key is looked at after
    // every note, one note); a key that comes with the second tone queued plays one more cycle.
    // The difference is what a cycle queues, and the two runs tell which kind of loop it is.
    Heard waiting = ending_after(Release::at_once, 0);
    if (waiting.tones == 0)
        return waiting;
    Heard second = ending_after(Release::after_tones, 1);
    const std::uint64_t per_cycle = second.tones - waiting.tones;
    const bool stops_after_a_note = waiting.tones != per_cycle;
    const auto cycles = static_cast<std::uint64_t>(request.cycles);

    // The key must arrive while this cycle plays (0: before the first).
    const std::uint64_t key_cycle = stops_after_a_note ? cycles : cycles - 1;
    Heard heard = key_cycle == 0   ? waiting
                  : key_cycle == 1 ? second
                                   : ending_after(Release::after_tones, (key_cycle - 1) * per_cycle + 1);
    const std::uint64_t expected = cycles * per_cycle + (stops_after_a_note ? 1 : 0);
    if (heard.tones != expected)
        throw RunFailed{"the screen's cycles differ from one another, so they cannot be counted"};
    return heard;
}

Heard run_tone_per_pass(const OfflineRequest& request)
{
    std::vector<ScriptItem> script;
    for (int pass = 1; pass <= request.cycles; ++pass) {
        script.push_back(all_answers(request.answers));
        std::uint8_t next = pass == request.cycles ? 'Q' : kEndingKey;
        script.push_back({{{KeyKind::character, next}}, Release::when_quiet, 0});
    }
    return run_once(request.screen, script);
}

} // namespace

OfflineSound RunOffline(const OfflineRequest& request)
{
    OfflineSound sound;
    if (request.screen == nullptr || request.cycles < 1) {
        sound.error = "no screen or no cycle to play";
        return sound;
    }
    try {
        Heard heard =
            request.loop == ScreenLoop::play_loop ? run_play_loop(request) : run_tone_per_pass(request);
        sound.changes = std::move(heard.changes);
    } catch (const RunFailed& failed) {
        sound.error = failed.why;
    }
    return sound;
}

} // namespace brimtone
