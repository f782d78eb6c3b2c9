// The program through a real sound server: a PulseAudio daemon of the test's own, or PipeWire with
// its PulseAudio protocol server, with a null sink whose monitor is recorded, which the program
// talks to itself. Skipped, saying why, where no server can start.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/timer_clock.h"
#include "support/command_run.h"
#include "support/pty_terminal.h"
#include "support/pulse_server.h"
#include "support/tone_analysis.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

constexpr float kLoud = 0.05f;
constexpr float kQuiet = 0.01f;
// The menu's buzz for a key that names nothing: 50 Hz, then 150 Hz, one clock tick each, which is
// 33 fast ticks of sound apiece.
constexpr double kBuzzMs = 2.0 * 33.0 * kFastTickClocks * 1000.0 / kTimerHz;

PtyOptions through(const PulseServer& server)
{
    PtyOptions options;
    options.audio_driver = "pulseaudio";
    options.environment = server.client_environment();
    return options;
}

void reach_menu(PtyTerminal& terminal)
{
    ASSERT_TRUE(terminal.wait_for_text("Do you have a color monitor?"));
    terminal.send("n");
    ASSERT_TRUE(terminal.wait_for_text("[Q]uit - Exit to DOS"));
}

struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
    bool found = false;
};

Span sound_span(const std::vector<float>& samples, std::size_t from = 0)
{
    Span span;
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) <= kLoud)
            continue;
        if (!span.found)
            span.first = i;
        span.found = true;
        span.last = i;
    }
    return span;
}

// Runs of this many quiet samples inside the sound: the sink played silence within a tone.
int gaps_within(const std::vector<float>& samples, const Span& span)
{
    constexpr int kGapSamples = 24;
    int gaps = 0;
    int quiet = 0;
    for (std::size_t i = span.first; i <= span.last; ++i) {
        if (std::fabs(samples[i]) < kQuiet) {
            if (++quiet == kGapSamples)
                ++gaps;
        } else {
            quiet = 0;
        }
    }
    return gaps;
}

#define START_SERVER(server, kind)                                                                           \
    PulseServer server(kind);                                                                                \
    if (!server.running())                                                                                   \
    GTEST_SKIP() << "no " << server_name(kind) << " server could start here: " << server.why_not()

// The checks that hold through each server the program meets.
class ThroughEachServer : public ::testing::TestWithParam<ServerKind> {};

INSTANTIATE_TEST_SUITE_P(Server, ThroughEachServer,
                         ::testing::Values(ServerKind::pulseaudio, ServerKind::pipewire),
                         [](const ::testing::TestParamInfo<ServerKind>& server) {
                             return server_name(server.param);
                         });

TEST_P(ThroughEachServer, AtTheMenuTheStreamRestsAndTheNextToneSoundsWhole)
{
    START_SERVER(server, GetParam());
    SinkRecording recording(server.server(), server.monitor());
    PtyTerminal terminal(through(server));
    reach_menu(terminal);
    // Well over a second with nothing sounding.
    terminal.pump_for(2500ms);
    EXPECT_EQ(server.playing_sink_inputs(), 0)
        << "the program still plays silence into the server" << server.pactl({"list", "sink-inputs"}).out;
    const double cpu_before = process_cpu_seconds(terminal.pid());
    // Long enough that the kernel's 10 ms accounting steps stay well below the bound.
    terminal.pump_for(4000ms);
    const double cpu_share = (process_cpu_seconds(terminal.pid()) - cpu_before) / 4.0;
    // An open stream costs a core's percent or more; a closed one next to nothing.
    EXPECT_LT(cpu_share, 0.01) << "of a core while nothing sounds";

    // The buzz brings the stream back: its first tone must not lose its start to the opening.
    const std::size_t before = recording.samples().size();
    terminal.send("z");
    terminal.pump_for(800ms);
    const std::vector<float> samples = recording.samples();
    const Span buzz = sound_span(samples, before);
    ASSERT_TRUE(buzz.found) << "the buzz was not heard";
    const double heard_ms = static_cast<double>(buzz.last - buzz.first + 1) * 1000.0 / kPulseRateHz;
    // Nothing of its start is lost, and nothing is played twice: a jump of the new stream's clock
    // would replay a block, five milliseconds.
    EXPECT_NEAR(heard_ms, kBuzzMs, 1.0);
    EXPECT_EQ(gaps_within(samples, buzz), 0);
    terminal.send("q");
    ASSERT_TRUE(terminal.wait_exit());
    EXPECT_FALSE(terminal.shows("brimtone: the sound device"));
}

// The first tone after the stream has rested, as a user meets it: a key at the menu once the stream
// is corked. The buzz is placed whole on the server's clock, its length and its first half period
// exact to a tenth of a millisecond every time: a stream placed a few milliseconds off as it wakes
// holds its level or plays a piece twice, which both of these see.
TEST_P(ThroughEachServer, TheFirstToneAfterARestIsWholeEveryTime)
{
    START_SERVER(server, GetParam());
    SinkRecording recording(server.server(), server.monitor());
    PtyTerminal terminal(through(server));
    reach_menu(terminal);
    constexpr double kMsPerSample = 1000.0 / kPulseRateHz;
    // 50 Hz from a divisor of 23863: its half period.
    constexpr double kHalfPeriodMs = 23863.0 / 2.0 * 1000.0 / kTimerHz;
    // Each try waits 2.2 s, the buzz and two seconds at the menu. The old placement broke 8
    // of 20 tries through PipeWire; the normal build holds the 20 of 20. The sanitizer
    // builds run the same path for what they check, memory and undefined behaviour, where a few
    // tries see it as well as twenty and leave the suite 30 s shorter per server.
#ifdef BRIMTONE_SANITIZED
    constexpr int kTries = 5;
#else
    constexpr int kTries = 20;
#endif
    int whole = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // A key two seconds after the last sound, as a user meets it: the stream rests a second
        // after that sound, which the server may take a moment to show.
        terminal.pump_for(2000ms);
        for (int look = 0; look < 16 && server.playing_sink_inputs() != 0; ++look)
            terminal.pump_for(50ms);
        ASSERT_EQ(server.playing_sink_inputs(), 0) << "the stream did not rest before try " << attempt;
        const std::size_t before = recording.samples().size();
        terminal.send("x");
        terminal.pump_for(200ms);
        const std::vector<float> all = recording.samples();
        const std::span<const float> heard(all.data() + before, all.size() - before);
        const auto [first, end] = sounding_span(heard);
        ASSERT_LT(first, end) << "the buzz was not heard at try " << attempt;
        const double length_ms = static_cast<double>(end - first) * kMsPerSample;
        const std::vector<double> crossings = zero_crossings(heard);
        const auto after_onset = std::find_if(crossings.begin(), crossings.end(),
                                              [&](double at) { return at > static_cast<double>(first); });
        ASSERT_NE(after_onset, crossings.end());
        const double first_half_ms = (*after_onset - static_cast<double>(first)) * kMsPerSample;
        const bool exact =
            std::fabs(length_ms - kBuzzMs) <= 0.1 && std::fabs(first_half_ms - kHalfPeriodMs) <= 0.1;
        EXPECT_TRUE(exact) << "try " << attempt << ": the buzz lasted " << length_ms << " ms (exact "
                           << kBuzzMs << "), its first half period " << first_half_ms << " ms (exact "
                           << kHalfPeriodMs << ")";
        whole += exact ? 1 : 0;
    }
    EXPECT_EQ(whole, kTries);
    terminal.send("q");
    ASSERT_TRUE(terminal.wait_exit());
}

// Notes of three fast ticks back to back from the rising effect, with every core busy. A loaded
// machine may hold a thread up now and then, and the bounds leave room for that: a broken hand-over
// to the server (a buffer of one block, a stream clock that jumps, a player that runs dry on every
// note) breaks them many times over.
TEST_P(ThroughEachServer, ShortNotesOnABusyMachineAreHeardWithoutLongOrManyGaps)
{
    START_SERVER(server, GetParam());
    SinkRecording recording(server.server(), server.monitor());
    PtyTerminal terminal(through(server));
    reach_menu(terminal);
    terminal.send("r");
    ASSERT_TRUE(terminal.wait_for_text("Start Range [37+]?"));
    terminal.send("400\r");
    ASSERT_TRUE(terminal.wait_for_text("The Ending frequency must be ABOVE 400"));
    // Sweeps of 401 notes, 2.07 s each; the key pressed during the first ends the effect after
    // the second.
    constexpr auto kPlayed = 1000ms;
    std::size_t before = 0;
    {
        BusyLoad load(std::max(1u, std::thread::hardware_concurrency()));
        before = recording.samples().size();
        terminal.send("800\r");
        terminal.pump_for(kPlayed);
        terminal.send("x");
        ASSERT_TRUE(terminal.wait_for_text("[Q]uit - Exit to DOS"));
    }
    terminal.pump_for(300ms);
    terminal.send("q");
    ASSERT_TRUE(terminal.wait_exit());

    const std::vector<float> samples = recording.samples();
    const Span sweep = sound_span(samples, before);
    ASSERT_TRUE(sweep.found) << "the sweep was not heard";
    const double heard_ms = static_cast<double>(sweep.last - sweep.first + 1) * 1000.0 / kPulseRateHz;
    EXPECT_GT(heard_ms, 3500.0);
    std::vector<double> gaps_ms;
    std::size_t quiet = 0;
    for (std::size_t i = sweep.first; i <= sweep.last; ++i) {
        if (std::fabs(samples[i]) < kQuiet) {
            ++quiet;
            continue;
        }
        // A band-limited edge passes through silence within a sample or two.
        if (quiet >= 8)
            gaps_ms.push_back(static_cast<double>(quiet) * 1000.0 / kPulseRateHz);
        quiet = 0;
    }
    // Under this load the benchmark hears a gap every few seconds, none longer than 26 ms.
    EXPECT_LE(static_cast<double>(gaps_ms.size()), 2.0 * heard_ms / 1000.0)
        << "gaps in " << heard_ms << " ms of notes";
    for (double gap_ms : gaps_ms)
        EXPECT_LT(gap_ms, 100.0) << "a gap in the notes";
}

// Killed with the stream playing, the loss shows at once; killed while it rests, only when the
// next tone wakes it.
TEST_P(ThroughEachServer, AServerKilledAndStartedAgainIsHeardAgain)
{
    for (bool resting : {false, true}) {
        SCOPED_TRACE(resting ? "killed while the stream rests" : "killed in the middle of a buzz");
        START_SERVER(server, GetParam());
        PtyTerminal terminal(through(server));
        reach_menu(terminal);
        terminal.send("z");
        terminal.pump_for(resting ? 2000ms : 30ms);
        server.kill();
        terminal.pump_for(500ms);
        ASSERT_TRUE(server.start()) << server.why_not();
        SinkRecording recording(server.server(), server.monitor());
        bool heard = false;
        for (int buzz = 0; buzz < 12 && !heard; ++buzz) {
            terminal.send("z");
            terminal.pump_for(400ms);
            heard = sound_span(recording.samples()).found;
        }
        EXPECT_TRUE(heard) << "nothing was heard through the new server";
        terminal.send("q");
        ASSERT_TRUE(terminal.wait_exit());
        EXPECT_TRUE(terminal.shows("brimtone: the sound device was lost and came back;"));
    }
}

// A socket that takes connections and never answers them, as a hung server's does.
class SilentSocket {
public:
    SilentSocket()
    {
        const std::string path = (folder_ / "native").string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            listen(fd_, 64) == 0)
            server_ = "unix:" + path;
    }
    ~SilentSocket() { close(fd_); }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;
    // Empty when the socket could not be made.
    const std::string& server() const { return server_; }

private:
    ScratchFolder folder_{"silent"};
    int fd_ = -1;
    std::string server_;
};

// Past the program's own limit, SDL's driver and then ALSA's plugin would each wait on the same
// server for half a minute before the title shows. SDL is left to choose its driver, as a user's
// would, so that its way to ALSA is open.
TEST(PulseAudio, AServerThatNeverAnswersHoldsTheStartOnlyForTheProgramsOwnLimit)
{
    for (bool stopped_daemon : {false, true}) {
        SCOPED_TRACE(stopped_daemon ? "a stopped daemon" : "a socket no one serves");
        SilentSocket socket;
        ASSERT_FALSE(socket.server().empty());
        std::optional<PulseServer> daemon;
        PtyOptions options;
        options.audio_driver = "";
        options.environment = {{"PULSE_SERVER", socket.server()}};
        if (stopped_daemon) {
            daemon.emplace();
            if (!daemon->running())
                GTEST_SKIP() << "no PulseAudio daemon could start here: " << daemon->why_not();
            options.environment = daemon->client_environment();
            ::kill(daemon->pid(), SIGSTOP);
        }
        PtyTerminal terminal(options);
        // The limit is 2 s; well short of the half minute, whatever the machine's load.
        EXPECT_TRUE(terminal.wait_for_text("Do you have a color monitor?", 10s)) << "no title within 10 s";
        reach_menu(terminal);
        // The program asks nothing more of it, so it may go on now.
        if (daemon)
            ::kill(daemon->pid(), SIGCONT);
        terminal.send("q");
        auto status = terminal.wait_exit(10s);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 0);
        EXPECT_TRUE(terminal.shows("brimtone: the sound server did not answer; the tones were silent."));
    }
}

// SDL's ALSA driver reaches the server through ALSA's plugin, each of whose opens waits seconds on
// a server that has stopped answering; the keeper waits on them, the program thread must not, and
// neither must the quit, which the open under way would hold for half a minute.
TEST(PulseAudio, ThroughSdlsAlsaAServerThatStopsAnsweringHoldsUpNoKeyAndNoQuit)
{
    START_SERVER(server, ServerKind::pulseaudio);
    PtyOptions options = through(server);
    for (auto& [name, value] : options.environment)
        if (name == "SDL_AUDIODRIVER")
            value = "alsa";
    options.audio_driver = "alsa";
    PtyTerminal terminal(options);
    reach_menu(terminal);
    SinkRecording recording(server.server(), server.monitor());
    terminal.send("z");
    terminal.pump_for(500ms);
    if (!sound_span(recording.samples()).found)
        GTEST_SKIP() << "SDL's ALSA driver does not reach the server here (no ALSA plugin for it)";
    // Resting, the device is closed; the sweep's first note has the keeper open it again.
    terminal.pump_for(1500ms);
    ::kill(server.pid(), SIGSTOP);
    terminal.send("r");
    ASSERT_TRUE(terminal.wait_for_text("Start Range [37+]?"));
    terminal.send("500\r");
    ASSERT_TRUE(terminal.wait_for_text("Ending Range [32767]?"));
    terminal.send("540\r");
    // Long enough for the ring to fill many times over while the keeper waits.
    terminal.pump_for(2500ms);
    auto sent_at = std::chrono::steady_clock::now();
    terminal.send("x");
    const bool at_menu = terminal.wait_for_text("[Q]uit - Exit to DOS", 10s);
    auto since_sent = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     sent_at);
    };
    const auto key_ms = since_sent();
    sent_at = std::chrono::steady_clock::now();
    terminal.send("q");
    const auto status = terminal.wait_exit(40s);
    const auto quit_ms = since_sent();
    ::kill(server.pid(), SIGCONT);
    std::printf("the key reached the menu in %lld ms, the quit ended the run in %lld ms\n",
                static_cast<long long>(key_ms.count()), static_cast<long long>(quit_ms.count()));
    ASSERT_TRUE(at_menu);
    // A sweep's cycle is 0.21 s; where each change waited 250 ms it took seconds.
    EXPECT_LT(key_ms.count(), 1500) << "the key took " << key_ms.count() << " ms to reach the menu";
    ASSERT_TRUE(status);
    // Waiting for the open took up to the library's 30 s.
    EXPECT_LT(quit_ms.count(), 1500) << "the quit took " << quit_ms.count() << " ms";
    EXPECT_EQ(status->code, 0);
    EXPECT_FALSE(terminal.alternate_screen());
    EXPECT_TRUE(terminal.cursor_visible());
    EXPECT_TRUE(terminal.shows("brimtone: the sound device stopped answering; later tones were silent."));
}

// Every path under `folder`, so that what a run made there shows.
std::vector<std::string> paths_under(const std::filesystem::path& folder)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The library makes the folder where it looks for the user's own server, and every missing one
// above it up to a home folder, before it looks; a folder that was not there holds no server. As
// root, where the library never starts a server itself, it makes none of them, and a server whose
// socket is there is still found.
TEST(PulseAudio, WithNoServerNamedTheLibraryMakesNoMissingFolderAndFindsTheUsersServer)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the library is kept from making them only as root, as another user's may start a "
                        "server that needs them";
    START_SERVER(server, ServerKind::pulseaudio);
    ScratchFolder scratch("no-runtime");
    std::filesystem::create_directory(scratch / "home");
    std::filesystem::create_directory(scratch / "tmp");
    std::filesystem::create_directory(scratch / "runtime");
    std::filesystem::create_directories(scratch / "served" / "pulse");
    const std::string socket = server.server().substr(std::string("unix:").size());
    std::filesystem::create_symlink(socket, scratch / "served" / "pulse" / "native");
    struct Case {
        const char* name;
        const char* runtime;
        const char* home;
        bool served;
    };
    const Case cases[] = {
        {"XDG_RUNTIME_DIR names a missing folder", "missing-runtime", "home", false},
        {"the runtime folder has no server's folder", "runtime", "home", false},
        {"no XDG_RUNTIME_DIR", nullptr, "home", false},
        {"no XDG_RUNTIME_DIR and a missing home folder", nullptr, "missing-home", false},
        {"the user's server in the runtime folder", "served", "home", true},
    };
    for (const Case& run : cases) {
        SCOPED_TRACE(run.name);
        const std::vector<std::string> before = paths_under(scratch.path());
        PtyOptions options = through(server);
        options.environment = {{"SDL_AUDIODRIVER", "pulseaudio"},
                               {"HOME", (scratch / run.home).string()},
                               {"TMPDIR", (scratch / "tmp").string()}};
        options.unset = {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_CONFIG_HOME", "PULSE_COOKIE"};
        if (run.runtime != nullptr)
            options.environment.emplace_back("XDG_RUNTIME_DIR", (scratch / run.runtime).string());
        else
            options.unset.emplace_back("XDG_RUNTIME_DIR");
        PtyTerminal terminal(options);
        reach_menu(terminal);
        terminal.send("z");
        terminal.pump_for(300ms);
        const bool reached =
            server.pactl({"list", "short", "clients"}).out.find("brimtone") != std::string::npos;
        terminal.send("q");
        const auto status = terminal.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 0);
        EXPECT_EQ(reached, run.served);
        EXPECT_EQ(paths_under(scratch.path()), before) << "the library made folders or files";
    }
}

// A user who names SDL another driver gets it, though a server would answer.
TEST(PulseAudio, AnotherDriverNamedForSdlLeavesTheServerAlone)
{
    START_SERVER(server, ServerKind::pulseaudio);
    PtyOptions options = through(server);
    options.audio_driver = "disk";
    std::erase_if(options.environment, [](const auto& pair) { return pair.first == "SDL_AUDIODRIVER"; });
    PtyTerminal terminal(options);
    reach_menu(terminal);
    terminal.send("z");
    terminal.pump_for(300ms);
    EXPECT_EQ(server.pactl({"list", "short", "clients"}).out.find("brimtone"), std::string::npos)
        << server.pactl({"list", "clients"}).out;
    terminal.send("q");
    ASSERT_TRUE(terminal.wait_exit());
    EXPECT_FALSE(audio_is_silent(terminal.audio())) << "the disk driver did not get the buzz";
}

// The sound library is told where not to write: a fresh home folder stays empty, and an empty
// XDG_RUNTIME_DIR makes no runtime folder at the filesystem's root. The library looks for that
// folder when no server is named, and only root may write there (where the library also never
// starts a server of its own).
TEST(PulseAudio, TheSoundLibraryWritesNoFiles)
{
    START_SERVER(server, ServerKind::pulseaudio);
    const bool root_folder_was_there = std::filesystem::exists("/pulse");
    ScratchFolder scratch("fresh-home");
    const std::filesystem::path home = scratch / "home";
    for (bool with_server : {true, false}) {
        if (!with_server && geteuid() != 0)
            break;
        SCOPED_TRACE(with_server ? "through the server" : "with no server named");
        std::filesystem::remove_all(home);
        std::filesystem::create_directory(home);
        PtyOptions options = through(server);
        for (auto& [name, value] : options.environment) {
            if (name == "HOME")
                value = home.string();
            if (name == "XDG_RUNTIME_DIR" || name == "XDG_CONFIG_HOME" || name == "PULSE_RUNTIME_PATH")
                value = "";
        }
        if (!with_server)
            std::erase_if(options.environment, [](const auto& pair) { return pair.first == "PULSE_SERVER"; });
        PtyTerminal terminal(options);
        reach_menu(terminal);
        terminal.send("z");
        terminal.pump_for(300ms);
        terminal.send("q");
        ASSERT_TRUE(terminal.wait_exit());
        EXPECT_TRUE(std::filesystem::is_empty(home)) << "the library wrote into the home folder";
        const bool made_root_folder = !root_folder_was_there && std::filesystem::exists("/pulse");
        if (made_root_folder)
            std::filesystem::remove_all("/pulse");
        EXPECT_FALSE(made_root_folder) << "the library made /pulse";
    }
}

} // namespace
} // namespace brimtone::testing
