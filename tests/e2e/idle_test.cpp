// The program waiting for a key with nothing sounding, through SDL's disk driver and through a
// private PulseAudio daemon: it sleeps until a key or a signal instead of waking on a timer, and
// still answers both at once. The wake-up bound is loose (the goal is 2 a second); the benchmark
// prints the figures.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/process_threads.h"
#include "support/pty_terminal.h"
#include "support/pulse_server.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kClosingLine = "in an envelope and send to:";
constexpr auto kCounted = 3s;
// Fifty a second before: the menu's poll woke every 20 ms to look for signals.
constexpr long kMostWakeUps = 15;

void reach_menu(PtyTerminal& terminal)
{
    ASSERT_TRUE(terminal.wait_for_text("Do you have a color monitor?"));
    terminal.send("n");
    ASSERT_TRUE(terminal.wait_for_text("[Q]uit - Exit to DOS"));
}

enum class Output { sdl_disk, pulse_server };

class IdleAtTheMenu : public ::testing::TestWithParam<Output> {
protected:
    void SetUp() override
    {
        if (GetParam() == Output::pulse_server) {
            server_ = std::make_unique<PulseServer>();
            if (!server_->running())
                GTEST_SKIP() << "no PulseAudio daemon: " << server_->why_not();
            options_.audio_driver = "pulseaudio";
            options_.environment = server_->client_environment();
        }
    }

    PtyOptions options_;
    std::unique_ptr<PulseServer> server_;
};

TEST_P(IdleAtTheMenu, SleepsAfterTheLastToneAndStillAnswersAKeyAtOnce)
{
    PtyTerminal terminal(options_);
    reach_menu(terminal);
    // The buzz of a key that names nothing, then the second after which the output rests.
    terminal.send("x");
    terminal.pump_for(1500ms);
    if (server_) {
        const bool rested = terminal.wait_until([&] { return server_->playing_sink_inputs() == 0; }, 5s);
        ASSERT_TRUE(rested) << "the stream still plays into the sink at rest";
    }
    terminal.pump_for(500ms);

    const long before = context_switches(terminal.pid());
    terminal.pump_for(kCounted);
    const long woken = context_switches(terminal.pid()) - before;
    EXPECT_LE(woken, kMostWakeUps) << "wake-ups in " << kCounted.count() << " s at rest";

    terminal.send("q");
    ASSERT_TRUE(terminal.wait_for_text(kClosingLine)) << "the key did not wake the menu";
    const auto status = terminal.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

// The kernel gives a process's signal to any thread that takes it; the one that waits for keys
// must wake all the same.
TEST_P(IdleAtTheMenu, ATerminationSignalTakenByAnotherThreadEndsTheRun)
{
    PtyTerminal terminal(options_);
    reach_menu(terminal);
    terminal.pump_for(500ms);
    const pid_t thread = lasting_other_thread(terminal.pid());
    if (thread == 0)
        GTEST_SKIP() << "the program runs no second thread with this output";
    ASSERT_EQ(syscall(SYS_tgkill, terminal.pid(), thread, SIGTERM), 0);
    const auto status = terminal.wait_exit(5s);
    ASSERT_TRUE(status) << "the signal was recorded but the wait did not wake; thread " << thread << " of "
                        << terminal.pid();
    EXPECT_EQ(status->code, 128 + SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Outputs, IdleAtTheMenu, ::testing::Values(Output::sdl_disk, Output::pulse_server),
                         [](const ::testing::TestParamInfo<Output>& output) {
                             return output.param == Output::sdl_disk ? "sdl_disk" : "pulse_server";
                         });

} // namespace
} // namespace brimtone::testing
