// C for Linux that plays through the PC speaker's input device, each tone started at an absolute
// deadline on the monotonic clock.
#include <set>

#include "console/kernel_tone.h"
#include "export/formats.h"

namespace brimtone {
namespace {

// Prints one effect as a complete C program, returned as a single string. print_c lays out the
// text in the order a C compiler needs: header comment, feature macro, includes, constants, the
// fixed player, the effect's routine and main. The routine's statements come from CWriter, which
// walk_cycle drives step by step and whose out string print_c then wraps in a signature. The
// pieces are bound by spelling alone: the calls CWriter writes must match the functions in
// kSpeakerCode, and its constant names must match the enum print_c writes.
constexpr int kIndentWidth = 4;

// Spells each kind of pitch as a C expression over the sweep's counter, so counter has to be the f
// that begin_sweep declares.
constexpr PitchSpelling kPitch{
    .name = upper_snake,
    .counter = "f",
    .companion =
        [](const Pitch& pitch) {
            // The division is done in float, and lrintf by default rounds a half to the even
            // neighbour. With number 2 and addend 5, an f of 37 gives 23.5 and so 24, while 35
            // gives 22.5 and so 22.
            return "(int)lrintf((float)f / " + std::to_string(pitch.number) + " + " +
                   std::to_string(pitch.addend) + ")";
        },
    .multiple = [](const Pitch& pitch) { return "multiple(f, " + std::to_string(pitch.number) + ")"; },
};

// Each method appends to out in the order it is called. A begin call opens a brace that its end
// call closes, so the calls must nest properly; depth sets nothing but the indentation.
class CWriter final : public CycleWriter {
public:
    explicit CWriter(const ExportedEffect& exported) : exported_(exported) {}

    void note(const Step& note, int depth) override
    {
        const Constant& length = constant_named(constants_, Constant::Kind::length, note.length.name);
        // This return has to come before the guard below: a comment is no statement, so an if
        // written above it would take the next step's statement as its body.
        if (plays_nothing(length)) {
            out += indent(depth, kIndentWidth) + "/* " + too_short_note(length) + " */\n";
            return;
        }
        // The guard has no braces, which works because exactly one call follows it in either
        // branch. It reads f, so such a note has to stand inside a sweep.
        if (note.below_hz != 0) {
            out += indent(depth, kIndentWidth) + "if (f < " + upper_snake(note.below_name, "hz") + ")\n";
            ++depth;
        }
        // A cut needs its own call: speaker_tone with 0 clocks would queue its start and its
        // silence at one moment behind the earlier tones, and leave the sounding one to play out.
        if (cuts_off(length))
            out += indent(depth, kIndentWidth) + "speaker_cut(); /* " + std::string(kCutNote) + " */\n";
        else
            out += indent(depth, kIndentWidth) + "speaker_tone(" + pitch(note.pitch) + ", " +
                   upper_snake(note.length.name, "clocks") + ");\n";
    }
    // Both ends belong to the sweep: from 100 to 200 by 50 plays 100, 150 and 200. The sign of the
    // step picks the comparison, but the update stays +=, so a falling step's constant has to be
    // negative.
    void begin_sweep(const Step& sweep, int depth) override
    {
        out += indent(depth, kIndentWidth) + "for (int f = " + entered(sweep.from) + "; f " +
               (sweep.step_hz > 0 ? "<=" : ">=") + " " + entered(sweep.to) +
               "; f += " + upper_snake(sweep.step_name, "hz") + ") {\n";
    }
    // Prints the flag by the name print_c gives the routine's parameter. The break leaves the
    // innermost loop, so this has to be called directly in the sweep's body and not within a
    // repeat inside it.
    void end_on_last_cycle(const Step&, int depth) override
    {
        out += indent(depth, kIndentWidth) + "if (" + std::string(kLastCycle) + ") /* " +
               std::string(kLastCycleNote) + " */\n" + indent(depth + 1, kIndentWidth) + "break;\n";
    }
    void end_sweep(const Step&, int depth) override { out += indent(depth, kIndentWidth) + "}\n"; }
    void begin_repeat(const Step& repeat, int depth) override
    {
        const std::string counter = loop_counter(repeat.count_name);
        out += indent(depth, kIndentWidth) + "for (int " + counter + " = 0; " + counter + " < " +
               upper_snake(repeat.count_name) + "; ++" + counter + ") {\n";
    }
    void end_repeat(const Step&, int depth) override { out += indent(depth, kIndentWidth) + "}\n"; }
    // The pause moves the player's schedule on rather than sleeping from the moment of the call,
    // so time lost between calls does not add up.
    void pause(const Step& pause, int depth) override
    {
        out += indent(depth, kIndentWidth) + "speaker_pause(" + upper_snake(pause.seconds_name, "clocks") +
               ");\n";
    }

    std::string out;

private:
    std::string entered(Entered which) const { return entered_constant(exported_, which, upper_snake); }
    std::string pitch(const Pitch& pitch) const { return pitch_expression(exported_, pitch, kPitch); }
    const ExportedEffect& exported_;
    // Initialized from exported_, which has to stay declared above it, as members are initialized
    // in the order of their declaration.
    const std::vector<Constant> constants_ = constants_of(exported_);
};

// The divisors this run plays that no SND_TONE hertz gives back exactly.
std::set<unsigned> inexact_divisors(const Schedule& schedule)
{
    // A set, so a divisor played many times counts once, and print_c lists them from the smallest
    // up.
    std::set<unsigned> inexact;
    // A divisor of 0 is skipped before event_tone sees it. An inexact case is 57 Hz: 1193180 / 57
    // is 20932, but 1193182 / 57 is 20933 and 1193182 / 58 is 20572, so no whole hertz yields
    // 20932.
    for (const ScheduledTone& tone : schedule.tones)
        if (tone.divisor != 0 && event_tone(tone.divisor).sounding_divisor != tone.divisor)
            inexact.insert(tone.divisor);
    return inexact;
}

// The player, printed unchanged; it relies on the macros and headers print_c writes above it.
// now_clocks is the schedule's time, moved on by the calls that wait. With a fast tick of 2048
// clocks, a first tone of 20480 is queued at 0 to start at 2048 and fall silent at 22528. A second
// tone queued at once starts at 22528 and replaces that silence; a third call first moves
// now_clocks to 20480, one tick before the second starts. coming stays sorted because a tone does
// not start before the last one's end.
constexpr const char* kSpeakerCode =
    R"(static const char default_device[] = "/dev/input/by-path/platform-pcspkr-event-spkr";
static volatile sig_atomic_t stop_signal;
static int speaker = -1;
static struct timespec start;

/* The queue as the PC's Sound keeps it, in timer clocks from the start: the moment the program has
   reached, the tone queued last, and the changes of the speaker still to come (a tone's hertz at
   its start, 0 where the speaker falls silent). Sound keeps at most three tones. */
static long long now_clocks;
static long long last_start_clocks, last_end_clocks;
static struct {
    long long at_clocks;
    int hz;
} coming[8];
static int coming_count;
static int sounding_hz;
static unsigned long tones_queued;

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
    sounding_hz = hz;
}

/* A signal that asks the program to end silences the speaker first. */
static void end_on_signal(void)
{
    if (stop_signal) {
        write_tone(0);
        exit(128 + stop_signal);
    }
}

/* Sleeps until the moment, counted from the start: each change comes where the schedule has it
   however late the one before was written, so a long sweep does not drift. */
static void sleep_until(long long at_clocks)
{
    long long ns = at_clocks * 1000000000LL / TIMER_HZ;
    struct timespec at = start;
    at.tv_sec += (time_t)(ns / 1000000000LL);
    at.tv_nsec += (long)(ns % 1000000000LL);
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    while (!stop_signal && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL) == EINTR)
        ;
    end_on_signal();
}

/* Makes the changes that come before the moment, each at its own, then sleeps until it. */
static void play_until(long long at_clocks)
{
    while (coming_count > 0 && coming[0].at_clocks < at_clocks) {
        sleep_until(coming[0].at_clocks);
        if (coming[0].hz != 0 || sounding_hz != 0)
            write_tone(coming[0].hz);
        memmove(&coming[0], &coming[1], (size_t)--coming_count * sizeof coming[0]);
    }
    sleep_until(at_clocks);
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
   speaker_tone(hz, clocks)  Sound: queues hz (37 to 32767; 0 is a rest) for clocks timer clocks
                             (1193180 a second) after the tones before it, back to back. It returns
                             once fewer than two tones wait and the sounding one has at most a fast
                             tick (2048 clocks) left; a tone queued to a silent speaker starts at the
                             next fast tick.
   speaker_cut()             Sound with a length of 0: cuts the sounding tone off and forgets the
                             queued ones.
   speaker_pause(clocks)     Sleep: waits clocks timer clocks while the queued tones sound on.
   speaker_drain()           waits until the queued tones have ended.
   speaker_off()             lets the last tone end, silences the speaker and closes it. */
int speaker_open(const char *device);
void speaker_tone(int hz, long long clocks);
void speaker_cut(void);
void speaker_pause(long long clocks);
void speaker_drain(void);
void speaker_off(void);

int speaker_open(const char *device)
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
    now_clocks = last_start_clocks = last_end_clocks = 0;
    coming_count = 0;
    sounding_hz = 0;
    return 0;
}

void speaker_tone(int hz, long long clocks)
{
    /* Before the last tone has started, the one before it is the sounding one. */
    long long release =
        (now_clocks < last_start_clocks ? last_start_clocks : last_end_clocks) - FAST_TICK_CLOCKS;
    if (release > now_clocks)
        now_clocks = release;
    play_until(now_clocks);
    long long start_clocks =
        now_clocks >= last_end_clocks ? now_clocks + FAST_TICK_CLOCKS : last_end_clocks;
    /* Back to back: the silence at the last tone's end gives way to this one. */
    if (coming_count > 0 && coming[coming_count - 1].at_clocks == start_clocks)
        --coming_count;
    coming[coming_count].at_clocks = start_clocks;
    coming[coming_count++].hz = hz == 0 ? 0 : tone_hz(hz);
    coming[coming_count].at_clocks = start_clocks + clocks;
    coming[coming_count++].hz = 0;
    last_start_clocks = start_clocks;
    last_end_clocks = start_clocks + clocks;
    ++tones_queued;
}

void speaker_cut(void)
{
    coming_count = 0;
    if (sounding_hz != 0)
        write_tone(0);
    last_start_clocks = last_end_clocks = now_clocks;
}

void speaker_pause(long long clocks)
{
    now_clocks += clocks;
    play_until(now_clocks);
}

void speaker_drain(void)
{
    if (last_end_clocks > now_clocks)
        now_clocks = last_end_clocks;
    play_until(now_clocks);
}

void speaker_off(void)
{
    speaker_drain();
    play_until(now_clocks + 1);
    close(speaker);
    speaker = -1;
}
)";

// The product is a double, so it cannot overflow an int before it is halved. With f 10001 and
// factor 5, 50005 halves once to 25002.5, and lrint by default gives 25002, the even neighbour.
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

// Keys for a run until a key: the terminal's keys come one at a time and unechoed, and its modes
// are given back however the program ends.
constexpr const char* kKeyCode = R"(static struct termios saved_modes;
static int modes_saved;

static void give_modes_back(void)
{
    if (modes_saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

static void watch_keys(void)
{
    struct termios modes;
    if (tcgetattr(STDIN_FILENO, &saved_modes) != 0)
        return;
    modes = saved_modes;
    modes.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    modes_saved = 1;
    atexit(give_modes_back);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
}

/* Whether a key is waiting, which is taken so that it does not reach the shell; the end of
   standard input counts as one. Where nothing has sounded since the last look, as in a cycle that
   sounds nothing, it waits for the key rather than going round and round. The stop signals are
   held back from the look at them until the wait lets them in, so one that comes in between ends
   the wait at once rather than at the next key. */
static int key_pressed(void)
{
    static unsigned long tones_seen = (unsigned long)-1;
    const struct timespec no_wait = {0, 0};
    sigset_t stops, before;
    fd_set input;
    char key;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, &before);
    end_on_signal();
    FD_ZERO(&input);
    FD_SET(STDIN_FILENO, &input);
    const int ready =
        pselect(STDIN_FILENO + 1, &input, NULL, NULL, tones_seen == tones_queued ? NULL : &no_wait, &before);
    tones_seen = tones_queued;
    sigprocmask(SIG_SETMASK, &before, NULL);
    end_on_signal();
    if (ready <= 0)
        return 0;
    if (read(STDIN_FILENO, &key, 1) < 0)
        return errno != EINTR && errno != EAGAIN;
    return 1;
}

)";

} // namespace

std::string print_c(const ExportedEffect& exported)
{
    const std::string stem = file_stem(exported);
    std::string out = "/* " + describe(exported) + ".\n";
    out += " * Printed by: " + command_line(exported, "c") + "\n";
    // lrint and lrintf need -lm. With -Wall and -Werror an unused static function stops the build,
    // so multiple and the key functions are printed just where something calls them.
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
            // shown is compared before it is raised, so the dots replace the fifth divisor: six
            // divisors print four and the dots, while exactly four print without them.
            if (shown++ == 4) {
                out += ", ...";
                break;
            }
            out += (shown == 1 ? "" : ", ") + std::to_string(divisor);
        }
        out += "): those sound one divisor off.\n";
    }
    // A cycles of 0 stands for a run until a key. The same test picks the extra headers, the key
    // code and the loop in main, and these have to agree.
    if (exported.cycles == 0)
        out += " * It plays the effect again and again until a key is pressed (or standard input ends).\n";
    out += " */\n";
    // Has to stand before the first include: -std=c11 hides the POSIX declarations, among them
    // clock_nanosleep, sigaction and pselect, and this macro asks for them back.
    out += "#define _POSIX_C_SOURCE 200809L\n";
    std::vector<const char*> headers = {"errno.h",     "fcntl.h", "linux/input.h", "math.h",
                                        "signal.h",    "stdio.h", "stdlib.h",      "string.h",
                                        "sys/ioctl.h", "time.h",  "unistd.h"};
    if (exported.cycles == 0)
        headers.insert(headers.end(), {"sys/select.h", "termios.h"});
    for (const char* header : headers)
        out += std::string("#include <") + header + ">\n";
    out +=
        "\n/* The PC's interval timer counts 1193180 clocks a second; every length is counted in them. */\n";
    // The LL suffix makes the clock arithmetic 64 bits wide: one second's clocks times 1000000000
    // in sleep_until is far beyond an int. The kernel's two numbers stay plain, as tone_hz
    // computes in int.
    out += "#define TIMER_HZ 1193180LL\n#define FAST_TICK_CLOCKS " + std::to_string(kFastTickClocks) +
           "LL\n#define PCSPKR_TIMER_HZ " + std::to_string(kKernelTimerHz) + "\n#define PCSPKR_TOP_HZ " +
           std::to_string(kKernelAboveHz) + "\n\nenum {\n";
    // C11 wants an enumerator to fit an int, which at 1193180 clocks a second allows about 1799
    // seconds for one length. CYCLES, which main's counted loop reads, has to be among these
    // constants.
    for (const Constant& constant : queue_program_constants(exported)) {
        // Lengths and pauses both take the suffix clocks, the one CWriter uses when it spells
        // their names.
        const long long value = clocks_value(constant);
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
    // The routine's signature, the break in its sweep and the call in main all depend on this one
    // answer. It has to be false for a counted run, whose loop declares no found to pass on.
    const bool shorter = last_cycle_shorter(exported, exported.cycles == 0);
    walk_cycle(exported.effect->cycle, writer, 1, shorter);
    const std::string routine = effect_routine_name(exported);
    out += "\n/* ---- The effect: one cycle of it";
    out += shorter ? "; " + std::string(kLastCycle) + " when it is the last. ---- */\nstatic void " +
                         routine + "(int " + std::string(kLastCycle) + ")\n{\n"
                   : ". ---- */\nstatic void " + routine + "(void)\n{\n";
    out += writer.out + "}\n";
    // speaker_tone returns before its tone has ended, so without the drain the passes would join
    // up. After it, a tone that ended at 22528 is followed by one that starts at 24576, a fast
    // tick later.
    const std::string pass_end =
        exported.effect->loop == ScreenLoop::tone_per_pass
            ? "        speaker_drain(); /* the next pass once the tone has ended */\n"
            : "";
    out += "\n/* ---- Runs the effect; a program of your own calls the player and the effect as this does. "
           "---- */\n";
    // Has to follow kSpeakerCode, whose tones_queued and end_on_signal it uses, and precede main,
    // which calls it.
    if (exported.cycles == 0)
        out += kKeyCode;
    // watch_keys is called after a successful speaker_open, so a device that cannot be opened
    // leaves the terminal's modes as they were.
    out += R"(int main(int argc, char **argv)
{
    const char *device = argc > 1 ? argv[1] : NULL;
    if (speaker_open(device) != 0) {
        perror(device != NULL ? device : default_device);
        return 1;
    }
)";
    // Until a key, as the screen plays it: the key found at the top of a cycle ends the loop
    // after that cycle.
    if (exported.cycles == 0)
        out += "    watch_keys();\n    for (int found = 0; !found;) {\n        found = key_pressed();\n";
    else
        out += "    for (int cycle = 0; cycle < CYCLES; ++cycle) {\n";
    // speaker_off has to come after the loop because the last silence is still queued then.
    // play_until makes just the changes strictly before its moment, so a drain to 22528 leaves the
    // silence at 22528 waiting, and speaker_off goes one clock further to write it before closing.
    out += "        " + routine + (shorter ? "(found)" : "()") + ";\n" + pass_end + R"(    }
    speaker_off();
    return 0;
}
)";
    return out;
}

} // namespace brimtone
