// A tool's output never costs the user a file: what stood at the target survives every failure and
// interruption, nothing but the output's own temporary file is ever removed, and a lost write is
// an error.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files/output_file.h"

namespace brimtone {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A file that cannot be opened reads as empty, so a comparison with some text also proves that the
// file is there.
std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/brimtone-output-XXXXXX";
        // mkdtemp() writes the name it chose over the X's, which is why the pattern is an array
        // and not a pointer to a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path make(const std::string& name, const std::string& text)
    {
        // The stream is a temporary, closed at the end of this statement, so the text is in the
        // file before the path is returned.
        std::ofstream(folder_ / name, std::ios::binary) << text;
        return folder_ / name;
    }
    // Everything in the folder, so that a temporary file left behind shows.
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        // A directory is read in no particular order, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
};

TEST_F(OutputFileTest, ACommittedFileReplacesTheTargetKeepingItsMode)
{
    fs::path target = make("keep.wav", "important");
    // A mode that a new file would hardly get by itself: 0600 is usual for temporary files and
    // 0644 for ordinary ones. Finding 0640 afterwards shows that it was taken over from the
    // target.
    chmod(target.c_str(), 0640);
    std::string error;
    auto out = OutputFile::open(target, error);
    ASSERT_NE(out, nullptr) << error;
    ASSERT_TRUE(out->write(std::string_view("new sound"), error));
    EXPECT_EQ(contents(target), "important") << "the target changes only at the commit";
    ASSERT_TRUE(out->commit(error)) << error;
    EXPECT_EQ(contents(target), "new sound");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // `out` is still alive here, so it is the commit, not the destructor, that must have left no
    // temporary file.
    EXPECT_EQ(listing(), std::vector<std::string>{"keep.wav"});
}

TEST_F(OutputFileTest, AnOutputDroppedBeforeItsCommitLeavesTheTargetAsItWas)
{
    fs::path target = make("keep.wav", "important");
    fs::path fresh = folder_ / "fresh.wav";
    std::string error;
    // Each pass drops its output at the closing brace without a commit, once over a file that
    // exists and once for a name that does not, which must not even leave an empty file.
    for (const fs::path& path : {target, fresh}) {
        auto out = OutputFile::open(path, error);
        ASSERT_NE(out, nullptr) << error;
        ASSERT_TRUE(out->write(std::string_view("partial"), error));
    }
    EXPECT_EQ(contents(target), "important");
    EXPECT_EQ(listing(), std::vector<std::string>{"keep.wav"}) << "no temporary file and no new file left";
}

TEST_F(OutputFileTest, ThroughASymbolicLinkTheFileItNamesIsReplacedAndTheLinkKept)
{
    fs::path target = make("real.wav", "old");
    fs::create_symlink(target, folder_ / "link.wav");
    std::string error;
    auto out = OutputFile::open(folder_ / "link.wav", error);
    ASSERT_NE(out, nullptr) << error;
    ASSERT_TRUE(out->write(std::string_view("new"), error));
    ASSERT_TRUE(out->commit(error)) << error;
    // Putting the new file in the link's own place would turn the link into a regular file.
    // Reading through the link could not tell the difference, so the link and its target are
    // checked apart.
    EXPECT_TRUE(fs::is_symlink(folder_ / "link.wav"));
    EXPECT_EQ(contents(target), "new");
}

TEST_F(OutputFileTest, ADanglingLinkMakesTheFileItNamesAndStaysALink)
{
    fs::create_directory(folder_ / "sub");
    struct Case {
        const char* link;
        fs::path points_to;
        fs::path made;
    };
    const Case cases[] = {
        {"relative.wav", "target.wav", folder_ / "target.wav"},
        {"absolute.wav", folder_ / "sub" / "absolute-target.wav", folder_ / "sub" / "absolute-target.wav"},
        // Resolved from the folder of the link that holds it, link after link.
        {"chained.wav", "sub/next.wav", folder_ / "sub" / "last.wav"},
    };
    // The second step of the chain: chained.wav leads to sub/next.wav, whose "last.wav" counts
    // from sub. The file must appear as sub/last.wav, not as last.wav beside chained.wav.
    fs::create_symlink("last.wav", folder_ / "sub" / "next.wav");
    for (const Case& c : cases) {
        fs::create_symlink(c.points_to, folder_ / c.link);
        std::string error;
        auto out = OutputFile::open(folder_ / c.link, error);
        ASSERT_NE(out, nullptr) << c.link << ": " << error;
        ASSERT_TRUE(out->write(std::string_view("sound"), error));
        ASSERT_TRUE(out->commit(error)) << c.link << ": " << error;
        EXPECT_TRUE(fs::is_symlink(folder_ / c.link)) << c.link;
        EXPECT_EQ(contents(c.made), "sound") << c.link;
        // symlink_status() does not follow links, so this holds only if a real file was made at
        // the end of the chain.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.made))) << c.link;
    }
    // The listing does not go into subfolders; what was made in `sub` is checked by its contents
    // above.
    EXPECT_EQ(listing(),
              (std::vector<std::string>{"absolute.wav", "chained.wav", "relative.wav", "sub", "target.wav"}));
}

TEST_F(OutputFileTest, ALinkLoopIsAnErrorAndTheLinksStay)
{
    // A link may be made before its target exists, so one can name itself and two can name each
    // other. Opening a.wav covers b.wav too, as both are in the same loop.
    fs::create_symlink("self.wav", folder_ / "self.wav");
    fs::create_symlink("b.wav", folder_ / "a.wav");
    fs::create_symlink("a.wav", folder_ / "b.wav");
    for (const char* name : {"self.wav", "a.wav"}) {
        std::string error;
        EXPECT_EQ(OutputFile::open(folder_ / name, error), nullptr) << name;
        // The system's own text for ELOOP, so the caller learns the cause and not just that the
        // open failed.
        EXPECT_THAT(error, HasSubstr("Too many levels of symbolic links")) << name;
    }
    for (const char* name : {"self.wav", "a.wav", "b.wav"})
        EXPECT_TRUE(fs::is_symlink(folder_ / name)) << name;
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.wav", "b.wav", "self.wav"}));
}

// A link to a descriptor's entry in /proc, as /dev/stdout is.
TEST_F(OutputFileTest, AnOpenFileNamedInProcIsWrittenInPlaceAndItsLinkNeverReplaced)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const fs::path open_pipe = folder_ / "open";
    // The kernel takes such an entry straight to the open pipe. Its link text is no path that
    // exists in the file system, so following the text by hand would lead nowhere.
    fs::create_symlink("/proc/self/fd/" + std::to_string(pipe_ends[1]), open_pipe);
    std::string error;
    {
        auto out = OutputFile::open(open_pipe, error);
        ASSERT_NE(out, nullptr) << error;
        ASSERT_TRUE(out->write(std::string_view("tones"), error));
        // A pipe has nothing to put in place, yet the commit must still succeed, so that callers
        // need not tell the kinds of target apart.
        ASSERT_TRUE(out->commit(error)) << error;
    }
    close(pipe_ends[1]);
    char buffer[16] = {};
    // The five bytes of "tones" have waited in the pipe's buffer, which is why the write could
    // finish before anyone read.
    EXPECT_EQ(read(pipe_ends[0], buffer, sizeof buffer), 5);
    close(pipe_ends[0]);

    // The descriptor is closed now, so the entry is gone.
    const fs::path closed = folder_ / "closed";
    fs::create_symlink("/proc/self/fd/" + std::to_string(pipe_ends[1]), closed);
    EXPECT_EQ(OutputFile::open(closed, error), nullptr);
    // The message names the path that the caller gave, not the entry in /proc that it leads to.
    EXPECT_THAT(error, HasSubstr("cannot write " + closed.string() + ": No such file or directory"));
    EXPECT_EQ(OutputFile::open("/proc/self/fd/" + std::to_string(pipe_ends[1]), error), nullptr);
    for (const fs::path& link : {open_pipe, closed})
        EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(listing(), (std::vector<std::string>{"closed", "open"}));
}

TEST_F(OutputFileTest, AFifoIsWrittenDirectlyAndNeverRemoved)
{
    fs::path fifo = folder_ / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader comes first, because opening a FIFO for writing waits for one. With O_NONBLOCK
    // its own open does not wait for a writer in turn.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string error;
    {
        auto out = OutputFile::open(fifo, error);
        ASSERT_NE(out, nullptr) << error;
        // An empty path means that there is no temporary file, and so nothing to rename at a
        // commit or to remove when the output is dropped.
        EXPECT_TRUE(out->temporary_path().empty());
        ASSERT_TRUE(out->write(std::string_view("tones"), error));
    }
    char buffer[16] = {};
    EXPECT_EQ(read(reader, buffer, sizeof buffer), 5);
    close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo)) << "dropped without a commit, and still there";
}

TEST_F(OutputFileTest, WhatCannotBeWrittenIsAnErrorAndNothingIsRemoved)
{
    std::string error;
    // A full device: the write fails, the node stays.
    {
        // The device opens like any other but fails every write with "no space left", so the error
        // has to come from the write.
        auto out = OutputFile::open("/dev/full", error);
        ASSERT_NE(out, nullptr) << error;
        EXPECT_FALSE(out->write(std::string_view("x"), error));
        EXPECT_THAT(error, HasSubstr("cannot write /dev/full"));
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    // A file of a folder where no file can be made beside it.
    EXPECT_EQ(OutputFile::open("/proc/version", error), nullptr);
    EXPECT_THAT(error, HasSubstr("cannot write /proc/version"));
    EXPECT_TRUE(fs::exists("/proc/version"));
    // A folder.
    EXPECT_EQ(OutputFile::open(folder_.string(), error), nullptr);
    EXPECT_TRUE(fs::is_directory(folder_));
}

// Runs `body` in a child process and returns its wait status.
template <typename Body> int in_child(Body body)
{
    pid_t child = fork();
    if (child == 0) {
        body();
        // _exit() skips the exit handlers and destructors of the copied test program, so the child
        // neither prints the parent's buffered output again nor takes down the folder the parent
        // still uses.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST_F(OutputFileTest, ATerminatingSignalRemovesTheTemporaryFileAndLeavesTheTarget)
{
    fs::path target = make("keep.wav", "important");
    // Those that end a process by default, a crash's among them; each as the kernel would send it.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGXCPU,
                              SIGSEGV, SIGABRT, SIGRTMIN + 1}) {
        // The handlers are installed in the child only, so each signal starts from a fresh process
        // and the test program keeps its own handling. Exit codes 1 (no output to interrupt) and 2
        // (the signal was survived) both fail the WIFSIGNALED check below.
        int status = in_child([&] {
            // No core file of the child in the test's folder.
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            remove_temporary_output_on_signals();
            std::string error;
            auto out = OutputFile::open(target, error);
            if (out == nullptr || !out->write(std::string_view("partial"), error))
                _exit(1);
            raise(signal_number);
            _exit(2);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal_number;
        // The child must still die of the signal itself. A handler that cleaned up and then exited
        // would hide from the parent what ended it.
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(contents(target), "important");
        EXPECT_EQ(listing(), std::vector<std::string>{"keep.wav"}) << "signal " << signal_number;
    }
}

TEST_F(OutputFileTest, StandardOutputOnAFullDeviceIsAnError)
{
    // Run in a child because dup2() replaces standard output for the whole process, and the test
    // program needs its own for its report.
    int status = in_child([] {
        int full = ::open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
        std::string error;
        auto out = OutputFile::open("-", error);
        if (out == nullptr)
            _exit(3);
        // The loss may show at the write or only at the commit; either will do, as long as one of
        // them reports it. Exit code 4 means that neither did, or that the message does not name
        // standard output; 3 means that the open failed.
        bool lost = !out->write(std::string_view("tones"), error) || !out->commit(error);
        _exit(lost && error.find("standard output") != std::string::npos ? 0 : 4);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace brimtone
