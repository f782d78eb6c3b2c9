// Other programs run to the end as a shell would run them, with what they wrote kept apart by
// stream: for tests of installed files, packages and manual pages.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace brimtone::testing {

struct CommandResult {
    int status = -1; // the exit status; -1 when it could not start or a signal ended it
    std::string out;
    std::string errors;
};

// Runs `command` (its first word looked up on PATH unless it holds a '/') with standard input
// from /dev/null and `environment` added to ours.
CommandResult run_command(const std::vector<std::string>& command,
                          const std::vector<std::pair<std::string, std::string>>& environment = {});

// Whether `name` is a program on PATH.
bool on_path(const std::string& name);

// A folder of its own under the temporary directory, removed with all it holds.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& stem);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace brimtone::testing
