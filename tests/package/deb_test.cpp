// The Debian package as a friend would get it: made by CPack from this build tree, its control
// fields and files read back with dpkg-deb, and checked by lintian.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/version.h"
#include "support/command_run.h"

namespace brimtone::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Packs the build tree into a .deb once and examines the result with outside tools. The suite-wide
// set-up leaves either the package's path or the name of a missing tool in static members, and the
// set-up before each test turns those into a run, a failure or a skip. The tests only read the
// package, so their order does not matter. What the tools print is cut into lines by the helper
// here, which drops the newlines and gives no lines at all for empty text.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class DebPackage : public ::testing::Test {
protected:
    // One package for all the tests of a run: making it installs the whole tree again.
    static void SetUpTestSuite()
    {
        // The first tool not found ends the set-up here, before anything is made: deb_ stays empty
        // and folder_ null, and SetUp reports the reason.
        for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"})
            if (!on_path(tool)) {
                missing_ = std::string(tool) + " is not installed (dpkg-dev)";
                return;
            }
        folder_ = new ScratchFolder("deb");
        // The exit status is not looked at here. A failed run shows up as an empty deb_ in SetUp,
        // which prints this log.
        const CommandResult pack =
            run_command({BRIMTONE_CPACK, "--config", std::string(BRIMTONE_BUILD_DIR) + "/CPackConfig.cmake",
                         "-G", "DEB", "-B", folder_->path()});
        pack_log_ = pack.out + pack.errors;
        // Only the top level is searched, so files CPack stages in folders below it do not count.
        // With several packages there, the one reached last would be kept.
        for (const auto& entry : std::filesystem::directory_iterator(folder_->path()))
            if (entry.path().extension() == ".deb")
                deb_ = entry.path();
    }
    static void TearDownTestSuite()
    {
        // Also runs when the set-up stopped early; deleting a null pointer does nothing.
        delete folder_;
        folder_ = nullptr;
    }

    void SetUp() override
    {
        // Has to come before the check of deb_, which is empty for a missing tool too and would
        // turn the skip into a failure.
        if (!missing_.empty())
            GTEST_SKIP() << missing_;
        ASSERT_FALSE(deb_.empty()) << "cpack made no .deb:\n" << pack_log_;
    }

    static std::string field(const std::string& name)
    {
        // Only the newlines at the end are cut. Those inside stay, so a field of several lines
        // such as Description can still be split.
        std::string value = run_command({"dpkg-deb", "--field", deb_, name}).out;
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    // Static because GoogleTest makes a new fixture object for each test, while the package is
    // made once for all of them.
    static inline std::string missing_;
    static inline ScratchFolder* folder_ = nullptr;
    static inline std::string pack_log_;
    static inline std::string deb_;
};

TEST_F(DebPackage, ControlFieldsSayWhatItIsAndWhatItNeeds)
{
    EXPECT_EQ(field("Package"), "brimtone");
    EXPECT_EQ(field("Version"), kVersion);
    EXPECT_EQ(field("Section"), "sound");
    EXPECT_EQ(field("Priority"), "optional");
    // If dpkg prints nothing, at(0) throws, and GoogleTest reports that as a failure of this test.
    EXPECT_EQ(field("Architecture"), lines_of(run_command({"dpkg", "--print-architecture"}).out).at(0));
    // regex_match has to cover the whole field: a name, one space and a single address in angle
    // brackets, with nothing after it.
    EXPECT_TRUE(std::regex_match(field("Maintainer"), std::regex("[^<>]+ <[^@<> ]+@[^@<> ]+\\.[a-z]+>")))
        << field("Maintainer");

    // Read by dpkg-shlibdeps from what the binaries link, with the versions their symbols need.
    const std::string depends = field("Depends");
    // Where "(>= " is part of the text, the dependency must carry a minimum version; for the
    // others the name is enough.
    for (const char* library : {"libc6 (>= ", "libncursesw6", "libsdl2-2.0-0 (>= ", "libstdc++6"})
        EXPECT_THAT(depends, HasSubstr(library));

    // --window draws with its fonts; the terminal needs none.
    EXPECT_EQ(field("Recommends"), "console-setup-linux");

    const std::vector<std::string> description = lines_of(field("Description"));
    ASSERT_GE(description.size(), 3u);
    for (const char* offered : {"WAV", "BASIC", "Pascal", "C for Linux", "beep", "Arduino", "DOS .COM"})
        EXPECT_THAT(field("Description"), HasSubstr(offered)) << "the description does not offer " << offered;
    EXPECT_EQ(description[0], "try out PC-speaker sound effects in the terminal");
    for (std::size_t i = 1; i < description.size(); ++i) {
        EXPECT_THAT(description[i], StartsWith(" ")) << i;
        // The limit of 80 includes the leading space.
        EXPECT_LE(description[i].size(), 80u) << description[i];
    }
}

TEST_F(DebPackage, HoldsTheProgramsPagesAndDocumentsOwnedByRoot)
{
    std::set<std::string> files;
    for (const std::string& line : lines_of(run_command({"dpkg-deb", "--contents", deb_}).out)) {
        // "-rw-r--r-- root/root  1234 2026-01-01 12:00 ./usr/bin/brimtone"
        std::istringstream words(line);
        std::string mode, owner, size, date, time, path;
        words >> mode >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "root/root") << path;
        // The mode depends on the kind of entry: "./usr/bin/brimtone" must be -rwxr-xr-x, a manual
        // page -rw-r--r--, a directory drwxr-xr-x. A symbolic link, whose mode starts with l,
        // matches none of them.
        EXPECT_EQ(mode, mode[0] == 'd'                   ? "drwxr-xr-x"
                        : path.starts_with("./usr/bin/") ? "-rwxr-xr-x"
                                                         : "-rw-r--r--")
            << path;
        if (mode[0] != 'd')
            files.insert(path);
    }
    const std::set<std::string> expected = {
        "./usr/bin/brimtone",
        "./usr/bin/brimtone-render",
        "./usr/share/doc/brimtone/README.md",
        "./usr/share/doc/brimtone/changelog.gz",
        "./usr/share/doc/brimtone/copyright",
        "./usr/share/man/man1/brimtone-render.1.gz",
        "./usr/share/man/man1/brimtone.1.gz",
    };
    // Comparing whole sets catches a file too many as well as one that is missing.
    EXPECT_EQ(files, expected);

    ScratchFolder root("deb-root");
    // -x only unpacks the files into the folder, so it needs no root rights and installs nothing
    // on the machine.
    ASSERT_EQ(run_command({"dpkg-deb", "-x", deb_, root.path()}).status, 0);
    const std::filesystem::path usr = root / "usr";

    for (const char* name : {"brimtone", "brimtone-render"}) {
        const std::string binary = usr / "bin" / name;
        if (on_path("file")) {
            // The comma matters: for an unstripped binary, file prints ", not stripped", which
            // also contains the word.
            EXPECT_THAT(run_command({"file", "--brief", binary}).out, HasSubstr(", stripped")) << name;
        }
        // Stripping leaves a program that still runs.
        EXPECT_EQ(run_command({binary, "--version"}).out, std::string(name) + " " + kVersion + "\n");
    }

    // Best compression, no name or time stamp inside: gzip -9n.
    for (const char* compressed : {"share/man/man1/brimtone.1.gz", "share/man/man1/brimtone-render.1.gz",
                                   "share/doc/brimtone/changelog.gz"}) {
        std::ifstream in(usr / compressed, std::ios::binary);
        // A gzip header has ten fixed bytes: two of signature, the method, the flags, four of
        // time, the extra flags and the system. Zeroed first, so a file that cannot be read fails
        // at the signature.
        char header[10] = {};
        in.read(header, sizeof header);
        EXPECT_EQ(std::string(header, 2), "\x1f\x8b") << compressed;
        // Bit 3 of the flags says that the original file name follows the header.
        EXPECT_EQ(header[3] & 0x08, 0) << compressed << " keeps its file name";
        // The length is given because a plain C string would end at the first zero byte.
        EXPECT_EQ(std::string(header + 4, 4), std::string(4, '\0')) << compressed << " keeps a time stamp";
        // The extra flags hold 2 when the compressor used its slowest, strongest setting.
        EXPECT_EQ(header[8], 2) << compressed << " is not compressed at the best level";
    }

    // The manual page sends the reader to the documents where the package put them.
    EXPECT_THAT(run_command({"gzip", "-dc", usr / "share/man/man1/brimtone.1.gz"}).out,
                HasSubstr(".IR /usr/share/doc/brimtone/ ."));

    const std::string changelog = run_command({"gzip", "-dc", usr / "share/doc/brimtone/changelog.gz"}).out;
    EXPECT_THAT(changelog, StartsWith(std::string("brimtone (") + kVersion + ") "));
    std::ifstream copyright(usr / "share/doc/brimtone/copyright");
    std::string first_line;
    std::getline(copyright, first_line);
    EXPECT_EQ(first_line, "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
}

TEST_F(DebPackage, LintianReportsNoErrors)
{
    if (!on_path("lintian"))
        GTEST_SKIP() << "lintian is not installed";
    std::vector<std::string> command = {"lintian", "--fail-on", "error", "--display-level", ">=warning"};
    // lintian objects to running as root unless told that it may, as when the tests run in a
    // container.
    if (geteuid() == 0)
        command.push_back("--allow-root");
    command.push_back(deb_);
    const CommandResult lint = run_command(command);
    EXPECT_EQ(lint.status, 0) << lint.out << lint.errors;
    // Looks for error lines as well as at the exit status, so an error that is only printed still
    // fails the test.
    for (const std::string& line : lines_of(lint.out)) {
        EXPECT_THAT(line, ::testing::Not(StartsWith("E: "))) << line;
        // Warnings do not fail the package, but the log should show them.
        std::cout << line << '\n';
    }
}

} // namespace
} // namespace brimtone::testing
