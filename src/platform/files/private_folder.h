// A folder of the process's own for files another program reads and writes: made afresh under the
// temporary directory, open to this user alone, and removed with what it holds.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace brimtone {

class PrivateFolder {
public:
    // Null with the reason in `error` when none can be made.
    static std::unique_ptr<PrivateFolder> make(std::string& error);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

} // namespace brimtone
