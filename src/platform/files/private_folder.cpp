// mkdtemp makes the folder with mode 0700 under a name nobody could have taken before.
#include "platform/files/private_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace brimtone {

std::unique_ptr<PrivateFolder> PrivateFolder::make(std::string& error)
{
    std::error_code code;
    std::filesystem::path base = std::filesystem::temp_directory_path(code);
    if (code)
        base = "/tmp";
    std::string name = (base / "brimtone-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
        error = "cannot make a private folder in " + base.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<PrivateFolder>(new PrivateFolder(name));
}

PrivateFolder::~PrivateFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace brimtone
