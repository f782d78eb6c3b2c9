// A headless run of a screen: a keyboard that types a script whose items wait for the right
// moment (at once, once enough tones have been queued, or once the speaker is quiet), a speaker
// that records its timeline, and a display that shows nothing.
#include "headless/offline_run.h"

#include <limits>
#include <optional>

#include "console/console.h"
#include "console/pc_keys.h"
#include "console/runtime.h"
#include "console/virtual_clock.h"
#include "headless/counting_display.h"
#include "headless/scripted_keys.h"
#include "headless/tone_recorder.h"

namespace brimtone {
namespace {

// Input waited for while nothing the script holds can arrive of itself: past this the screen is
// taken to be waiting for a key the script does not give. The longest such wait of a screen that
// goes on by itself is a closing pause of two seconds.
constexpr TimerClocks kPatienceClocks = 10 * kTimerHz;
// The key that ends a play loop; any key would do.
constexpr std::uint8_t kEndingKey = ' ';

struct RunTooLong {};
struct RunFailed {
    std::string why;
};

// The script's keyboard, watching the run: it gives up on a run that plays too long, and on a
// refused answer, which is asked for again so that the answers after it would go to the wrong
// prompts.
class OfflineKeys final : public ScriptedKeys {
public:
    OfflineKeys(VirtualClock& clock, const ToneRecorder& heard)
        : ScriptedKeys(clock, &heard), clock_(clock), start_(clock.now())
    {
        patience = kPatienceClocks;
    }

    // The session whose prompts take the answers.
    void watch(const Session& session) { session_ = &session; }

    void read_keys(std::vector<KeyPress>& out, std::size_t most) override
    {
        check_run();
        ScriptedKeys::read_keys(out, most);
    }
    bool wait_for_input(TimerClocks deadline) override
    {
        check_run();
        return ScriptedKeys::wait_for_input(deadline);
    }

private:
    void check_run() const
    {
        if (session_ != nullptr && session_->refused_lines() != 0)
            throw RunFailed{"an answer was refused with \"Redo from start\""};
        if (clock_.now() - start_ > kLongestOfflineRunClocks)
            throw RunTooLong{};
    }

    const VirtualClock& clock_;
    TimerClocks start_;
    const Session* session_ = nullptr;
};

std::string why_it_ended(const ProgramEnd& end)
{
    switch (end.reason) {
    case EndReason::error_stop:
        return stopped_with(*end.error);
    case EndReason::break_key:
        return "an answer broke the screen off";
    case EndReason::normal:
    case EndReason::signal:
        break;
    }
    return "the screen ended the program";
}

constexpr Release kAtOnce = Release::at(std::numeric_limits<TimerClocks>::min());

struct ScriptItem {
    std::vector<Key> keys;
    Release release = kAtOnce;
};

struct Heard {
    std::vector<SpeakerChange> changes;
    std::uint64_t tones = 0;
};

ScriptItem all_answers(const std::vector<std::string>& answers)
{
    ScriptItem item;
    for (const std::string& answer : answers) {
        for (char c : answer)
            item.keys.push_back({KeyKind::character, static_cast<std::uint8_t>(c)});
        item.keys.push_back({KeyKind::character, control_code::enter});
    }
    return item;
}

ScriptItem ending_key(std::uint8_t code, Release release) { return {{{KeyKind::character, code}}, release}; }

Heard run_once(const std::function<void(Console&)>& screen, const std::vector<ScriptItem>& script)
{
    VirtualClock clock{kTimerHz};
    ToneRecorder tone;
    OfflineKeys keys{clock, tone};
    CountingDisplay display;
    Session session{Platform{display, keys, clock, tone}};
    Console console{session};
    for (const ScriptItem& item : script)
        for (const Key& key : item.keys)
            keys.add(key, item.release);
    keys.watch(session);
    try {
        screen(console);
    } catch (const ScriptExhausted&) {
        // The error stop and the break wait for a key before they end the run.
        if (session.ending())
            throw RunFailed{why_it_ended(*session.ending())};
        throw RunFailed{"the screen waits for a key that the answers do not give"};
    } catch (const ProgramEnd& end) {
        throw RunFailed{why_it_ended(end)};
    } catch (const RunTooLong&) {
        throw RunFailed{std::string(kPlaysTooLong)};
    }
    if (!keys.done())
        throw RunFailed{"the screen returned before every answer was typed"};
    return {tone.changes(), tone.tones_queued()};
}

Heard run_play_loop(const OfflineRequest& request)
{
    // A key waiting as the loop starts is found at the top of the first cycle; one that comes with
    // the first tone of a cycle queued is found at the top of the next. The cycle that finds it is
    // the last: the last whole one, or one more where it is cut short.
    const auto cycles = static_cast<std::uint64_t>(request.cycles);
    const std::uint64_t before_ending =
        request.ending_cycle_tones == request.cycle_tones ? cycles - 1 : cycles;
    const Release release =
        before_ending == 0 ? kAtOnce : Release::after_tones((before_ending - 1) * request.cycle_tones + 1);
    Heard heard = run_once(request.screen, {all_answers(request.answers), ending_key(kEndingKey, release)});
    if (heard.tones != before_ending * request.cycle_tones + request.ending_cycle_tones)
        throw RunFailed{"the screen queued other tones than its schedule says"};
    return heard;
}

Heard run_tone_per_pass(const OfflineRequest& request)
{
    std::vector<ScriptItem> script;
    for (int pass = 1; pass <= request.cycles; ++pass) {
        script.push_back(all_answers(request.answers));
        std::uint8_t next = pass == request.cycles ? 'Q' : kEndingKey;
        script.push_back(ending_key(next, Release::when_quiet()));
    }
    return run_once(request.screen, script);
}

} // namespace

std::string stopped_with(ErrorMessage message)
{
    return "the screen stopped with \"" + std::string(error_text(message)) + "\"";
}

OfflineSound run_offline(const OfflineRequest& request)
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
