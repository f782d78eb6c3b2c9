// C for Linux that plays through the PC speaker's input device, each tone started at an absolute
// deadline on the monotonic clock.
#include <set>

#include "console/kernel_tone.h"
#include "export/formats.h"

namespace brimtone {
namespace {

constexpr int kIndentWidth = 4;

constexpr PitchSpelling kPitch{
    .name = upper_snake,
    .counter = "f",
    .companion =
        [](const Pitch& pitch) {
            return "(int)lrintf((float)f / " + std::to_string(pitch.number) + " + " +
                   std::to_string(pitch.addend) + ")";
        },
    .multiple = [](const Pitch& pitch) { return "multiple(f, " + std::to_string(pitch.number) + ")"; },
};

class CWriter final : public CycleWriter {
public:
    explicit CWriter(const ExportedEffect& exported) : exported_(exported) {}

    void note(const Step& note, int depth) override
    {
        if (const Constant& length = constant_named(constants_, Constant::Kind::length, note.length.name);
            plays_nothing(length)) {
            out += indent(depth, kIndentWidth) + "/* " + too_short_note(length) + " */\n";
            return;
        }
        if (note.below_hz != 0) {
            out += indent(depth, kIndentWidth) + "if (f < " + upper_snake(note.below_name, "hz") + ")\n";
            ++depth;
        }
        out += indent(depth, kIndentWidth) + "speaker_tone(" + pitch(note.pitch) + ", " +
               upper_snake(note.length.name, "clocks") + ");\n";
    }
    void begin_sweep(const Step& sweep, int depth) override
    {
        out += indent(depth, kIndentWidth) + "for (int f = " + entered(sweep.from) + "; f " +
               (sweep.step_hz > 0 ? "<=" : ">=") + " " + entered(sweep.to) +
               "; f += " + upper_snake(sweep.step_name, "hz") + ") {\n";
    }
    void end_sweep(const Step&, int depth) override { out += indent(depth, kIndentWidth) + "}\n"; }
    void begin_repeat(const Step& repeat, int depth) override
    {
        const std::string counter = loop_counter(repeat.count_name);
        out += indent(depth, kIndentWidth) + "for (int " + counter + " = 0; " + counter + " < " +
               upper_snake(repeat.count_name) + "; ++" + counter + ") {\n";
    }
    void end_repeat(const Step&, int depth) override { out += indent(depth, kIndentWidth) + "}\n"; }
    void pause(const Step& pause, int depth) override
    {
        // A pause that is over before the last tones are leaves no silence; the next tones follow.
        if (constant_named(constants_, Constant::Kind::pause, pause.seconds_name).clocks == 0)
            out += indent(depth, kIndentWidth) + "/* " + upper_snake(pause.seconds_name, "clocks") +
                   " is 0: the screen's pause is over before its last tones are */\n";
        else
            out += indent(depth, kIndentWidth) + "speaker_tone(0, " +
                   upper_snake(pause.seconds_name, "clocks") + ");\n";
    }

    std::string out;

private:
    std::string entered(Entered which) const { return entered_constant(exported_, which, upper_snake); }
    std::string pitch(const Pitch& pitch) const { return pitch_expression(exported_, pitch, kPitch); }
    const ExportedEffect& exported_;
    const std::vector<Constant> constants_ = constants_of(exported_);
};

// The divisors this run plays that no SND_TONE hertz gives back exactly.
std::set<unsigned> inexact_divisors(const Schedule& schedule)
{
    std::set<unsigned> inexact;
    for (const ScheduledTone& tone : schedule.tones)
        if (tone.divisor != 0 && event_tone(tone.divisor).sounding_divisor != tone.divisor)
            inexact.insert(tone.divisor);
    return inexact;
}

constexpr const char* kSpeakerCode =
    R"(static const char default_device[] = "/dev/input/by-path/platform-pcspkr-event-spkr";
static volatile sig_atomic_t stop_signal;
static int speaker = -1;
static struct timespec start;
/* Where the next tone starts, in timer clocks from the start. */
static long long deadline_clocks;

static void on_signal(int signal) { stop_signal = signal; }

/* Writes one SND_TONE event, stamped with the monotonic time it is written at; 0 silences. */
static void write_tone(int hz)
{
    struct input_event event;
    struct timespec now;
    memset(&event, 0, sizeof event);
    clock_gettime(CLOCK_MONOTONIC, &now);
    event.input_event_sec = now.tv_sec;
    event.input_event_usec = now.tv_nsec / 1000;
    event.type = EV_SND;
    event.code = SND_TONE;
    event.value = hz;
    if (write(speaker, &event, sizeof event) != (ssize_t)sizeof event) {
        perror("speaker");
        exit(1);
    }
}

/* Sleeps until the deadline, counted from the start: each tone begins where the schedule has it
   however late the one before was written, so a long sweep does not drift. A signal that asks the
   program to end silences the speaker first. */
static void wait_for_deadline(void)
{
    long long ns = deadline_clocks * 1000000000LL / TIMER_HZ;
    struct timespec at = start;
    at.tv_sec += (time_t)(ns / 1000000000LL);
    at.tv_nsec += (long)(ns % 1000000000LL);
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    while (!stop_signal && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL) == EINTR)
        ;
    if (stop_signal) {
        write_tone(0);
        exit(128 + stop_signal);
    }
}

/* The speaker's divisor for freq_hz as Brimtone sets it (1193180 / freq_hz), and the SND_TONE hertz
   that the kernel's pcspkr turns back into that divisor (it divides 1193182 by the hertz, and sounds
   nothing from PCSPKR_TOP_HZ up); where no hertz gives the divisor back, the one whose divisor comes
   nearest. */
static int tone_hz(int freq_hz)
{
    int divisor = (int)(TIMER_HZ / freq_hz);
    int hz = PCSPKR_TIMER_HZ / divisor;
    if (hz >= PCSPKR_TOP_HZ)
        return PCSPKR_TOP_HZ - 1;
    int above = PCSPKR_TIMER_HZ / hz - divisor;
    int below = divisor - PCSPKR_TIMER_HZ / (hz + 1);
    return above > below ? hz + 1 : hz;
}

/* The device named, or the pcspkr's usual one, or else the first event device that makes sounds. */
static int open_device(const char *device)
{
    if (device != NULL)
        return open(device, O_WRONLY);
    int fd = open(default_device, O_WRONLY);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    for (int i = 0; i < 32; ++i) {
        char path[32];
        unsigned char types[EV_MAX / 8 + 1];
        snprintf(path, sizeof path, "/dev/input/event%d", i);
        fd = open(path, O_WRONLY);
        if (fd < 0)
            continue;
        memset(types, 0, sizeof types);
        if (ioctl(fd, EVIOCGBIT(0, sizeof types), types) >= 0 && (types[EV_SND / 8] & (1 << (EV_SND % 8))))
            return fd;
        close(fd);
    }
    errno = ENOENT;
    return -1;
}

/* ---- The player: what a program of your own calls. ----
   speaker_open(device)      opens the speaker's event device (NULL: the pcspkr's usual one, or the
                             first that makes sounds) and starts the clock; -1 with errno when it
                             cannot. SIGINT, SIGTERM and SIGHUP silence the speaker, then end the
                             program.
   speaker_tone(hz, clocks)  sounds hz (37 to 32767; 0 is a rest) for clocks timer clocks
                             (1193180 a second), after the tones before it, back to back.
   speaker_off()             lets the last tone end, silences the speaker and closes it. */
static int speaker_open(const char *device)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGHUP, &action, NULL);
    speaker = open_device(device);
    if (speaker < 0)
        return -1;
    clock_gettime(CLOCK_MONOTONIC, &start);
    deadline_clocks = 0;
    return 0;
}

static void speaker_tone(int hz, long long clocks)
{
    wait_for_deadline();
    write_tone(hz == 0 ? 0 : tone_hz(hz));
    deadline_clocks += clocks;
}

static void speaker_off(void)
{
    wait_for_deadline();
    write_tone(0);
    close(speaker);
    speaker = -1;
}
)";

constexpr const char* kMultipleCode = R"(
/* A multiple above the speaker's top frequency, brought down by whole octaves until it fits. */
static int multiple(int f, int factor)
{
    double hz = (double)f * factor;
    while (hz > 32767)
        hz /= 2;
    return (int)lrint(hz);
}
)";

} // namespace

std::string print_c(const ExportedEffect& exported)
{
    const std::string stem = file_stem(exported);
    std::string out = "/* " + describe(exported) + ".\n";
    out += " * Printed by: " + command_line(exported, "c") + "\n";
    out += " * Build: cc -std=c11 -Wall -Wextra -Werror -o " + stem + " " + source_name(exported, ".c") +
           " -lm\n";
    out += " * Run:   ./" + stem + " [EVENT-DEVICE]   (the PC speaker's input device; write access needed)\n";
    const std::set<unsigned> inexact = inexact_divisors(exported.schedule);
    if (!inexact.empty()) {
        out += " * The kernel makes its divisor from SND_TONE's hertz, and for " +
               std::to_string(inexact.size()) +
               " of the divisors played here\n * no hertz gives it back exactly (";
        int shown = 0;
        for (unsigned divisor : inexact) {
            if (shown++ == 4) {
                out += ", ...";
                break;
            }
            out += (shown == 1 ? "" : ", ") + std::to_string(divisor);
        }
        out += "): those sound one divisor off.\n";
    }
    out += " */\n";
    out += "#define _POSIX_C_SOURCE 200809L\n";
    for (const char* header : {"errno.h", "fcntl.h", "linux/input.h", "math.h", "signal.h", "stdio.h",
                               "stdlib.h", "string.h", "sys/ioctl.h", "time.h", "unistd.h"})
        out += std::string("#include <") + header + ">\n";
    out +=
        "\n/* The PC's interval timer counts 1193180 clocks a second; every length is counted in them. */\n";
    out += "#define TIMER_HZ 1193180LL\n#define PCSPKR_TIMER_HZ " + std::to_string(kKernelTimerHz) +
           "\n#define PCSPKR_TOP_HZ " + std::to_string(kKernelAboveHz) + "\n\nenum {\n";
    for (const Constant& constant : constants_of(exported)) {
        const long long value =
            constant.kind == Constant::Kind::length || constant.kind == Constant::Kind::pause
                ? static_cast<long long>(constant.clocks)
                : static_cast<long long>(constant.whole);
        out += "    " + upper_snake(constant.name, unit_of(constant.kind, "clocks", "clocks")) + " = " +
               std::to_string(value) + ",";
        if (std::string note = constant_note(constant); !note.empty())
            out += " /* " + note + " */";
        out += "\n";
    }
    out += "};\n\n";
    out += kSpeakerCode;
    if (uses_pitch(exported.effect->cycle, Pitch::Kind::multiple))
        out += kMultipleCode;

    CWriter writer{exported};
    walk_cycle(exported.effect->cycle, writer, 1);
    const std::string routine = effect_routine_name(exported);
    out += "\n/* ---- The effect: one cycle of it. ---- */\nstatic void " + routine + "(void)\n{\n" +
           writer.out + "}\n";
    out += R"(
/* ---- Runs the effect; a program of your own calls the player and the effect as this does. ---- */
int main(int argc, char **argv)
{
    const char *device = argc > 1 ? argv[1] : NULL;
    if (speaker_open(device) != 0) {
        perror(device != NULL ? device : default_device);
        return 1;
    }
    for (int cycle = 0; cycle < CYCLES; ++cycle) {
        )" +
           routine + "();\n";
    for (const Constant& constant : constants_of(exported))
        if (constant.kind == Constant::Kind::pause && constant.name == "next_pass")
            out += "        speaker_tone(0, NEXT_PASS_CLOCKS);\n";
    out += R"(    }
    speaker_off();
    return 0;
}
)";
    return out;
}

} // namespace brimtone
