#!/bin/sh
# Rising effect: start 37, ending 39, 3 cycles.
# Printed by: brimtone-render --effect R --values '37,39' --cycles 3 --as beep
# Run: sh rising.sh   (needs the beep utility and access to the speaker)
# beep takes whole milliseconds: each length is rounded where it ends, so no tone starts more
# than 0.5 ms from the screen's moment; beep also leaves a short gap of its own between
# notes, and a longer one between the groups of notes it is started with.
set -eu

START_HZ=37
ENDING_HZ=39
STEP_HZ=1
# 0.07 clock tick, as Sound plays it: 3 fast ticks, 5.149 ms
NOTE_CLOCKS=6144
CYCLES=3

# Sound's queue as the PC keeps it, in timer clocks: the moment the effect has reached, the tone
# queued last, and what is not yet written out ("hertz,start,end" for a tone, which a cut may still
# shorten or drop, "cycle" where a cycle begins and "may_end" where the last one ends early).
FAST_TICK_CLOCKS=2048
now=0 last_start=0 last_end=0 queued="" written_end=""

# Writes out, a line each, what has ended by the moment $1, which nothing can change any more:
# "tone HZ CLOCKS", "rest CLOCKS" for the silence before a tone (none before the first), "cycle"
# and "may_end". beep takes 1 to 19999 Hz: a tone whose pitch on the PC (1193180 / divisor) is
# 20000 Hz or more, far above hearing, is a rest of its length.
settle() {
    left=""
    for entry in $queued; do
        if [ -n "$left" ]; then
            left="$left $entry"
        elif [ "${entry%%,*}" = "$entry" ]; then
            echo "$entry"
        elif [ "${entry##*,}" -gt "$1" ]; then
            left=$entry
        else
            hz=${entry%%,*} start=${entry#*,} end=${entry##*,}
            start=${start%,*}
            if [ -n "$written_end" ] && [ "$start" -gt "$written_end" ]; then
                echo "rest $((start - written_end))"
            fi
            if [ $((1193180 / hz)) -le 59 ]; then echo "rest $((end - start))"; else echo "tone $hz $((end - start))"; fi
            written_end=$end
        fi
    done
    queued=$left
}

# Sound: queues $1 Hz for $2 clocks after the tones before it, back to back, once fewer than two
# tones wait and the sounding one has at most a fast tick left; a tone queued to a silent speaker
# starts at the next fast tick.
note() {
    # Before the last tone has started, the one before it is the sounding one.
    if [ "$now" -lt "$last_start" ]; then release=$((last_start - FAST_TICK_CLOCKS)); else release=$((last_end - FAST_TICK_CLOCKS)); fi
    if [ "$release" -gt "$now" ]; then now=$release; fi
    settle "$now"
    if [ "$now" -ge "$last_end" ]; then last_start=$((now + FAST_TICK_CLOCKS)); else last_start=$last_end; fi
    last_end=$((last_start + $2))
    queued="$queued $1,$last_start,$last_end"
}

# Sound with a length of 0: the sounding tone ends now, and the queued ones are dropped.
cut() {
    left=""
    for entry in $queued; do
        if [ "${entry%%,*}" = "$entry" ]; then
            left="$left $entry"
        else
            start=${entry#*,}
            if [ "${start%,*}" -lt "$now" ]; then left="$left ${entry%,*},$now"; fi
        fi
    done
    queued=$left last_start=$now last_end=$now
    settle "$now"
}

# Sleep: $1 clocks from the last note queued, while the queued tones sound on.
pause() {
    now=$((now + $1))
    settle "$now"
}

# Waits until the queued tones have ended.
drain() {
    if [ "$last_end" -gt "$now" ]; then now=$last_end; fi
    settle "$now"
}

# The end: every tone written out, and the silence up to where the next cycle would begin.
finish() {
    settle "$last_end"
    if [ -n "$written_end" ] && [ $((now + FAST_TICK_CLOCKS)) -gt "$written_end" ]; then
        echo "rest $((now + FAST_TICK_CLOCKS - written_end))"
    fi
}

# Plays the lines: NOTES_PER_BEEP notes to a beep, joined with -n, each silence a -D after the note
# before it (or, before the first note, a sleep). Lengths come in timer clocks and go to beep in
# whole milliseconds, each rounded where it ends counted from the first tone, so the roundings do
# not add up.
NOTES_PER_BEEP=500
flush() {
    if [ "$silence" -gt 0 ] && [ "$notes" -gt 0 ]; then args="$args -D $silence" silence=0; fi
    # shellcheck disable=SC2086
    if [ "$notes" -gt 0 ]; then beep $args; fi
    args="" notes=0
}
play() {
    args="" notes=0 silence=0 at=0 at_ms=0 found="" heard=yes
    while read -r word hz clocks; do
        if [ "$word" = cycle ]; then
            # A cycle begins once the one before it has played: the one whose start found a key is
            # the last, up to its may_end where it has one. After a cycle that sounds nothing it
            # waits for the key rather than going round and round.
            flush
            if [ -n "$found" ]; then return 0; fi
            if [ -z "$heard" ]; then
                wait_for_key
                found=yes
            elif key_pressed; then
                found=yes
            fi
            heard=""
            continue
        fi
        if [ "$word" = may_end ]; then
            if [ -n "$found" ]; then
                flush
                return 0
            fi
            continue
        fi
        heard=yes
        if [ "$word" = rest ]; then clocks=$hz; fi
        at=$((at + clocks))
        ms=$(((at * 1000 + 596590) / 1193180 - at_ms))
        at_ms=$((at_ms + ms))
        if [ "$word" = rest ]; then
            silence=$((silence + ms))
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
        if [ "$notes" -eq "$NOTES_PER_BEEP" ]; then flush; fi
        args="$args${args:+ -n} -f $hz -l $ms"
        notes=$((notes + 1))
    done
    flush
}

# Every tone and silence in order, played as they come.
{
cycle=0
while [ "$cycle" -lt "$CYCLES" ]; do
    f=$START_HZ
    while [ "$f" -le "$ENDING_HZ" ]; do
        note "$f" "$NOTE_CLOCKS"
        f=$((f + STEP_HZ))
    done
    cycle=$((cycle + 1))
done
finish
} | play
