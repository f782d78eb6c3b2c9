// The web page as a user meets it: the web build in Debian's chromium, keys typed through the
// DevTools protocol, the screen read back cell by cell through the page's screen view and compared
// with the same screens run headless, and from the canvas's pixels against the font; the pause
// key; the ends of a run and the page's offer of another.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/cp437.h"
#include "effects/registry.h"
#include "platform/text_mode/text_mode_picture.h"
#include "platform/window/console_font_files.h"
#include "shell/shell.h"
#include "shell/tried.h"
#include "support/browser_page.h"
#include "support/headless.h"
#include "support/program_screens.h"
#include "support/pty_terminal.h"

namespace brimtone::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kHitAnyKey = "Hit any key to return to system";

// A screen as the page's view gives it: rows of text, and per row the colours of its cells.
struct ShownScreen {
    std::vector<std::string> rows;
    std::vector<std::string> colours;

    friend bool operator==(const ShownScreen&, const ShownScreen&) = default;
};

std::string dump(const ShownScreen& screen)
{
    std::string out = "\n";
    for (std::size_t row = 0; row < screen.rows.size(); ++row)
        out += std::to_string(row + 1) + "|" + screen.rows[row] + "|\n";
    return out;
}

ShownScreen shown(const Screen& screen)
{
    ShownScreen out;
    const char* hex = "0123456789abcdef";
    for (int row = 1; row <= kScreenRows; ++row) {
        std::string text;
        std::string colours;
        for (int column = 1; column <= kScreenColumns; ++column) {
            const Cell& cell = screen.cell(row, column);
            append_utf8(text, cp437_to_unicode(cell.code));
            colours += hex[cell.foreground & 15];
            colours += hex[cell.background & 7];
        }
        out.rows.push_back(text);
        out.colours.push_back(colours);
    }
    return out;
}

// The menu as the headless run draws it, after the title screen and its answer (whose colours the
// menu's screen keeps in monochrome): the loop drawn once more after a key that names no screen,
// until the script has no key left.
ShownScreen headless_menu(std::string_view colour_answer)
{
    Headless headless;
    headless.keys.add_text(Text(colour_answer), kTimerHz * 2);
    headless.keys.add_text("?", kTimerHz * 3);
    TitleScreen(headless.console);
    try {
        TriedEffects tried;
        MainMenu(headless.console, tried);
    } catch (const ScriptExhausted&) {
    }
    return shown(headless.session.screen());
}

// An effect's screen once its values are in, as the play loop starts.
ShownScreen headless_effect(const EffectEntry& effect, std::string_view colour_answer,
                            std::string_view answers)
{
    Headless headless;
    headless.keys.add_text(Text(colour_answer), kTimerHz * 2);
    headless.keys.add_text(Text(answers), kTimerHz * 3);
    TitleScreen(headless.console);
    effect.enter(headless.console);
    return shown(headless.session.screen());
}

// A cell as the page's screen view gives it.
struct ViewCell {
    char32_t character = U' ';
    int foreground = 0;
    int background = 0;
    bool blink = false;
};

// The colour that stands at each pixel of the 720x400 picture: the glyph the font data has for
// each cell's character, in the cell's colours of the VGA palette. The ninth column repeats the
// eighth for the box-drawing codes only.
std::vector<std::uint32_t> font_picture(const std::vector<ViewCell>& cells, const TextModeFont& font)
{
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(kPictureWidth * kPictureHeight));
    for (int row = 0; row < kScreenRows; ++row)
        for (int column = 0; column < kScreenColumns; ++column) {
            const ViewCell& cell = cells[static_cast<std::size_t>(row * kScreenColumns + column)];
            const std::uint8_t code = cp437_from_unicode(cell.character).value_or(0);
            for (int line = 0; line < kCellHeight; ++line) {
                const unsigned bits = font[code][static_cast<std::size_t>(line)];
                for (int x = 0; x < kCellWidth; ++x) {
                    const bool ink =
                        x < 8 ? (bits & (0x80u >> x)) != 0 : code >= 0xC0 && code <= 0xDF && (bits & 1u);
                    picture[static_cast<std::size_t>((row * kCellHeight + line) * kPictureWidth +
                                                     column * kCellWidth + x)] =
                        kVgaPalette[static_cast<std::size_t>(ink ? cell.foreground : cell.background)];
                }
            }
        }
    return picture;
}

int channel_distance(std::uint32_t a, std::uint32_t b)
{
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(
            most, std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)));
    return most;
}

std::string hex_colour(std::uint32_t rgb)
{
    char text[8];
    std::snprintf(text, sizeof text, "%06X", rgb);
    return text;
}

// The canvas read back cell by cell against `picture`, in the border of colour `border`: the
// picture's columns are whole canvas pixels, its lines stretched to 4:3 and filtered, so each line
// is read where the canvas shows its middle. A pixel amid its like must have its colour; one beside
// others must be nearer its own colour than any of theirs. One line per cell that differs.
std::string canvas_mismatches(const CanvasPixels& canvas, const std::vector<std::uint32_t>& picture,
                              std::uint32_t border)
{
    const int scale = canvas.width / (kPictureWidth + 2 * kBorderPixels);
    const int shown_height = picture_height(scale, PixelAspect::four_by_three);
    if (scale < 1 || canvas.width != scale * (kPictureWidth + 2 * kBorderPixels) ||
        canvas.height != shown_height + 2 * kBorderPixels * scale)
        return "the canvas is " + std::to_string(canvas.width) + "x" + std::to_string(canvas.height) +
               ", not the 4:3 picture in its border at a whole factor";
    std::string faults;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{canvas.width - 1, canvas.height - 1},
                               std::pair{kBorderPixels * scale / 2, canvas.height / 2},
                               std::pair{canvas.width / 2, canvas.height - 1 - kBorderPixels * scale / 2}})
        if (canvas.at(x, y) != border)
            faults += "the border at " + std::to_string(x) + "," + std::to_string(y) + " is " +
                      hex_colour(canvas.at(x, y)) + ", not " + hex_colour(border) + "\n";
    const auto wanted = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= kPictureWidth || y >= kPictureHeight)
            return border;
        return picture[static_cast<std::size_t>(y * kPictureWidth + x)];
    };
    int faulty_cells = 0;
    for (int row = 0; row < kScreenRows; ++row)
        for (int column = 0; column < kScreenColumns; ++column) {
            int differing = 0;
            std::string first;
            for (int line = 0; line < kCellHeight; ++line)
                for (int dot = 0; dot < kCellWidth; ++dot) {
                    const int x = column * kCellWidth + dot;
                    const int y = row * kCellHeight + line;
                    const std::uint32_t colour = wanted(x, y);
                    const std::uint32_t seen =
                        canvas.at((kBorderPixels + x) * scale + scale / 2,
                                  kBorderPixels * scale + (2 * y + 1) * shown_height / (2 * kPictureHeight));
                    bool amid_its_like = true;
                    bool right = true;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const std::uint32_t other = wanted(x + dx, y + dy);
                            if (other == colour)
                                continue;
                            amid_its_like = false;
                            right = right && channel_distance(seen, colour) < channel_distance(seen, other);
                        }
                    if (amid_its_like)
                        right = channel_distance(seen, colour) <= 6;
                    if (!right && differing++ == 0)
                        first = " (first at " + std::to_string(dot) + "," + std::to_string(line) + ": " +
                                hex_colour(seen) + " for " + hex_colour(colour) + ")";
                }
            if (differing > 0 && ++faulty_cells <= 10)
                faults += "row " + std::to_string(row + 1) + " column " + std::to_string(column + 1) + ": " +
                          std::to_string(differing) + " of 144 pixels differ" + first + "\n";
        }
    if (faulty_cells > 10)
        faults += "and " + std::to_string(faulty_cells - 10) + " cells more\n";
    return faults;
}

class PageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page.emplace(address());
        if (page->failure())
            GTEST_SKIP() << *page->failure();
        ASSERT_TRUE(page->wait_until([&] { return !page->rows().empty(); }, 20s))
            << "the page shows no screen";
    }

    ShownScreen screen() { return {page->rows(), page->colours()}; }

    bool wait_for_screen(const ShownScreen& expected)
    {
        return page->wait_until([&] { return screen() == expected; });
    }

    std::string row(int number)
    {
        const std::vector<std::string> rows = page->rows();
        if (rows.size() < static_cast<std::size_t>(number))
            return {};
        return trimmed(rows[static_cast<std::size_t>(number - 1)]);
    }

    bool ended() { return page->evaluate("brimtone.ended()") == true; }

    // The screen on the canvas against the font data and the screen view: what differs, if anything.
    std::string canvas_against_the_font()
    {
        TextModeFont font{};
        try {
            font = load_text_mode_font();
        } catch (const FontError& error) {
            return error.what();
        }
        const std::string read_view = R"(JSON.stringify({
            cells: Array.from({length: 25 * 80}, (_, at) => {
                const cell = brimtone.cell(Math.floor(at / 80) + 1, at % 80 + 1);
                return [cell.character.codePointAt(0), cell.foreground, cell.background, cell.blink];
            }),
            cursor: brimtone.cursor().shape, border: brimtone.border()}))";
        // The view and the canvas as they stood at one moment: the view read before and after.
        nlohmann::json view;
        CanvasPixels pixels;
        for (int tries = 0;; ++tries) {
            const nlohmann::json before = page->evaluate(read_view);
            pixels = page->canvas("screen");
            if (page->evaluate(read_view) == before) {
                view = nlohmann::json::parse(before.get<std::string>());
                break;
            }
            if (tries == 10)
                return "the screen never held still while the canvas was read";
            std::this_thread::sleep_for(100ms);
        }
        std::vector<ViewCell> cells;
        for (const nlohmann::json& cell : view["cells"]) {
            cells.push_back(
                {cell[0].get<char32_t>(), cell[1].get<int>(), cell[2].get<int>(), cell[3].get<bool>()});
            // Its phase is the page's own.
            if (cells.back().blink)
                return "a cell blinks: the test reads only screens without";
            if (!cp437_from_unicode(cells.back().character))
                return "the view shows a character outside the code page: " + cell.dump();
        }
        if (view["cursor"] != "hidden")
            return "the cursor shows: the test reads only screens without";
        return canvas_mismatches(pixels, font_picture(cells, font),
                                 kVgaPalette[view["border"].get<std::size_t>() & 15]);
    }

    // The run has ended and the page offers another: Enter takes it, and the title comes again.
    void expect_restart_offered_and_taken()
    {
        ASSERT_TRUE(page->wait_until([&] { return ended(); })) << "no offer of another run" << dump(screen());
        EXPECT_NE(page->evaluate("getComputedStyle(document.getElementById('ended')).display"), "none");
        page->type("{Enter}");
        ASSERT_TRUE(page->wait_for_text(kQuestion)) << "the run did not start again" << dump(screen());
        EXPECT_FALSE(ended());
    }

    // Where the page is opened: the page itself, or a link into it.
    virtual std::string address() const { return "index.html"; }

    std::optional<BrowserPage> page;
};

TEST_F(PageTest, LoadsWithoutAnErrorAndShowsTheTitleAndTheMenu)
{
    EXPECT_EQ(row(12), std::string(26, ' ') + std::string(kQuestion));
    // The banner scrolls round: somewhere in it, maybe across its ends, stands the whole name.
    const std::string banner = page->rows().at(2);
    EXPECT_NE((banner + banner).find("Quenbrooke Software"), std::string::npos) << dump(screen());
    page->type("n");
    ASSERT_TRUE(page->wait_for_text(kMenuLastChoice));
    EXPECT_TRUE(wait_for_screen(headless_menu("n"))) << dump(screen()) << dump(headless_menu("n"));
    EXPECT_EQ(canvas_against_the_font(), "");
    EXPECT_EQ(page->errors(), std::vector<std::string>{});
}

// Each effect screen, answered by typing, shows what the same screen shows headless, colours and
// all; a key ends it and the menu comes back.
TEST_F(PageTest, EveryEffectScreenIsTheHeadlessOne)
{
    struct Answered {
        char letter;
        std::string_view answers;
        // The link of what plays: the values as Val read them.
        std::string_view link;
    };
    constexpr Answered kAnswers[] = {
        {'R', "37\r39\r", "#R=37,39"},
        {'F', "4000\r100\r.03\r", "#F=4000,100,.03"},
        {'P', "600\r1600\r.5\r", "#P=600,1600,.5"},
        {'S', "200\r300\r1\r", "#S=200,300,1"},
        {'B', "500\r3000\r", "#B=500,3000"},
        {'G', "37\r60\r", "#G=37,60"},
        {'T', "5700\r15000\r", "#T=5700,15000"},
        {'W', "523.25\r659.26\r", "#W=523.25,659.26"},
    };
    page->type("y");
    ASSERT_TRUE(page->wait_for_text(kMenuLastChoice));
    const ShownScreen menu = headless_menu("y");
    ASSERT_TRUE(wait_for_screen(menu)) << dump(screen());
    EXPECT_EQ(canvas_against_the_font(), "") << "the menu in colour";
    for (const Answered& answered : kAnswers) {
        const EffectEntry* effect = find_effect(answered.letter);
        ASSERT_NE(effect, nullptr);
        page->type(std::string(1, static_cast<char>(answered.letter + 'a' - 'A')));
        page->type(answered.answers);
        const ShownScreen expected = headless_effect(*effect, "y", answered.answers);
        EXPECT_TRUE(wait_for_screen(expected)) << effect->title << dump(screen()) << dump(expected);
        // One effect screen's pixels beside the menu's, once its entry is over: each read takes a
        // third of a second.
        if (&answered == &kAnswers[0]) {
            EXPECT_TRUE(
                page->wait_until([&] { return page->evaluate("brimtone.cursor().shape") == "hidden"; }));
            EXPECT_EQ(canvas_against_the_font(), "") << effect->title;
        }
        EXPECT_TRUE(page->evaluate("brimtone.link()").get<std::string>().ends_with(answered.link))
            << page->evaluate("brimtone.link()");
        // The key ends the effect once its cycle is over; Shift, which gives no key, cuts short the
        // pauses between cycles.
        page->type("x");
        EXPECT_TRUE(page->wait_until(
            [&] {
                page->type("{Shift}");
                return screen() == menu;
            },
            30s))
            << effect->title << dump(screen());
    }
    EXPECT_EQ(page->errors(), std::vector<std::string>{});
}

// The plain tone's screen reads its values with Val, asks a malformed line again, and takes the
// editing keys.
TEST_F(PageTest, EntryTakesValAndAsksAgainAfterRedoFromStart)
{
    const std::string prompt = std::string(14, ' ') + "Frequency Range [37-32767]? ";
    page->type("n");
    ASSERT_TRUE(page->wait_for_text(kMenuLastChoice));
    page->type("n");
    ASSERT_TRUE(page->wait_until([&] { return row(10) == prompt.substr(0, prompt.size() - 1); }));
    page->type("1,2{Enter}");
    ASSERT_TRUE(page->wait_until([&] { return row(12) == "Redo from start"; })) << dump(screen());
    EXPECT_EQ(row(10), prompt + "1,2");
    // Esc wipes the line; Val reads as far as the number goes, here a hex constant.
    page->type("999{Esc}&H1B8xyz{Enter}");
    ASSERT_TRUE(page->wait_for_text("Duration [to sustain sound]?")) << dump(screen());
    page->type("2{Enter}");
    ASSERT_TRUE(page->wait_for_text("Press 'Q' to return to Main Menu.")) << dump(screen());
    const std::vector<std::vector<long long>> changes =
        page->evaluate("brimtone.changes().filter((change) => change[1] !== 0)")
            .get<std::vector<std::vector<long long>>>();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back()[1], kTimerHz / 440) << "&H1B8 is 440";
    page->type("q");
    ASSERT_TRUE(page->wait_for_text(kMenuLastChoice));
}

// A refused duration stops the run with its report; a key after the prompt to hit one ends the
// run, and the page offers another.
TEST_F(PageTest, ErrorStopReportsWaitsForAKeyAndTheRunCanStartAgain)
{
    page->type("n");
    ASSERT_TRUE(page->wait_for_text(kMenuLastChoice));
    page->type("n440{Enter}-5{Enter}");
    ASSERT_TRUE(page->wait_for_text(kHitAnyKey)) << dump(screen());
    const std::regex report("Illegal function call in module BRIMTONE at address [0-9A-F]{4}:[0-9A-F]{4}");
    EXPECT_TRUE(std::regex_match(row(14), report)) << dump(screen());
    // Keys typed at once after the prompt are thrown away, as the terminal's are.
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(ended());
    page->type("x");
    expect_restart_offered_and_taken();
}

TEST_F(PageTest, CtrlBreakAtAPromptBreaksAndEndsTheRun)
{
    page->type("n");
    ASSERT_TRUE(page->wait_for_text(kMenuLastChoice));
    page->type("n12{^Break}");
    ASSERT_TRUE(page->wait_for_text(kHitAnyKey)) << dump(screen());
    EXPECT_EQ(row(10), std::string(14, ' ') + "Frequency Range [37-32767]? 12*Break*");
    std::this_thread::sleep_for(700ms);
    page->type("x");
    expect_restart_offered_and_taken();
}

TEST_F(PageTest, QuitShowsTheClosingScreenAndTheRunCanStartAgain)
{
    page->type("n");
    ASSERT_TRUE(page->wait_for_text(kMenuLastChoice));
    page->type("q");
    ASSERT_TRUE(page->wait_until([&] { return ended(); })) << dump(screen());
    EXPECT_EQ(row(25), "") << "the closing screen stays";
    EXPECT_EQ(page->rows().at(0).find(kMenuLastChoice), std::string::npos) << dump(screen());
    expect_restart_offered_and_taken();
    EXPECT_EQ(page->errors(), std::vector<std::string>{});
}

// Shift alone is a key to the pause between the warble's cycles: it goes down, and the next cycle
// starts at once instead of after two seconds.
TEST_F(PageTest, ShiftAloneEndsTheWarblePause)
{
    page->type("n");
    ASSERT_TRUE(page->wait_for_text(kMenuLastChoice));
    page->type("w523.25{Enter}659.26{Enter}");
    // The cycle's sixty notes, then its closing silence, which the pause follows.
    const auto last_change = [&] {
        return page->evaluate("brimtone.changes().slice(-1)[0] || [0, -1]").get<std::vector<long long>>();
    };
    ASSERT_TRUE(
        page->wait_until([&] { return page->evaluate("brimtone.changes().length").get<int>() >= 120; }));
    ASSERT_TRUE(page->wait_until([&] { return last_change()[1] == 0; }));
    const long long pause_from = last_change()[0];
    std::this_thread::sleep_for(300ms);
    page->type("{Shift}");
    ASSERT_TRUE(page->wait_until([&] { return last_change()[0] > pause_from; }, 3s));
    const long long next_from = page->evaluate("brimtone.changes().find((change) => change[0] > " +
                                               std::to_string(pause_from) + ")[0]")
                                    .get<long long>();
    EXPECT_LT(next_from - pause_from, kTimerHz * 3 / 2) << "the pause ran its two seconds";
    // The shift ended the pause, not the effect: it plays on until a key that gives a character.
    EXPECT_NE(row(6).find("First  Range [37+]? 523.25"), std::string::npos) << dump(screen());
}

// The PC's pause keys, Pause and Ctrl+NumLock, hold the program at its next key wait of line entry
// or its next tone, tones already queued playing out, until a key other than a shift or lock key;
// that key is thrown away, and one typed before the pause key is kept.
TEST_F(PageTest, ThePauseKeysHoldEntryAndAnEffectUntilAKeyThatIsThrownAway)
{
    page->type("n");
    ASSERT_TRUE(page->wait_for_text(kMenuLastChoice));
    page->type("n");
    const std::string frequency = std::string(14, ' ') + "Frequency Range [37-32767]? ";
    const std::string duration = std::string(14, ' ') + "Duration [to sustain sound]? ";
    ASSERT_TRUE(page->wait_for_text(trimmed(frequency)));
    struct Entry {
        const char* pause_key;
        int row;
        const std::string& prompt;
        // Typed before the pause key, and after the key that ends the pause.
        const char* before;
        const char* after;
    };
    for (const Entry& entry :
         {Entry{"{Pause}", 10, frequency, "4", "40"}, Entry{"{^NumLock}", 12, duration, ".", "5"}}) {
        SCOPED_TRACE(entry.pause_key);
        ASSERT_TRUE(page->wait_until([&] { return row(entry.row) == trimmed(entry.prompt); }))
            << dump(screen());
        page->type(std::string(entry.before) + entry.pause_key);
        std::this_thread::sleep_for(150ms);
        page->type("{Shift}");
        std::this_thread::sleep_for(150ms);
        page->type("9");
        std::this_thread::sleep_for(150ms);
        page->type(entry.after);
        EXPECT_TRUE(page->wait_until([&] {
            return row(entry.row) == entry.prompt + entry.before + entry.after;
        })) << dump(screen());
        page->type("{Enter}");
    }
    ASSERT_TRUE(page->wait_for_text("Press 'Q' to return to Main Menu.")) << dump(screen());
    page->type("q");
    ASSERT_TRUE(page->wait_for_text(kMenuLastChoice));

    page->type("r1000{Enter}1010{Enter}");
    const auto last_change = [&] {
        return page->evaluate("brimtone.changes().slice(-1)[0] || [0, -1]").get<std::vector<long long>>();
    };
    const auto rising_shown = [&] { return row(14).find("Ending Range [32767]? 1010") != std::string::npos; };
    for (const char* pause_key : {"{^NumLock}", "{Pause}"}) {
        SCOPED_TRACE(pause_key);
        std::this_thread::sleep_for(400ms);
        page->type(pause_key);
        // The tones already queued play out; then nothing more is scheduled, a shift or a second
        // pause key notwithstanding.
        const auto held_still = [&](std::chrono::milliseconds span) {
            const std::vector<long long> before = last_change();
            std::this_thread::sleep_for(span);
            return last_change() == before;
        };
        EXPECT_TRUE(page->wait_until([&] { return held_still(400ms); }, 3s)) << "the effect went on";
        const std::vector<long long> held = last_change();
        page->type(std::string("{Shift}") + pause_key);
        EXPECT_TRUE(held_still(700ms)) << "a shift or a second pause key ended the pause";
        page->type("x");
        EXPECT_TRUE(page->wait_until([&] { return last_change() != held; }, 2s)) << "the pause did not end";
        // The key was the pause's: the effect plays on, cycle after cycle.
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(rising_shown()) << dump(screen());
    }
    page->type("x");
    EXPECT_TRUE(page->wait_for_text(kMenuLastChoice)) << dump(screen());
    EXPECT_EQ(page->errors(), std::vector<std::string>{});
}

} // namespace
} // namespace brimtone::testing

namespace brimtone::testing {
namespace {

class LinkTest : public PageTest {
protected:
    std::string address() const override { return "index.html#R=1000,1010"; }
};

// The link answers the colour question, opens the Rising screen and types the values, and shows
// itself as the link of what plays.
TEST_F(LinkTest, OpensItsEffectAndShowsItself)
{
    const ShownScreen expected = headless_effect(*find_effect('R'), "y", "1000\r1010\r");
    EXPECT_TRUE(wait_for_screen(expected)) << dump(screen()) << dump(expected);
    const auto link = [&] { return page->evaluate("brimtone.link()"); };
    ASSERT_TRUE(page->wait_until([&] { return link().is_string(); }));
    EXPECT_TRUE(link().get<std::string>().ends_with("/index.html#R=1000,1010")) << link();
    // Leaving the effect leaves nothing playing.
    page->type("x");
    EXPECT_TRUE(page->wait_until([&] { return link().is_null(); }));
    EXPECT_EQ(page->errors(), std::vector<std::string>{});
}

class RefusedLinkTest : public PageTest {
protected:
    std::string address() const override { return "index.html#R=1000"; }
};

TEST_F(RefusedLinkTest, SaysWhyAndTheTitleWaitsForItsAnswer)
{
    EXPECT_EQ(page->evaluate("brimtone.linkNote()"),
              "The link was not followed: the Rising effect takes 2 values, and the link gives 1.");
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(screen().rows.at(11).find(kQuestion), std::string::npos) << dump(screen());
}

} // namespace
} // namespace brimtone::testing
