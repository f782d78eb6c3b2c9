#!/bin/sh
# Rising effect: start 37, ending 39, 3 cycles.
# Printed by: brimtone-render --effect R --values '37,39' --cycles 3 --as beep
# Run: sh rising.sh   (needs the beep utility and access to the speaker)
# beep takes whole milliseconds: against the screen's timing that moves the worst tone by
# -0.149 ms and each whole cycle by -0.448 ms; no tone starts more than 1.194 ms
# from the screen's moment over the 3 cycles.
# beep also leaves a short gap of its own between notes, and a longer one between the
# groups of notes it is started with.
set -eu

START_HZ=37
ENDING_HZ=39
STEP_HZ=1
# 0.07 clock tick, as Sound plays it: 3 fast ticks, 5.149 ms
NOTE_MS=5
CYCLES=3

# Each note is a line of beep's arguments, each silence a line "rest MS". beep takes 1 to 19999 Hz:
# a note whose pitch on the PC (1193180 / divisor) is 20000 Hz or more, far above hearing, is a rest
# of its length.
note() {
    if [ $((1193180 / $1)) -le 59 ]; then echo "rest $2"; else echo "-f $1 -l $2"; fi
}
rest() { echo "rest $1"; }

# Plays the lines: NOTES_PER_BEEP notes to a beep, joined with -n, each silence a -D after the note
# before it (or, before the first note, a sleep).
NOTES_PER_BEEP=500
play() {
    args="" notes=0 silence=0
    while read -r word value; do
        if [ "$word" = rest ]; then
            silence=$((silence + value))
            continue
        fi
        if [ "$silence" -gt 0 ]; then
            if [ "$notes" -eq 0 ]; then
                sleep "$((silence / 1000)).$(printf '%03d' $((silence % 1000)))"
            else
                args="$args -D $silence"
            fi
            silence=0
        fi
        if [ "$notes" -eq "$NOTES_PER_BEEP" ]; then
            # shellcheck disable=SC2086
            beep $args
            args="" notes=0
        fi
        args="$args${args:+ -n} $word $value"
        notes=$((notes + 1))
    done
    if [ "$silence" -gt 0 ] && [ "$notes" -gt 0 ]; then args="$args -D $silence"; fi
    # shellcheck disable=SC2086
    if [ "$notes" -gt 0 ]; then beep $args; fi
}

# Every note and silence in order, played as they come.
{
cycle=0
while [ "$cycle" -lt "$CYCLES" ]; do
    f=$START_HZ
    while [ "$f" -le "$ENDING_HZ" ]; do
        note "$f" "$NOTE_MS"
        f=$((f + STEP_HZ))
    done
    cycle=$((cycle + 1))
done
} | play
