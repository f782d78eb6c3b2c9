// The speaker is found by what it can do: the kernel reports each input device's sound
// capabilities, through EVIOCGBIT on an open device and in sysfs for one that cannot be opened,
// so a speaker that the user may not write is still found and named.
#include "platform/speaker/speaker_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace brimtone {
namespace {

constexpr std::string_view kInputDirectory = "/dev/input";
constexpr std::string_view kEventPrefix = "event";

int open_for_tones(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

enum class Capability { tone, no_tone, not_input };

Capability tone_capability(int fd)
{
    constexpr std::size_t kWordBits = CHAR_BIT * sizeof(unsigned long);
    std::array<unsigned long, SND_MAX / kWordBits + 1> bits{};
    if (ioctl(fd, EVIOCGBIT(EV_SND, sizeof bits), bits.data()) < 0)
        return Capability::not_input;
    const bool tone = (bits[SND_TONE / kWordBits] >> (SND_TONE % kWordBits)) & 1UL;
    return tone ? Capability::tone : Capability::no_tone;
}

bool is_console(int fd)
{
    char keyboard_type = 0;
    return ioctl(fd, KDGKBTYPE, &keyboard_type) == 0;
}

// The sound capabilities sysfs shows for /dev/input/<name>, readable by anyone: hexadecimal
// words, the lowest bits last.
bool sysfs_reports_tone(std::string_view name)
{
    std::ifstream file("/sys/class/input/" + std::string(name) + "/device/capabilities/snd");
    std::string word;
    std::string last;
    while (file >> word)
        last = word;
    if (last.empty())
        return false;
    return (std::strtoul(last.c_str(), nullptr, 16) >> SND_TONE) & 1UL;
}

std::string group_of(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return {};
    if (const group* owner = getgrgid(status.st_gid); owner != nullptr && status.st_gid != 0)
        return owner->gr_name;
    return {};
}

// What would let this user write the device, for the line at the end of the run.
std::string not_writable(const std::string& path, int error)
{
    std::string why = path + " cannot be written (" + std::strerror(error) + "); ";
    const std::string group = group_of(path);
    if (!group.empty())
        why += "joining its group \"" + group + "\" or ";
    constexpr std::string_view kRule = "a udev rule such as SUBSYSTEM==\"input\", ATTRS{name}==\"PC "
                                       "Speaker\", GROUP=\"<your group>\", MODE=\"0620\"";
    return why + std::string(kRule) + " would make it usable";
}

std::string open_failure(const std::string& path, int error)
{
    if (error == EACCES || error == EPERM)
        return not_writable(path, error);
    if (error == ENXIO)
        return path + " is a pipe that no one reads";
    if (error == ENOENT)
        return path + " does not exist (for the PC speaker, load its driver: modprobe pcspkr)";
    return path + " cannot be opened (" + std::strerror(error) + ")";
}

// KIOCSOUND answers only for the console that is the program's controlling terminal (or for a
// process allowed to configure terminals); turning the tone off is the harmless way to ask.
bool console_takes_tones(int fd) { return ioctl(fd, KIOCSOUND, 0) == 0; }

SpeakerDevice open_named(const std::string& path, std::string& why)
{
    const int fd = open_for_tones(path);
    if (fd < 0) {
        why = open_failure(path, errno);
        return {};
    }
    struct stat status {};
    fstat(fd, &status);
    if (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode))
        return {fd, SpeakerKind::event_device, path};
    if (S_ISCHR(status.st_mode)) {
        switch (tone_capability(fd)) {
        case Capability::tone:
            return {fd, SpeakerKind::event_device, path};
        case Capability::no_tone:
            why = path + " is an input device that cannot sound a tone";
            close(fd);
            return {};
        case Capability::not_input:
            break;
        }
        if (is_console(fd)) {
            if (console_takes_tones(fd))
                return {fd, SpeakerKind::console, path};
            why = path + " is a console that refuses the speaker to this program (it is not the program's "
                         "terminal)";
            close(fd);
            return {};
        }
    }
    why = path + " is neither an input device with a tone nor a virtual console";
    close(fd);
    return {};
}

std::vector<std::string> event_device_names()
{
    std::vector<std::pair<long, std::string>> numbered;
    if (DIR* directory = opendir(std::string(kInputDirectory).c_str())) {
        while (const dirent* entry = readdir(directory)) {
            const std::string_view name = entry->d_name;
            if (name.starts_with(kEventPrefix) && name.size() > kEventPrefix.size())
                numbered.emplace_back(std::strtol(entry->d_name + kEventPrefix.size(), nullptr, 10), name);
        }
        closedir(directory);
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> names;
    for (auto& [number, name] : numbered)
        names.push_back(std::move(name));
    return names;
}

SpeakerDevice find_speaker(std::string& why)
{
    std::string refused;
    for (const std::string& name : event_device_names()) {
        const std::string path = std::string(kInputDirectory) + "/" + name;
        const int fd = open_for_tones(path);
        const int error = errno;
        if (fd >= 0) {
            if (tone_capability(fd) == Capability::tone)
                return {fd, SpeakerKind::event_device, path};
            close(fd);
        } else if (refused.empty() && sysfs_reports_tone(name)) {
            refused = not_writable(path, error);
        }
    }
    // The console reaches the speaker through the kernel, whatever the event device's owner.
    if (isatty(STDIN_FILENO) != 0 && is_console(STDIN_FILENO)) {
        const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd >= 0 && console_takes_tones(fd))
            return {fd, SpeakerKind::console, "the console"};
        if (fd >= 0)
            close(fd);
    }
    why = !refused.empty() ? refused
                           : "no PC speaker was found (no input device can sound a tone; its driver may be "
                             "missing: modprobe pcspkr)";
    return {};
}

} // namespace

SpeakerDevice open_speaker_device(const std::string& named, std::string& why)
{
    return named.empty() ? find_speaker(why) : open_named(named, why);
}

} // namespace brimtone
