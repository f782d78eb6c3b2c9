// NASM source for a DOS .COM program that plays the effect as the PC itself does: the speaker on
// channel 2 of the interval timer, every length counted in fast ticks on channel 0 with INT 8
// hooked, and the BIOS's own clock tick passed on.
#include <map>

#include "console/sound.h"
#include "export/formats.h"

namespace brimtone {
namespace {

// Prints one effect as NASM source for a .COM program, built up as one string. print_nasm writes
// the constants, the loop that plays the cycles, the effect's routine, the arithmetic helpers it
// uses and then the player. NasmWriter supplies the routine's body as walk_cycle takes it through
// the steps, and keeps stacks of labels so that an end call closes the loop begun last. The parts
// agree on registers: ESI carries the sweep's counter, AX the hertz, BX the length in fast ticks
// and CX a repeat's count, which goes to the stack while the body runs.
constexpr int kIndentWidth = 8;

// Sets the instruction at column 8, the operands at 16 and the comment at 40, with a single space
// where the text already reaches that far. For mov, 8 + 3 = 11 characters take five spaces before
// the operands.
std::string line(std::string_view instruction, std::string_view operands = {}, std::string_view comment = {})
{
    std::string text = std::string(kIndentWidth, ' ') + std::string(instruction);
    if (!operands.empty())
        text += std::string(text.size() < 16 ? 16 - text.size() : 1, ' ') + std::string(operands);
    if (!comment.empty())
        text += std::string(text.size() < 40 ? 40 - text.size() : 1, ' ') + "; " + std::string(comment);
    return text + "\n";
}

// The statements of the effect's routine. The sweep's counter lives in ESI, which is 32 bits wide
// so that a step past 32767 ends the sweep instead of wrapping; a repeat's count is kept on the
// stack across its body.
class NasmWriter final : public CycleWriter {
public:
    explicit NasmWriter(const ExportedEffect& exported) : exported_(exported) {}

    // Writes the guard, then one of three bodies, then the guard's label. The jump needs its
    // target whatever the body is, so the label follows even a note that plays nothing.
    void note(const Step& note, int) override
    {
        std::string skip;
        if (note.below_hz != 0) {
            skip = label("skip_" + std::string(note.pitch.kind == Pitch::Kind::fixed ? note.pitch.name
                                                                                     : note.below_name));
            out += line("cmp", "esi, " + upper_snake(note.below_name, "hz"));
            // The reverse of the condition for playing: a counter equal to the limit skips the
            // note, and one below it falls through to the tone.
            out += line("jge", skip);
        }
        const Constant& length =
            constant_named(constants_, Constant::Kind::length, std::string(note.length.name));
        // The cut goes to speaker_off, which empties the queue at once; speaker_tone would wait
        // for room and then queue behind the sounding tone.
        if (cuts_off(length)) {
            out += line("call", "speaker_off", kCutNote);
        } else if (plays_nothing(length)) {
            out += "        ; " + too_short_note(length) + "\n";
        } else {
            // speaker_tone takes AX and BX and restores all the general registers, so the counter
            // in ESI outlives the call. Loading the pitch may overwrite CX and DX, but leaves BX
            // and ESI alone.
            load_pitch(note.pitch);
            out += line("mov", "bx, " + upper_snake(note.length.name, "fast_ticks"));
            out += line("call", "speaker_tone");
        }
        if (!skip.empty())
            out += skip + ":\n";
    }
    void begin_sweep(const Step& sweep, int) override
    {
        const std::string top = label(sweep.step_name);
        // Stacked so that end_sweep and end_on_last_cycle find the labels of the sweep opened last
        // on top.
        sweeps_.push_back({top, top + "_done"});
        out += line("mov", "esi, " + entered(sweep.from));
        out += top + ":\n";
        // The test stands at the top, so a sweep that starts past its end plays nothing. The exits
        // are strict, so the end itself still plays: from 100 to 250 by 50, the loop is left when
        // ESI reaches 300.
        out += line("cmp", "esi, " + entered(sweep.to));
        out += line(sweep.step_hz > 0 ? "jg" : "jl", top + "_done");
    }
    // Leaves the innermost sweep, so one must be open. It must not be called inside a repeat
    // within that sweep: the jump would pass over the pop, and the routine's ret would take the
    // count for its return address.
    void end_on_last_cycle(const Step&, int) override
    {
        // kLastCycle has to spell the last_cycle byte that print_nasm declares and sets before it
        // calls the routine.
        out += line("cmp", "byte [" + std::string(kLastCycle) + "], 0", kLastCycleNote);
        out += line("jne", sweeps_.back().second);
    }
    void end_sweep(const Step& sweep, int) override
    {
        // Added whatever its sign, so a falling sweep's constant has to be negative.
        out += line("add", "esi, " + upper_snake(sweep.step_name, "hz"));
        out += line("jmp", sweeps_.back().first);
        out += sweeps_.back().second + ":\n";
        sweeps_.pop_back();
    }
    void begin_repeat(const Step& repeat, int) override
    {
        const std::string top = label(repeat.count_name);
        repeats_.push_back(top);
        // Set above the label, so that the jump back does not load the count again.
        out += line("mov", "cx, " + upper_snake(repeat.count_name));
        out += top + ":\n";
        // Pushed on each pass because load_pitch uses CX for its own operands, and a repeat inside
        // this one would load it too.
        out += line("push", "cx");
    }
    void end_repeat(const Step&, int) override
    {
        // A count of 3 is pushed as 3, 2 and 1, and the loop falls through when dec reaches 0. The
        // body runs before the first test, so the count has to be at least 1: a 0 would wrap to
        // 65535.
        out += line("pop", "cx");
        out += line("dec", "cx");
        out += line("jnz", repeats_.back());
        repeats_.pop_back();
    }
    void pause(const Step& pause, int) override
    {
        // speaker_pause takes clock ticks of 32 fast ticks each, so 2 wait for 64. A key ends the
        // wait early but stays in the buffer, where the top of the next cycle finds it.
        out += line("mov", "ax, " + upper_snake(pause.seconds_name, "clock_ticks"));
        out += line("call", "speaker_pause");
    }

    std::string out;

private:
    // A local label named for what it loops over, numbered where the name comes again.
    std::string label(std::string_view name)
    {
        // The lookup creates a missing entry at 0, so a name sweep would give .sweep first, then
        // .sweep2 and .sweep3. Without the numbers, two notes of one name would define the same
        // label twice.
        const int seen = used_[std::string(name)]++;
        std::string spelled = ".";
        spelled += name;
        if (seen > 0)
            spelled += std::to_string(seen + 1);
        return spelled;
    }
    // Each case leaves the hertz in AX, where speaker_tone expects it.
    void load_pitch(const Pitch& pitch)
    {
        switch (pitch.kind) {
        case Pitch::Kind::counter:
            // SI is the low half of ESI, so the counter has to fit 16 bits whenever it is played.
            out += line("mov", "ax, si");
            return;
        case Pitch::Kind::entered:
            out += line("mov", "ax, " + entered(pitch.entered));
            return;
        case Pitch::Kind::fixed:
            out += line("mov", "ax, " + upper_snake(pitch.name, "hz"));
            return;
        case Pitch::Kind::companion:
            out += line("mov", "cx, " + std::to_string(pitch.number));
            out += line("mov", "dx, " + std::to_string(pitch.addend));
            out += line("call", "companion");
            return;
        case Pitch::Kind::multiple:
            out += line("mov", "cx, " + std::to_string(pitch.number));
            out += line("call", "multiple");
            return;
        }
    }
    std::string entered(Entered which) const { return entered_constant(exported_, which, upper_snake); }

    const ExportedEffect& exported_;
    const std::vector<Constant> constants_ = constants_of(exported_);
    std::map<std::string, int> used_;
    std::vector<std::pair<std::string, std::string>> sweeps_;
    std::vector<std::string> repeats_;
};

// The player a reader copies with the effect: the queue and the fast tick of the PC's own Sound.
constexpr const char* kPlayerCode = R"(
; ---- The player: Sound's queue on the PC's own timers. ----
;
; speaker_open   hooks INT 8 and runs channel 0 of the timer at the fast tick, with the BIOS's
;                clock tick passed on every 32nd time; Ctrl+Break is caught.
; speaker_tone   AX hertz (37 to 32767; 0 is a rest) for BX fast ticks, queued after the tones
;                before it as Sound queues: it waits while two tones wait or the one that sounds
;                has two or more fast ticks left.
; speaker_off    cuts the sounding tone off and forgets the queued ones (Sound with 0 ticks).
; speaker_pause  waits AX clock ticks or until a key is pressed (Sleep); tones sound on.
; speaker_drain  waits until the queued tones have played out.
; speaker_close  silences the speaker and gives the timer's rate and the vectors back.
; speaker_quit   speaker_close, then ends the program; Ctrl+Break comes here from any wait.

PIT_HZ                  equ 1193180             ; the interval timer's clock
FAST_TICK_DIVISOR       equ 2048                ; channel 0's divisor while the player runs
FAST_TICKS_PER_CLOCK_TICK equ 32                ; 65536 / 2048: the BIOS's tick every 32nd
QUEUE_SIZE              equ 4                   ; a power of two; Sound keeps at most two waiting

%macro quit_on_break 0
        cmp     byte [break_pressed], 0
        jne     speaker_quit
%endmacro

speaker_open:
        mov     ax, 3508h
        int     21h
        mov     [bios_timer], bx
        mov     [bios_timer + 2], es
        mov     ax, 351Bh
        int     21h
        mov     [bios_break], bx
        mov     [bios_break + 2], es
        mov     ax, 3523h
        int     21h
        mov     [dos_ctrl_c], bx
        mov     [dos_ctrl_c + 2], es
        mov     dx, on_break
        mov     ax, 251Bh
        int     21h
        mov     dx, on_ctrl_c
        mov     ax, 2523h
        int     21h
        mov     dx, timer_tick
        mov     ax, 2508h
        int     21h
        cli
        mov     al, 0B6h                        ; channel 2: low then high byte, mode 3
        out     43h, al
        mov     al, 36h                         ; channel 0: low then high byte, mode 3
        out     43h, al
        mov     al, FAST_TICK_DIVISOR & 0FFh
        out     40h, al
        mov     al, FAST_TICK_DIVISOR >> 8
        out     40h, al
        sti
        ret

speaker_tone:
        pushad
        xor     cx, cx                          ; the divisor; 0 for a rest
        test    ax, ax
        jz      .wait
        movzx   ecx, ax
        mov     eax, PIT_HZ
        xor     edx, edx
        div     ecx
        mov     cx, ax
.wait:
        quit_on_break
        cli
        cmp     byte [queued], 2
        jae     .full
        cmp     word [ticks_left], 2
        jb      .room
.full:
        sti
        hlt                                     ; until the next fast tick
        jmp     .wait
.room:
        movzx   si, byte [queue_head]
        movzx   di, byte [queued]
        add     si, di
        and     si, QUEUE_SIZE - 1
        shl     si, 2
        mov     [queue + si], cx
        mov     [queue + si + 2], bx
        inc     byte [queued]
        cmp     byte [playing], 0
        jne     .queued
        mov     byte [playing], 1               ; the tone begins at the next fast tick
        mov     word [ticks_left], 0
.queued:
        sti
        popad
        ret

speaker_off:
        push    ax
        cli
        mov     byte [queued], 0
        mov     byte [playing], 0
        mov     word [ticks_left], 0
        in      al, 61h
        and     al, 0FCh
        out     61h, al
        sti
        pop     ax
        ret

speaker_pause:
        push    eax
        push    edx
        movzx   edx, ax
        shl     edx, 5                          ; FAST_TICKS_PER_CLOCK_TICK
        add     edx, [fast_ticks]
.wait:
        quit_on_break
        mov     ah, 1                           ; a key waiting ends the pause
        int     16h
        jnz     .done
        mov     eax, [fast_ticks]
        sub     eax, edx
        jns     .done
        sti
        hlt
        jmp     .wait
.done:
        pop     edx
        pop     eax
        ret

speaker_drain:
        quit_on_break
        cmp     byte [playing], 0
        je      .done
        sti
        hlt
        jmp     speaker_drain
.done:
        ret

speaker_close:
        call    speaker_off
        cli
        mov     al, 36h                         ; channel 0 back to the BIOS's rate
        out     43h, al
        xor     al, al
        out     40h, al
        out     40h, al
        sti
        push    ds
        lds     dx, [bios_timer]
        mov     ax, 2508h
        int     21h
        pop     ds
        push    ds
        lds     dx, [bios_break]
        mov     ax, 251Bh
        int     21h
        pop     ds
        push    ds
        lds     dx, [dos_ctrl_c]
        mov     ax, 2523h
        int     21h
        pop     ds
        ret

speaker_quit:
        call    speaker_close
.flush:                                         ; the keys that ended it stay out of DOS's way
        mov     ah, 1
        int     16h
        jz      .exit
        xor     ah, ah
        int     16h
        jmp     .flush
.exit:
        mov     al, [break_pressed]             ; exit status 1 after Ctrl+Break
        mov     ah, 4Ch
        int     21h

; Every fast tick: counts the sounding tone down and starts the next one in the same tick, so
; tones follow each other without a gap; channel 2 takes a new divisor at the end of its running
; half cycle, so the wave goes on unbroken.
timer_tick:
        push    ax
        push    si
        inc     dword [cs:fast_ticks]
        cmp     byte [cs:playing], 0
        je      .bios
        cmp     word [cs:ticks_left], 0
        je      .next
        dec     word [cs:ticks_left]
        jnz     .bios
.next:
        cmp     byte [cs:queued], 0
        jne     .take
        mov     byte [cs:playing], 0            ; the queue has run dry: silence
        in      al, 61h
        and     al, 0FCh
        out     61h, al
        jmp     .bios
.take:
        movzx   si, byte [cs:queue_head]
        shl     si, 2
        mov     ax, [cs:queue + si + 2]
        mov     [cs:ticks_left], ax
        mov     ax, [cs:queue + si]
        inc     byte [cs:queue_head]
        and     byte [cs:queue_head], QUEUE_SIZE - 1
        dec     byte [cs:queued]
        test    ax, ax
        jz      .rest
        out     42h, al
        mov     al, ah
        out     42h, al
        in      al, 61h
        or      al, 3                           ; the timer's gate and the speaker on
        out     61h, al
        jmp     .bios
.rest:
        in      al, 61h
        and     al, 0FCh
        out     61h, al
.bios:
        dec     byte [cs:bios_countdown]
        jz      .pass_on
        mov     al, 20h                         ; end of interrupt
        out     20h, al
        pop     si
        pop     ax
        iret
.pass_on:
        mov     byte [cs:bios_countdown], FAST_TICKS_PER_CLOCK_TICK
        pop     si
        pop     ax
        jmp     far [cs:bios_timer]             ; the BIOS's tick, which ends the interrupt itself

on_break:
        mov     byte [cs:break_pressed], 1
        iret

on_ctrl_c:                                      ; DOS would end the program with the timer hooked
        iret

fast_ticks      dd 0
bios_timer      dd 0
bios_break      dd 0
dos_ctrl_c      dd 0
bios_countdown  db FAST_TICKS_PER_CLOCK_TICK
break_pressed   db 0
playing         db 0
queued          db 0
queue_head      db 0
ticks_left      dw 0
queue           times QUEUE_SIZE dd 0           ; each a divisor word and a length word
)";

// div needs DX as the upper half of the dividend, so the addend waits on the stack and comes back
// in BX. With ESI 37, CX 2 and DX 5, the quotient is 18 and the remainder 1, so AX becomes 23.
// Twice the remainder equals the divisor, a tie, and 23 is odd, so the result is 24. The addend
// goes in before the tie is judged because the sum has to come out even, not the quotient.
constexpr const char* kCompanionCode = R"(
; AX = ESI / CX + DX, rounded to the nearest whole hertz, a half to the even one.
companion:
        push    bx
        push    dx
        mov     ax, si
        xor     dx, dx
        div     cx
        pop     bx
        add     ax, bx
        shl     dx, 1                           ; twice the remainder against the divisor
        cmp     dx, cx
        jb      .done
        ja      .up
        test    al, 1
        jz      .done
.up:
        inc     ax
.done:
        pop     bx
        ret
)";

// The limit is doubled instead of the product being halved, so no bits are lost and the rounding
// happens once. 10001 * 5 = 50005 exceeds 32767 but not 65534, so it is shifted by one octave to
// 25002 with remainder 1. Twice that equals the divisor 2, a tie, and 25002 is already even. CL
// counts the octaves because a variable shift takes its count there.
constexpr const char* kMultipleCode = R"(
; AX = ESI * CX, brought down by whole octaves until it fits the speaker's top frequency, rounded to
; the nearest whole hertz, a half to the even one.
multiple:
        push    ebx
        push    ecx
        push    edx
        movzx   eax, cx
        imul    eax, esi
        mov     edx, 32767
        xor     cl, cl                          ; octaves down
.halve:
        cmp     eax, edx
        jbe     .fits
        shl     edx, 1
        inc     cl
        jmp     .halve
.fits:
        mov     edx, eax
        shr     eax, cl
        test    cl, cl
        jz      .done
        mov     ebx, 1
        shl     ebx, cl                         ; the divisor 2^octaves
        dec     ebx
        and     edx, ebx                        ; the remainder
        inc     ebx
        shl     edx, 1
        cmp     edx, ebx
        jb      .done
        ja      .up
        test    al, 1
        jz      .done
.up:
        inc     eax
.done:
        pop     edx
        pop     ecx
        pop     ebx
        ret
)";

// equ defines a name and puts no bytes into the program, so these lines can stand ahead of the
// first instruction.
std::string constant_line(const std::string& name, const std::string& value, const std::string& note)
{
    std::string text = name + std::string(name.size() < 24 ? 24 - name.size() : 1, ' ') + "equ " + value;
    if (!note.empty())
        text += std::string(text.size() < 48 ? 48 - text.size() : 1, ' ') + "; " + note;
    return text + "\n";
}

} // namespace

std::string print_nasm(const ExportedEffect& exported)
{
    const std::string stem = file_stem(exported);
    const std::string routine = effect_routine_name(exported);
    std::string out = "; " + describe(exported) + ".\n";
    out += "; Printed by: " + command_line(exported, "nasm") + "\n";
    out += "; Build: nasm -f bin -o " + stem + ".com " + source_name(exported, ".asm") + "\n";
    out += "; Run it in DOS (or DOSBox) on a 386 or later: " + stem + "\n";
    out += exported.cycles == 0
               ? "; It plays the effect again and again until a key is pressed, as the screen does;\n"
               : "; It plays " + std::to_string(exported.cycles) +
                     (exported.cycles == 1 ? " cycle" : " cycles") + ", fewer when a key is pressed;\n";
    out += "; the last tones play out, and Ctrl+Break stops it at once. Every way out silences the\n"
           "; speaker and gives the timer's rate and INT 8 back.\n\n";
    // DOS loads a .COM file at offset 100h of its segment, and org makes the addresses match. cpu
    // 386 lets NASM accept the 32-bit registers and refuse later instructions.
    out += "        cpu     386\n        org     100h\n\n";
    for (const Constant& constant : constants_of(exported)) {
        switch (constant.kind) {
        case Constant::Kind::length:
            out += constant_line(upper_snake(constant.name, "fast_ticks"),
                                 std::to_string(constant.clocks / kFastTickClocks), constant_note(constant));
            break;
        case Constant::Kind::pause:
            // The plain tone's next pass waits for its tone to end.
            if (constant.whole != 0)
                out += constant_line(upper_snake(constant.name, "clock_ticks"),
                                     std::to_string(SleepTicks(static_cast<std::int32_t>(constant.whole))),
                                     "Sleep " + std::to_string(constant.whole) +
                                         " as the screen pauses, from the last tone queued");
            break;
        case Constant::Kind::cycles:
            // A 0 is written too, because the %if in the loop below tests the name.
            out += constant_line("CYCLES", std::to_string(constant.whole), "0: until a key");
            break;
        case Constant::Kind::frequency:
        case Constant::Kind::step:
        case Constant::Kind::count:
            out += constant_line(upper_snake(constant.name, unit_of(constant.kind, {}, {})),
                                 std::to_string(constant.whole), constant_note(constant));
            break;
        }
    }
    // A .COM program is entered at its first byte, so this loop has to come before the other code.
    // last_cycle is set before the call, so the routine can shorten the cycle at whose start the
    // key was found; that cycle is still played before the loop ends.
    out += R"(
start:
        call    speaker_open
.cycle:
        mov     ah, 1                           ; a key waiting makes this cycle the last,
        int     16h
        jz      .play
        mov     ah, 0                           ; the key taken as the screen's poll takes it
        int     16h
        mov     byte [last_cycle], 1
.play:
        call    )" +
           routine + "\n";
    // Without the drain the next pass would queue its tone back to back with this one, as
    // speaker_tone returns before its tone has ended.
    if (exported.effect->loop == ScreenLoop::tone_per_pass)
        out += "        call    speaker_drain                   ; the next pass once the tone has ended\n";
    // The key's flag is tested ahead of the count, so a key ends a counted run early. With CYCLES
    // 3, cycles_played jumps back at 1 and 2 and falls through at 3. speaker_quit does not return,
    // which keeps execution out of the two variables behind the jump.
    out += R"(        cmp     byte [last_cycle], 0
        jne     .done
%if CYCLES > 0
        inc     word [cycles_played]
        cmp     word [cycles_played], CYCLES
        jb      .cycle
%else
        jmp     .cycle
%endif
.done:
        call    speaker_drain
        jmp     speaker_quit

cycles_played   dw 0
last_cycle      db 0                            ; 1 once a cycle's start has found a key

; ---- The effect: one cycle of it. ----

)";
    NasmWriter writer{exported};
    // A key ends any run of it, a counted one too.
    walk_cycle(exported.effect->cycle, writer, 1, last_cycle_shorter(exported, true));
    // The routine's name is an ordinary label and so the owner of the writer's dotted ones. At ret
    // the stack must be as it was on entry, which needs each repeat begun to have been ended.
    out += routine + ":\n" + writer.out + "        ret\n";
    if (uses_pitch(exported.effect->cycle, Pitch::Kind::companion))
        out += kCompanionCode;
    if (uses_pitch(exported.effect->cycle, Pitch::Kind::multiple))
        out += kMultipleCode;
    // timer_tick and the calls share the queue, so speaker_tone checks and fills it with
    // interrupts off; a tick could otherwise change queued between the look and the write. Its
    // wait runs sti directly before hlt: sti holds interrupts back for one more instruction, so
    // the tick cannot slip in between. The queue is a ring of four: with head 3 and one waiting, a
    // new tone goes to (3 + 1) & 3 = 0. A tone of 3 ticks is loaded at one tick and reaches 0 at
    // the third after it, which loads the next tone at once.
    out += kPlayerCode;
    return out;
}

} // namespace brimtone
