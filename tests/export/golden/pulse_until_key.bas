' Pulse effect: start 600, ending 1600, duration rate .5, until a key.
' Printed by: brimtone-render --effect P --values '600,1600,.5' --cycles 0 --as basic
' SOUND takes clock ticks (18.2 a second) and SLEEP whole seconds, as the screen does,
' so this plays with the screen's own timing. Run it in QBasic or QuickBASIC.
DECLARE SUB PulseEffect (LastCycle%)
CONST StartHz = 600
CONST EndingHz = 1600
CONST StepHz = 200
CONST DurationTicks = .5
CONST Cycles = 0

DO
    k$ = INKEY$
    PulseEffect k$ <> ""
LOOP WHILE k$ = ""

' The effect: one cycle of it, to copy into a program of your own with its CONSTs.
SUB PulseEffect (LastCycle%)
    FOR f& = StartHz TO EndingHz STEP StepHz
        SOUND f&, DurationTicks
        IF LastCycle% THEN EXIT FOR ' the last cycle ends after one note, as the screen's does
    NEXT f&
END SUB
