// What libpulse does unasked, as the environment steers it.
#include "platform/audio/pulse_client_setup.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace brimtone {
namespace {

bool is_file(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A folder under a file, which no mkdir can make.
constexpr const char* kNoRuntimeFolder = "/dev/null/pulse";

// The home folder as the library finds it.
std::string home_folder()
{
    if (const char* home = std::getenv("HOME"))
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_dir : "";
}

// Whether the folder in which the library looks for the user's own server is there: it makes the
// folder (and every missing one above it, the home folder too) before it looks, and a folder that
// was not there holds no server. Without XDG_RUNTIME_DIR it is a link named for the machine, in the
// library's folder under the home folder; a link of any name there counts.
bool user_server_folder_is_there()
{
    std::error_code error;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        return std::filesystem::is_directory(std::string(runtime) + "/pulse", error);
    const std::string home = home_folder();
    std::string pulse_home = home + "/.pulse";
    if (!std::filesystem::exists(std::filesystem::symlink_status(pulse_home, error))) {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        pulse_home =
            (config != nullptr && config[0] != '\0' ? std::string(config) : home + "/.config") + "/pulse";
    }
    for (const auto& entry : std::filesystem::directory_iterator(pulse_home, error))
        if (std::string_view(entry.path().filename().native()).ends_with("-runtime"))
            return true;
    return false;
}

} // namespace

// With XDG_RUNTIME_DIR set but empty it makes its runtime folder at the filesystem's
// root, and with no cookie of the user's it makes one under the home folder, which no server that
// asks for a cookie would take anyway. What the user has set is left as it is.
void keep_pulse_client_from_writing()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '\0') {
        const std::string own = "/run/user/" + std::to_string(getuid());
        struct stat status {};
        if (stat(own.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == getuid())
            setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    // Where no server is named and the user's own server's folder is missing, the library is given
    // a runtime folder it cannot make, and it goes on to the servers it tries next (client.conf's
    // or the X display's default server, the system-wide one) without making any. Only as root,
    // for whom the library never starts a server itself: another user's may (autospawn), and the
    // server it starts needs that folder and inherits what is set here.
    if (getuid() == 0 && std::getenv("PULSE_SERVER") == nullptr &&
        std::getenv("PULSE_RUNTIME_PATH") == nullptr && !user_server_folder_is_there())
        setenv("PULSE_RUNTIME_PATH", kNoRuntimeFolder, 1);
    if (std::getenv("PULSE_COOKIE") != nullptr)
        return;
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string config_home = config != nullptr && config[0] != '\0' ? config
                              : home != nullptr                      ? std::string(home) + "/.config"
                                                                     : std::string();
    if (!config_home.empty() && is_file(config_home + "/pulse/cookie"))
        return;
    if (home != nullptr && is_file(std::string(home) + "/.pulse-cookie"))
        return;
    // A cookie of zeros, which is what the library sends when it has none; read, nothing made.
    setenv("PULSE_COOKIE", "/dev/zero", 1);
}

} // namespace brimtone
