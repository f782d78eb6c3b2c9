#!/bin/sh
# Rising effect: start 37, ending 39, 3 cycles.
# Printed by: brimtone-render --effect R --values '37,39' --cycles 3 --as beep
# Run: sh rising.sh   (needs the beep utility and access to the speaker)
# beep takes whole milliseconds: against the screen's timing that moves the worst tone by
# -0.149 ms and each whole cycle by -0.448 ms; no tone starts more than 1.194 ms
# from the screen's moment over the 3 cycles.
# beep also leaves a short gap of its own between notes.
set -eu

START_HZ=37
ENDING_HZ=39
STEP_HZ=1
# 0.07 clock tick, as Sound plays it: 3 fast ticks, 5.149 ms
NOTE_MS=5
CYCLES=3

# The notes gathered so far, each "-f HZ -l MS" with a "-D MS" delay after it where a rest follows.
chain=""
note() { chain="$chain -n -f $1 -l $2"; }
rest() { chain="$chain -D $1"; }

cycle=0
while [ "$cycle" -lt "$CYCLES" ]; do
    f=$START_HZ
    while [ "$f" -le "$ENDING_HZ" ]; do
        note "$f" "$NOTE_MS"
        f=$((f + STEP_HZ))
    done
    cycle=$((cycle + 1))
done

# The chain starts with a -n that joins it to nothing.
# shellcheck disable=SC2086
exec beep ${chain# -n}
