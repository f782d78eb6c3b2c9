#!/bin/sh
# Warble pause effect: first 523.25, second 659.26, 2 cycles.
# Printed by: brimtone-render --effect W --values '523.25,659.26' --cycles 2 --as beep
# Run: sh warble_pause.sh   (needs the beep utility and access to the speaker)
# beep takes whole milliseconds: against the screen's timing that moves the worst tone by
# -0.313 ms and each whole cycle by -18.500 ms; no tone starts more than 37.309 ms
# from the screen's moment over the 2 cycles.
# beep also leaves a short gap of its own between notes.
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

# The notes gathered so far, each "-f HZ -l MS" with a "-D MS" delay after it where a rest follows.
chain=""
note() { chain="$chain -n -f $1 -l $2"; }
rest() { chain="$chain -D $1"; }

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

# The chain starts with a -n that joins it to nothing.
# shellcheck disable=SC2086
exec beep ${chain# -n}
