// The picture of an effect as a reader and an XML tool meet it: the renderer's SVG parsed by
// libxml2, its axes read from their own labels, every tone segment laid against the `tones` rows;
// a whole-range sweep kept small; and the README's pictures drawn afresh and compared.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/timer_clock.h"
#include "support/command_run.h"
#include "support/tones_csv.h"

namespace brimtone {
namespace {

using testing::CommandResult;
using testing::ScratchFolder;

// Slack, in the picture's own coordinate units, for comparing a drawn position with one computed
// from the tick labels.
constexpr double kPixel = 1.0;

// "--out -" sends the picture or table to standard output, so the tests read it from the result's
// `out`. Calling this twice with only `as` changed gives two views of the same effect to compare.
CommandResult render(const std::string& effect, const std::string& values, int cycles, const std::string& as)
{
    return testing::run_command({BRIMTONE_RENDER, "--effect", effect, "--values", values, "--cycles",
                                 std::to_string(cycles), "--as", as, "--out", "-"});
}

double ms_of(TimerClocks clocks) { return static_cast<double>(clocks) * 1000.0 / kTimerHz; }

// Nodes belong to their document, so every raw xmlNode* used below is valid only while the owning
// Document is alive.
struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

// Gives an empty Document when the text is not well-formed XML, so callers check it before asking
// for the root. XML_PARSE_NONET keeps the parser from fetching anything over the network.
Document parse(const std::string& text)
{
    return Document(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "effect.svg", nullptr, XML_PARSE_NONET));
}

std::string attribute(xmlNode* node, const char* name)
{
    // xmlGetProp returns an allocated copy, which is copied into the string before being freed. A
    // missing attribute and an empty one both come back as "".
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// std::stod throws when the attribute is missing or does not start with a number, which fails the
// test instead of yielding a silent zero.
double number_attribute(xmlNode* node, const char* name) { return std::stod(attribute(node, name)); }

std::string content(xmlNode* node)
{
    xmlChar* value = xmlNodeGetContent(node);
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

bool named(xmlNode* node, const char* name)
{
    // The type check matters: libxml2 also names its character-data nodes "text", so comparing
    // names alone would count them as <text> elements.
    return node->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(node->name)) == name;
}

// Every element below `node` named `name` whose class is `of_class` (any class when empty).
void collect(xmlNode* node, const char* name, const std::string& of_class, std::vector<xmlNode*>& found)
{
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        // The class attribute is compared whole, so an element with several classes matches only
        // if the full string is given.
        if (named(child, name) && (of_class.empty() || attribute(child, "class") == of_class))
            found.push_back(child);
        // Descends into matches too, and visits each child before its descendants, so `found` is
        // in document order. The callers rely on that order to pair lines with labels and segments
        // with rows.
        collect(child, name, of_class, found);
    }
}

std::vector<xmlNode*> elements(xmlNode* node, const char* name, const std::string& of_class = {})
{
    std::vector<xmlNode*> found;
    collect(node, name, of_class, found);
    return found;
}

xmlNode* group(xmlNode* root, const std::string& of_class)
{
    std::vector<xmlNode*> groups = elements(root, "g", of_class);
    // A duplicated group is refused just like a missing one, so an axis is never read from an
    // ambiguous pick.
    return groups.size() == 1 ? groups.front() : nullptr;
}

// A straight line through two points of a scale, read from the picture's own tick labels.
struct Scale {
    double offset = 0;
    double per_unit = 0;
    double at(double value) const { return offset + value * per_unit; }
};

Scale through(double value_a, double px_a, double value_b, double px_b)
{
    // The two values must differ. For example, 0 at 50 px and 200 at 450 px give 2 px per unit and
    // offset 50, so at(100) is 250. The slope comes out negative on an axis whose pixels shrink as
    // values grow.
    const double per_unit = (px_b - px_a) / (value_b - value_a);
    return {px_a - value_a * per_unit, per_unit};
}

// The time axis: each tick line is followed by its label in milliseconds.
Scale time_scale(xmlNode* root)
{
    xmlNode* axis = group(root, "time-axis");
    // ASSERT macros return void and cannot be used in a function that returns a value, so each
    // check is an EXPECT followed by an explicit return of a zero scale.
    EXPECT_NE(axis, nullptr);
    if (axis == nullptr)
        return {};
    std::vector<xmlNode*> lines = elements(axis, "line");
    std::vector<xmlNode*> labels = elements(axis, "text");
    EXPECT_GE(lines.size(), 2u);
    if (lines.size() < 2 || labels.size() < lines.size())
        return {};
    // There may be more labels than lines, so the last line is paired with the label at its own
    // index, not with the last label. With 5 lines and 6 labels that is label 4.
    return through(std::stod(content(labels.front())), number_attribute(lines.front(), "x1"),
                   std::stod(content(labels[lines.size() - 1])), number_attribute(lines.back(), "x1"));
}

// The note a label names ("C#5 554 Hz") in semitones from C0.
double semitone_of(const std::string& label)
{
    static const std::string kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // The first digit splits note from octave: "C#5 554 Hz" gives the name "C#", std::stoi stops
    // at the space with 5, and the result is 12 * 5 + 1 = 61.
    const std::size_t digits = label.find_first_of("0123456789");
    const std::string name = label.substr(0, digits);
    for (int i = 0; i < 12; ++i)
        if (kNames[i] == name)
            return 12 * std::stoi(label.substr(digits)) + i;
    ADD_FAILURE() << "no note in " << label;
    return 0;
}

// The pitch axis, in semitones from C0 (A4, 440 Hz, is 57).
Scale pitch_scale(xmlNode* root)
{
    xmlNode* axis = group(root, "pitch-axis");
    EXPECT_NE(axis, nullptr);
    if (axis == nullptr)
        return {};
    std::vector<xmlNode*> lines = elements(axis, "line");
    std::vector<xmlNode*> labels = elements(axis, "text");
    EXPECT_GE(lines.size(), 2u);
    // Stricter than the time axis: here each line needs exactly one label, so the first and last
    // of both lists can be paired directly.
    EXPECT_EQ(labels.size(), lines.size());
    if (lines.size() < 2 || labels.size() != lines.size())
        return {};
    return through(semitone_of(content(labels.front())), number_attribute(lines.front(), "y1"),
                   semitone_of(content(labels.back())), number_attribute(lines.back(), "y1"));
}

// Same numbering as semitone_of: 440 Hz gives 57, which is 12 * 4 + 9 for A4, and 880 Hz gives 69.
double semitones(double hz) { return 57 + 12 * std::log2(hz / 440.0); }

TEST(EffectPicture, SegmentsAreTheTonesRows)
{
    struct Case {
        const char* effect;
        const char* values;
        int cycles;
    };
    // Every tone of these is wide enough to be a segment of its own; the '&' of the first must be
    // escaped in the title for the picture to parse at all.
    const Case cases[] = {
        {"R", "1000&,1010", 3},    {"N", "440.5,2.5", 2}, {"P", "600,1700,.5", 2},
        {"S", "200.4,260.6,3", 1}, {"B", "500,3000", 2},  {"W", "523.25,659.26", 1},
        {"F", "4000,3000,.5", 1},  {"G", "1000,1003", 2}, {"T", "5700,5720", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + " " + c.values);
        const CommandResult svg = render(c.effect, c.values, c.cycles, "svg");
        ASSERT_EQ(svg.status, 0) << svg.errors;
        const CommandResult csv = render(c.effect, c.values, c.cycles, "tones");
        ASSERT_EQ(csv.status, 0) << csv.errors;

        Document document = parse(svg.out);
        ASSERT_TRUE(document) << "not XML";
        xmlNode* root = xmlDocGetRootElement(document.get());
        ASSERT_TRUE(named(root, "svg"));
        // libxml2 leaves `ns` null when the root declares no namespace, so this must come before
        // the href is read.
        ASSERT_NE(root->ns, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href), "http://www.w3.org/2000/svg");
        EXPECT_EQ(elements(root, "polyline").size(), 0u);

        const Scale x = time_scale(root);
        const Scale y = pitch_scale(root);
        std::vector<testing::TonesCsvRow> sounding;
        for (const testing::TonesCsvRow& row : testing::read_tones_csv_rows(csv.out))
            if (row.tone.divisor != 0)
                sounding.push_back(row);
        const std::vector<xmlNode*> segments = elements(root, "line", "tone");
        // Fatal, because the loop indexes both lists with the same i.
        ASSERT_EQ(segments.size(), sounding.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const ScheduledTone& tone = sounding[i].tone;
            SCOPED_TRACE("row " + std::to_string(i));
            // The pitch comes from the whole-number divisor, so it is the tone the timer really
            // plays, which can differ slightly from the one asked for.
            const double hz = static_cast<double>(kTimerHz) / tone.divisor;
            EXPECT_NEAR(number_attribute(segments[i], "x1"), x.at(ms_of(tone.start)), kPixel);
            EXPECT_NEAR(number_attribute(segments[i], "x2"), x.at(ms_of(tone.start + tone.length)), kPixel);
            EXPECT_NEAR(number_attribute(segments[i], "y1"), y.at(semitones(hz)), kPixel);
            EXPECT_EQ(number_attribute(segments[i], "y2"), number_attribute(segments[i], "y1"));
            const std::vector<xmlNode*> hover = elements(segments[i], "title");
            ASSERT_EQ(hover.size(), 1u);
            // rfind with position 0 can only match at the start, so this is a prefix test: the
            // hover text must open with the row's pitch and may go on freely.
            EXPECT_EQ(content(hover.front()).rfind(sounding[i].pitch + " Hz", 0), 0u)
                << content(hover.front());
        }
    }
}

TEST(EffectPicture, WholeRangeSweepIsOneSmallLine)
{
    const CommandResult svg = render("R", "37,32767", 1, "svg");
    ASSERT_EQ(svg.status, 0) << svg.errors;
    // With 32731 tones this leaves about 30 bytes each, too little for a separate titled line per
    // tone.
    EXPECT_LT(svg.out.size(), 1000000u);
    Document document = parse(svg.out);
    ASSERT_TRUE(document);
    xmlNode* root = xmlDocGetRootElement(document.get());
    const Scale x = time_scale(root);
    const Scale y = pitch_scale(root);
    const std::vector<xmlNode*> lines = elements(root, "polyline");
    ASSERT_EQ(lines.size(), 1u);
    std::istringstream points(attribute(lines.front(), "points"));
    // Starts beyond any plausible coordinate, so an empty point list fails the checks below.
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (std::string point; points >> point;) {
        const double px = std::stod(point.substr(0, point.find(',')));
        const double py = std::stod(point.substr(point.find(',') + 1));
        left = std::min(left, px);
        right = std::max(right, px);
        top = std::min(top, py);
        bottom = std::max(bottom, py);
    }
    const std::vector<ScheduledTone> rows = testing::read_tones_csv(render("R", "37,32767", 1, "tones").out);
    // One tone for each whole hertz from 37 to 32767: 32767 - 37 + 1 = 32731.
    ASSERT_EQ(rows.size(), 32731u);
    EXPECT_NEAR(left, x.at(0), kPixel);
    EXPECT_NEAR(right, x.at(ms_of(rows.back().start + rows.back().length)), kPixel);
    // Picture y grows downwards, so the lowest pitch has the largest y.
    EXPECT_NEAR(bottom, y.at(semitones(37)), kPixel);
    // Divisors near the top are so small that neighbouring ones are far apart in pitch, so the
    // highest point is checked against divisor 36 itself, not against the requested 32767 Hz.
    EXPECT_NEAR(top, y.at(semitones(static_cast<double>(kTimerHz) / 36)), kPixel);
}

std::string read_file(const std::filesystem::path& path)
{
    // Binary mode keeps line endings untouched, so the comparison is byte for byte.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EffectPicture, ReadmePicturesAreCurrent)
{
    const std::filesystem::path source = BRIMTONE_SOURCE_DIR;
    ScratchFolder fresh("effect-pictures");
    // The script is given the renderer under test and a scratch folder, so the kept pictures are
    // not overwritten by the run.
    const CommandResult run = testing::run_command(
        {(source / "scripts/effect-pictures").string(), BRIMTONE_RENDER, fresh.path().string()});
    ASSERT_EQ(run.status, 0) << run.errors;
    // Directory order is unspecified; sets make the two listings comparable.
    std::set<std::string> drawn;
    for (const auto& entry : std::filesystem::directory_iterator(fresh.path()))
        drawn.insert(entry.path().filename().string());
    std::set<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(source / "docs/effects"))
        kept.insert(entry.path().filename().string());
    EXPECT_EQ(drawn.size(), 9u);
    // Catches both a picture missing from docs/effects and a leftover one, and stops before the
    // contents are compared.
    ASSERT_EQ(kept, drawn) << "run scripts/effect-pictures";
    // Each file is compared without stopping at the first difference, so one run names every stale
    // picture. Comparing inside EXPECT_TRUE keeps whole files out of the failure message.
    for (const std::string& name : drawn)
        EXPECT_TRUE(read_file(fresh / name) == read_file(source / "docs/effects" / name))
            << "docs/effects/" << name << " is stale: run scripts/effect-pictures";
}

} // namespace
} // namespace brimtone
