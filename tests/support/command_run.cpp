/*
 * Runs a program in a child process and gives back its exit status and output, looks programs up
 * on PATH, and makes temporary folders that vanish with their object. run_command uses such a
 * folder for the child's two output files. It reads them only after the child has ended and before
 * the folder is removed on return.
 */
#include "support/command_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace brimtone::testing {
namespace {

std::string contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

CommandResult run_command(const std::vector<std::string>& command,
                          const std::vector<std::pair<std::string, std::string>>& environment)
{
    // Files rather than pipes: a program that fills one stream while we read the other cannot
    // stall either side.
    ScratchFolder scratch("command");
    const std::string out_path = scratch / "out";
    const std::string errors_path = scratch / "errors";
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || errors < 0)
            _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        // Set after the fork, so only the child sees these values.
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // A signal may interrupt the wait, which then starts again.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    CommandResult result;
    // 127 is what the child gives when execvp failed, so a command that itself ends with 127 also
    // counts as not started.
    result.status = WIFEXITED(status) && WEXITSTATUS(status) != 127 ? WEXITSTATUS(status) : -1;
    result.out = contents(out_path);
    result.errors = contents(errors_path);
    return result;
}

bool on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    // The <= allows for an empty last entry: "/a:" gives "/a" and then "", which stands for the
    // current folder, as in a shell.
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

ScratchFolder::ScratchFolder(const std::string& stem)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("brimtone-" + stem + ".XXXXXX")).string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("no temporary folder could be made");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The form with an error code does not throw on a failed removal, which in a destructor would
    // end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace brimtone::testing
