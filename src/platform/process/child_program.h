// Another program run to its end without a shell: looked up on PATH and started with exactly the
// arguments given, its standard input /dev/null, what it writes kept in a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brimtone {

struct ChildOutcome {
    // Its exit status, once it has ended by itself.
    std::optional<int> status;
    // Why there is none: "nasm is not installed", "nasm was ended by signal 9".
    std::string failure;
};

// `arguments` begins with the program's name; standard output and errors go to `output`.
ChildOutcome run_child_program(const std::vector<std::string>& arguments,
                               const std::filesystem::path& output);

} // namespace brimtone
