// The built program with --window under a real X server: keys sent with xdotool, the window read
// back with xwd and its cells compared with the glyphs and colours they must show; with --speaker
// and a stand-in device, the events the window's run wrote.
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/window/console_font_files.h"
#include "platform/window/text_mode_view.h"
#include "support/process_threads.h"
#include "support/speaker_events.h"
#include "support/x_server.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kBrown = 6;
constexpr int kLightGrey = 7;
constexpr int kYellow = 14;
constexpr int kWhite = 15;

bool close_enough(std::uint32_t a, std::uint32_t b)
{
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 4)
            return false;
    }
    return true;
}

struct Expected {
    int row;
    int column;
    std::string text;
    int ink;
    int paper;
};

class WindowProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        try {
            font_ = load_text_mode_font();
        } catch (const FontError& error) {
            GTEST_SKIP() << error.what();
        }
        server_ = std::make_unique<XServer>();
        if (server_->failure())
            GTEST_SKIP() << *server_->failure();
        for (const char* tool : {"xdotool", "xwd"}) {
            if (!run_x_tool(server_->display(), {"sh", "-c", std::string("command -v ") + tool}))
                GTEST_SKIP() << tool << " is not installed";
        }
    }

    void start(std::vector<std::pair<std::string, std::string>> environment = {},
               std::vector<std::string> arguments = {})
    {
        program_ = std::make_unique<WindowProgram>(*server_, std::move(environment), std::move(arguments));
        window_ = program_->wait_for_window();
        ASSERT_TRUE(window_) << "no window appeared; the program said: " << program_->output();
    }

    // What is wrong with the cells, as the window shows them now; empty when all are right. The
    // picture's rows are stretched with filtering, so only pixels whose glyph row agrees with
    // the rows above and below are compared: those come out of the filter unchanged.
    std::string mismatches(const std::vector<Expected>& cells)
    {
        const auto capture = capture_window(server_->display(), *window_);
        if (!capture)
            return "the window could not be captured";
        const PictureLayout layout =
            layout_picture(capture->width, capture->height, PixelAspect::four_by_three);
        std::ostringstream faults;
        for (const Expected& cell : cells) {
            for (std::size_t i = 0; i < cell.text.size(); ++i) {
                const auto code = static_cast<std::uint8_t>(cell.text[i]);
                const int column = cell.column + static_cast<int>(i);
                int wrong = 0;
                for (int line = 1; line + 1 < kCellHeight; ++line) {
                    const GlyphRows& glyph = font_[code];
                    const auto bits = glyph[static_cast<std::size_t>(line)];
                    if (glyph[static_cast<std::size_t>(line - 1)] != bits ||
                        glyph[static_cast<std::size_t>(line + 1)] != bits)
                        continue;
                    const double source_y = (cell.row - 1) * kCellHeight + line + 0.5;
                    const int y = layout.area.y + static_cast<int>(source_y * layout.area.h / kPictureHeight);
                    for (int x = 0; x < kGlyphWidth; ++x) {
                        const bool set = (bits & (0x80 >> x)) != 0;
                        const int source_x = (column - 1) * kCellWidth + x;
                        const int at_x = layout.area.x + source_x * layout.scale + layout.scale / 2;
                        const auto want = kVgaPalette[static_cast<std::size_t>(set ? cell.ink : cell.paper)];
                        wrong += close_enough(capture->at(at_x, y), want) ? 0 : 1;
                    }
                }
                if (wrong > 0)
                    faults << "row " << cell.row << " column " << column << " (code " << int{code}
                           << "): " << wrong << " pixels differ; ";
            }
        }
        return faults.str();
    }

    // Waits until the window shows the cells; the last mismatch when it never does.
    std::string wait_for(const std::vector<Expected>& cells, std::chrono::milliseconds patience = 15s)
    {
        const auto give_up_at = std::chrono::steady_clock::now() + patience;
        std::string last;
        while (std::chrono::steady_clock::now() < give_up_at) {
            last = mismatches(cells);
            if (last.empty())
                return last;
            std::this_thread::sleep_for(100ms);
        }
        return last;
    }

    std::uint32_t window_pixel(int x, int y)
    {
        const auto capture = capture_window(server_->display(), *window_);
        return capture ? capture->at(x, y) : 0xFFFFFFFF;
    }

    TextModeFont font_{};
    std::unique_ptr<XServer> server_;
    std::unique_ptr<WindowProgram> program_;
    std::optional<unsigned long> window_;
};

const std::vector<Expected> kColourQuestion = {{12, 27, "Do you have a color monitor?", kWhite, kBlack}};
const std::vector<Expected> kMenu = {
    {3, 25, "\x04\x04\x04", kLightGrey, kBrown},
    {8, 25, "\xD6\xC4\xC4", kBlack, kBrown},
    {9, 25, "\xBA", kBlack, kBrown},
    {20, 25, "\xC8\xCD", kBlack, kBrown},
    {2, 1, "    ", kYellow, kBlue},
};
const std::vector<Expected> kFadingScreen = {{6, 15, "Start Range [32767]", kYellow, kBlue}};

TEST_F(WindowProgramTest, ColourQuestionMenuAndAnEffectScreenShowTheirGlyphsAndColours)
{
    start();
    EXPECT_EQ(wait_for(kColourQuestion), "");
    ASSERT_TRUE(program_->press("y"));
    EXPECT_EQ(wait_for(kMenu), "");
    // The border around the picture is the menu's border colour.
    EXPECT_TRUE(close_enough(window_pixel(2, 2), kVgaPalette[kBlue]));
    ASSERT_TRUE(program_->press("f"));
    EXPECT_EQ(wait_for(kFadingScreen), "");
    ASSERT_TRUE(program_->press("Escape"));
    ASSERT_TRUE(program_->press("ctrl+c"));
    // The break waits for a key, and ends with status 0.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(program_->press("space"));
    EXPECT_EQ(program_->wait_exit(), 0) << program_->output();
}

// At the menu nothing blinks and nothing sounds: the window's wait sleeps until an event, and a
// termination signal taken by another thread still wakes it. Loosely bounded; it was 20 a second.
TEST_F(WindowProgramTest, AtRestTheWindowSleepsAndASignalTakenByAnotherThreadEndsTheRun)
{
    start();
    ASSERT_EQ(wait_for(kColourQuestion), "");
    ASSERT_TRUE(program_->press("y"));
    ASSERT_EQ(wait_for(kMenu), "");
    std::this_thread::sleep_for(1500ms);
    const long before = context_switches(program_->pid());
    std::this_thread::sleep_for(3s);
    EXPECT_LE(context_switches(program_->pid()) - before, 20) << "wake-ups in 3 s at rest";

    const pid_t thread = lasting_other_thread(program_->pid());
    if (thread == 0)
        GTEST_SKIP() << "the window runs no second thread";
    ASSERT_EQ(syscall(SYS_tgkill, program_->pid(), thread, SIGTERM), 0);
    EXPECT_EQ(program_->wait_exit(5s), 128 + SIGTERM) << program_->output();
}

// The window's name as a window manager reads it, once it is `expected` or after a few seconds.
std::string window_name_once(const std::string& display, unsigned long window, const std::string& expected)
{
    std::string name;
    for (int tries = 0; tries < 50; ++tries) {
        name = run_x_tool(display, {"xdotool", "getwindowname", std::to_string(window)}).value_or("");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        if (name == expected)
            break;
        std::this_thread::sleep_for(100ms);
    }
    return name;
}

TEST_F(WindowProgramTest, TheTitleSaysWhatPlaysAndHowItEndsUntilTheMenuIsBack)
{
    start();
    ASSERT_EQ(wait_for(kColourQuestion), "");
    ASSERT_TRUE(program_->press("y"));
    ASSERT_EQ(wait_for(kMenu), "");
    EXPECT_EQ(window_name_once(server_->display(), *window_, "Brimtone"), "Brimtone");
    ASSERT_TRUE(program_->press("r"));
    std::this_thread::sleep_for(300ms);
    for (const char* value : {"1000", "1010"}) {
        ASSERT_TRUE(program_->type(value));
        ASSERT_TRUE(program_->press("Return"));
    }
    const std::string playing =
        "Brimtone - Rising 1000 to 1010, a key ends it after this cycle and the next (57 ms each)";
    EXPECT_EQ(window_name_once(server_->display(), *window_, playing), playing);
    ASSERT_TRUE(program_->press("x"));
    ASSERT_EQ(wait_for(kMenu), "");
    EXPECT_EQ(window_name_once(server_->display(), *window_, "Brimtone"), "Brimtone");
    ASSERT_TRUE(program_->press("q"));
    EXPECT_EQ(program_->wait_exit(), 0) << program_->output();
}

// Polls the window until its size is `width` by `height`; false when it never is.
bool wait_for_size(const std::string& display, unsigned long window, int width, int height)
{
    const auto give_up_at = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < give_up_at) {
        const auto capture = capture_window(display, window);
        if (capture && capture->width == width && capture->height == height)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Xvfb runs no window manager: full screen is the program's own to make, and to give back.
TEST_F(WindowProgramTest, AltEnterWithoutAWindowManagerFillsTheScreenAndComesBack)
{
    start();
    ASSERT_TRUE(program_->press("y"));
    ASSERT_EQ(wait_for(kMenu), "");
    const auto windowed = capture_window(server_->display(), *window_);
    ASSERT_TRUE(windowed);
    ASSERT_TRUE(program_->press("alt+Return"));
    EXPECT_TRUE(wait_for_size(server_->display(), *window_, 1280, 1024))
        << "the window does not fill the screen";
    EXPECT_EQ(wait_for(kMenu), "");
    ASSERT_TRUE(program_->press("alt+Return"));
    EXPECT_TRUE(wait_for_size(server_->display(), *window_, windowed->width, windowed->height))
        << "the window did not come back to its size";
    EXPECT_EQ(wait_for(kMenu), "");
}

// Smaller than the picture at its own size, the window shows it whole, shrunk, its shape kept.
TEST_F(WindowProgramTest, AWindowShrunkBelowThePictureShowsItWhole)
{
    start();
    ASSERT_TRUE(program_->press("y"));
    ASSERT_EQ(wait_for(kMenu), "");
    constexpr int kWidth = 500;
    constexpr int kHeight = 380;
    ASSERT_TRUE(run_x_tool(server_->display(), {"xdotool", "windowsize", std::to_string(*window_),
                                                std::to_string(kWidth), std::to_string(kHeight)}));
    ASSERT_TRUE(wait_for_size(server_->display(), *window_, kWidth, kHeight));
    // The menu box (columns 25 to 59) is the brown of the picture: its width tells the scale.
    const double shrink = std::min(double{kWidth} / kPictureWidth,
                                   double{kHeight} / picture_height(1, PixelAspect::four_by_three));
    const double box_width = 35.0 * kCellWidth * shrink;
    // The box's edge columns blend with the blue around them; cut at factor 1 it would be 315 wide.
    constexpr double kSlack = 8.0;
    int left = 0;
    int right = 0;
    const auto give_up_at = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < give_up_at) {
        const auto capture = capture_window(server_->display(), *window_);
        ASSERT_TRUE(capture);
        left = kWidth;
        right = -1;
        const int y = kHeight * 2 / 5; // in the menu lines
        for (int x = 0; x < kWidth; ++x)
            if (close_enough(capture->at(x, y), kVgaPalette[kBrown])) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        if (std::abs((right - left + 1) - box_width) <= kSlack)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NEAR(right - left + 1, box_width, kSlack) << "the menu box spans " << left << " to " << right;
    EXPECT_NEAR((left + right) / 2.0, kWidth / 2.0 + (42.0 - 40.5) * kCellWidth * shrink, kSlack);
}

TEST_F(WindowProgramTest, ClosingTheWindowEndsTheRunAtOnceWithStatusZero)
{
    start();
    ASSERT_EQ(wait_for(kColourQuestion), "");
    const auto asked_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(ask_window_to_close(server_->display(), *window_));
    EXPECT_EQ(program_->wait_exit(), 0) << program_->output();
    EXPECT_LT(std::chrono::steady_clock::now() - asked_at, 2s);
    EXPECT_EQ(program_->output(), "");
}

TEST_F(WindowProgramTest, CtrlNumLockPausesAnEffectUntilAKeyThatTheEffectNeverSees)
{
    start();
    ASSERT_EQ(wait_for(kColourQuestion), "");
    ASSERT_TRUE(program_->press("y"));
    ASSERT_EQ(wait_for(kMenu), "");
    ASSERT_TRUE(program_->press("f"));
    ASSERT_EQ(wait_for(kFadingScreen), "");
    for (const char* value : {"300", "100", ".03"}) {
        ASSERT_TRUE(program_->type(value));
        ASSERT_TRUE(program_->press("Return"));
    }
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(program_->press("ctrl+Num_Lock"));
    std::this_thread::sleep_for(1500ms);
    // Paused: this key only ends the pause, so the effect plays on instead of ending.
    ASSERT_TRUE(program_->press("x"));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(mismatches(kFadingScreen), "");
    EXPECT_NE(mismatches(kMenu), "") << "the key that ended the pause ended the effect too";
    ASSERT_TRUE(program_->press("x"));
    EXPECT_EQ(wait_for(kMenu), "");
}

TEST_F(WindowProgramTest, WithTheSpeakerTheBuzzSoundsThroughItAndTheRunEndsItSilent)
{
    SpeakerDeviceFile device;
    start({}, {"--speaker", device.path()});
    ASSERT_EQ(wait_for(kColourQuestion), "");
    ASSERT_TRUE(program_->press("y"));
    ASSERT_EQ(wait_for(kMenu), "");
    ASSERT_TRUE(program_->press("z"));
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(program_->press("q"));
    EXPECT_EQ(program_->wait_exit(), 0) << program_->output();
    const std::vector<SpeakerEvent> events = device.events();
    std::vector<std::int32_t> tones;
    for (const SpeakerEvent& event : events)
        if (event.hz != 0)
            tones.push_back(event.hz);
    EXPECT_EQ(tones, (std::vector<std::int32_t>{event_hz_for_frequency(50), event_hz_for_frequency(150)}));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().hz, 0);
}

// Xlib's own end would leave the speaker sounding and say nothing of its own.
TEST_F(WindowProgramTest, AnXServerGoneOrTheWindowDestroyedEndsTheRunWithOneLineAndTheSpeakerSilent)
{
    struct Loss {
        const char* name;
        std::function<void(XServer&, unsigned long window)> lose;
        const char* says;
    };
    const Loss losses[] = {
        {"server gone", [](XServer& server, unsigned long) { server.stop(); },
         "brimtone: the window's X server went away; the run ended there.\n"},
        {"window destroyed",
         [](XServer& server, unsigned long window) { ASSERT_TRUE(destroy_window(server.display(), window)); },
         "brimtone: the window was destroyed by another program; the run ended there.\n"},
    };
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.name);
        if (!server_) {
            server_ = std::make_unique<XServer>();
            ASSERT_FALSE(server_->failure()) << *server_->failure();
        }
        SpeakerDeviceFile device;
        start({}, {"--speaker", device.path()});
        ASSERT_EQ(wait_for(kColourQuestion), "");
        ASSERT_TRUE(program_->press("n"));
        ASSERT_TRUE(program_->press("r"));
        for (const char* value : {"500", "540"}) {
            ASSERT_TRUE(program_->type(value));
            ASSERT_TRUE(program_->press("Return"));
        }
        std::this_thread::sleep_for(500ms);
        ASSERT_FALSE(device.events().empty());
        ASSERT_NE(device.events().back().hz, 0) << "the sweep does not sound";
        loss.lose(*server_, *window_);
        const auto lost_at = std::chrono::steady_clock::now();
        EXPECT_EQ(program_->wait_exit(), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - lost_at, 2s);
        EXPECT_EQ(program_->output(), loss.says);
        EXPECT_EQ(device.events().back().hz, 0) << "the speaker was left sounding";
        program_.reset();
        server_.reset();
    }
}

// The picture's buffers follow the window's size up to the largest screen's, and the window is
// kept to that, saying so at the end: a window made huge from outside (no window manager keeps it
// to its largest size) once cost its size in memory, also when a frame was due before its shrink.
TEST_F(WindowProgramTest, AWindowMadeLargerThanTheScreenIsKeptToTheScreensSize)
{
    start();
    ASSERT_EQ(wait_for(kColourQuestion), "");
    ASSERT_TRUE(run_x_tool(server_->display(),
                           {"xdotool", "windowsize", std::to_string(*window_), "16000", "16000"}));
    // A loaded machine can take seconds to bring the program round to the resize; xwd is no way to
    // look, as it would capture the huge window whole.
    std::optional<std::string> geometry;
    const auto give_up_at = std::chrono::steady_clock::now() + 10s;
    do {
        std::this_thread::sleep_for(100ms);
        geometry = run_x_tool(server_->display(), {"xdotool", "getwindowgeometry", std::to_string(*window_)});
        ASSERT_TRUE(geometry);
    } while (geometry->find("Geometry: 1280x1024") == std::string::npos &&
             std::chrono::steady_clock::now() < give_up_at);
    EXPECT_NE(geometry->find("Geometry: 1280x1024"), std::string::npos) << *geometry;
    // What the process held at most: a 16000 by 16000 window's buffers are gigabytes.
    std::ifstream status("/proc/" + std::to_string(program_->pid()) + "/status");
    std::string line;
    long peak_kib = -1;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            peak_kib = std::stol(line.substr(6));
    ASSERT_GT(peak_kib, 0);
    EXPECT_LT(peak_kib, 300 * 1024) << "peak resident memory " << peak_kib / 1024 << " MB";
    ASSERT_TRUE(program_->press("y"));
    ASSERT_TRUE(program_->press("q"));
    EXPECT_EQ(program_->wait_exit(), 0) << program_->output();
    // Nothing else said why the window came back smaller than it was made.
    EXPECT_EQ(program_->output(),
              "brimtone: the window was made 16000x16000, larger than the screen (1280x1024), "
              "and was kept to the screen's size.\n");
}

// A screen smaller than the smallest window cannot show the picture, and says so.
TEST(WindowRefusal, AScreenSmallerThanTheSmallestWindowGivesOneLineAndAFailedStatus)
{
    XServer server("320x200x24");
    if (server.failure())
        GTEST_SKIP() << *server.failure();
    WindowProgram program(server);
    EXPECT_EQ(program.wait_exit(), 1);
    EXPECT_EQ(program.output(),
              "brimtone: no window can be opened: the screen (320x200) is smaller than the smallest window "
              "(736x556)\n");
}

// What `brimtone --window` writes in the environment `env` sets up (env's arguments), and its status.
std::string refused_window(const std::string& env)
{
    const std::string command =
        "env " + env + " " + BRIMTONE_BINARY + " --window </dev/null 2>&1; echo \"status $?\"";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "popen failed";
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    pclose(pipe);
    return output;
}

TEST(WindowRefusal, NoDisplayGivesOneLineAndAFailedStatus)
{
    const std::string output = refused_window("-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
    EXPECT_EQ(output.rfind("brimtone: no window can be opened: ", 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 2) << output;
    EXPECT_NE(output.find("status 1"), std::string::npos) << output;
}

// An X display that no server answers: the line names it and the way to run without a window.
TEST(WindowRefusal, DisplayNoServerAnswersIsNamed)
{
    if (access("/tmp/.X11-unix/X987", F_OK) == 0)
        GTEST_SKIP() << "an X server listens on :987";
    EXPECT_EQ(refused_window("-u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:987"),
              "brimtone: no window can be opened: no X server answers at DISPLAY=:987; brimtone "
              "without --window runs in the terminal\nstatus 1\n");
}

} // namespace
} // namespace brimtone::testing
