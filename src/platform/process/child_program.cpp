// posix_spawnp rather than fork and exec: nothing of the caller runs in the child, and no shell
// ever reads the arguments.
#include "platform/process/child_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Starts a program, waits for it to end and sorts the result: an exit status if it ended by
// itself, otherwise a text saying why there is none.
extern char** environ;

namespace brimtone {

// Blocks until the child ends; `arguments` must hold at least the program's name.
ChildOutcome run_child_program(const std::vector<std::string>& arguments, const std::filesystem::path& output)
{
    ChildOutcome outcome;
    std::vector<char*> argv;
    // The pointers borrow from `arguments`, which outlives the spawn.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Actions run in the order added, so errors join the file just opened and share its offset;
    // neither stream overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = -1;
    // The error number is returned, not left in errno.
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        outcome.failure = started == ENOENT ? arguments[0] + " is not installed"
                                            : arguments[0] + " did not start: " + std::strerror(started);
        return outcome;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            outcome.failure = arguments[0] + " could not be waited for: " + std::strerror(errno);
            return outcome;
        }
    // Without WUNTRACED, waitpid reports only ended children, so one that did not exit was killed
    // by a signal.
    if (WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    else
        outcome.failure = arguments[0] + " was ended by signal " + std::to_string(WTERMSIG(status));
    return outcome;
}

} // namespace brimtone
