// What libpulse does unasked, as the environment steers it.
#include "platform/audio/pulse_client_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace brimtone {
namespace {

bool is_file(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

// With XDG_RUNTIME_DIR set but empty it makes its runtime folder at the filesystem's
// root, and with no cookie of the user's it makes one under the home folder, which no server that
// asks for a cookie would take anyway. What the user has set is left as it is. Without a runtime
// folder at all the library still makes one of its own under the home folder.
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
