' Rising effect: start 37, ending 39, 3 cycles.
' Printed by: brimtone-render --effect R --values '37,39' --cycles 3 --as basic
' SOUND takes clock ticks (18.2 a second) and SLEEP whole seconds, as the screen does,
' so this plays with the screen's own timing. Run it in QBasic or QuickBASIC.
DECLARE SUB RisingEffect ()
CONST StartHz = 37
CONST EndingHz = 39
CONST StepHz = 1
CONST NoteTicks = .07
CONST Cycles = 3

FOR cycle% = 1 TO Cycles
    RisingEffect
NEXT cycle%

' The effect: one cycle of it, to copy into a program of your own with its CONSTs.
SUB RisingEffect
    FOR f& = StartHz TO EndingHz STEP StepHz
        SOUND f&, NoteTicks
    NEXT f&
END SUB
