// The signal records: what arrives lands in the installed object alone, once per arrival, and
// the handlers that were there before come back when it is removed.
#include "platform/terminal/signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace brimtone {
namespace {

// No terminal to give back: the handlers' writes go nowhere.
const TerminalHandover kNoTerminal{};

TEST(Signals, ResizesLandInTheInstalledObjectOnce)
{
    Signals first;
    Signals second;
    first.install(kNoTerminal);
    raise(SIGWINCH);
    EXPECT_TRUE(first.take_window_resize());
    EXPECT_FALSE(first.take_window_resize()) << "one resize is taken once";
    EXPECT_FALSE(second.take_window_resize());

    // Installing another takes the handlers over.
    second.install(kNoTerminal);
    raise(SIGWINCH);
    EXPECT_TRUE(second.take_window_resize());
    EXPECT_FALSE(first.take_window_resize());

    second.remove();
    raise(SIGWINCH); // ignored by default once the handlers are gone
    EXPECT_FALSE(first.take_window_resize());
    EXPECT_FALSE(second.take_window_resize());
    EXPECT_FALSE(first.take_redraw_request());
    EXPECT_FALSE(first.output_suspended());
}

TEST(Signals, FirstTerminationIsRecordedAndPreviousHandlersComeBack)
{
    static volatile std::sig_atomic_t seen_by_previous = 0;
    struct sigaction previous {};
    previous.sa_handler = [](int signal) { seen_by_previous = signal; };
    sigemptyset(&previous.sa_mask);
    struct sigaction original {};
    ASSERT_EQ(sigaction(SIGINT, &previous, &original), 0);
    {
        Signals signals;
        signals.install(kNoTerminal);
        raise(SIGINT);
        EXPECT_EQ(signals.termination_signal(), SIGINT);
        EXPECT_EQ(seen_by_previous, 0);
    } // removed with the object
    raise(SIGINT);
    EXPECT_EQ(seen_by_previous, SIGINT);
    sigaction(SIGINT, &original, nullptr);
}

} // namespace
} // namespace brimtone
