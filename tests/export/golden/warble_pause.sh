#!/bin/sh
# Warble pause effect: first 523.25, second 659.26, 2 cycles.
# Printed by: brimtone-render --effect W --values '523.25,659.26' --cycles 2 --as beep
# Run: sh warble_pause.sh   (needs the beep utility and access to the speaker)
# beep takes whole milliseconds: against the screen's timing that moves the worst tone by
# -0.313 ms and each whole cycle by -18.500 ms; no tone starts more than 37.309 ms
# from the screen's moment over the 2 cycles.
# beep also leaves a short gap of its own between notes, and a longer one between the
# groups of notes it is started with.
set -eu

ALTERNATIONS=30
# 523.25 as typed, played as 523
FIRST_HZ=523
# 0.4 clock tick, as Sound plays it: 13 fast ticks, 22.313 ms
NOTE_MS=22
# 659.26 as typed, played as 659
SECOND_HZ=659
# Sleep 2 as the screen pauses (36 clock ticks from the last note queued): 1932.691 ms of silence
PAUSE_MS=1933
CYCLES=2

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
    alternation=0
    while [ "$alternation" -lt "$ALTERNATIONS" ]; do
        note "$FIRST_HZ" "$NOTE_MS"
        note "$SECOND_HZ" "$NOTE_MS"
        alternation=$((alternation + 1))
    done
    rest "$PAUSE_MS"
    cycle=$((cycle + 1))
done
} | play
