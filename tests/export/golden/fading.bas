' Fading effect: start 4000, ending 100, fall rate .03, 1 cycle.
' Printed by: brimtone-render --effect F --values '4000,100,.03' --cycles 1 --as basic
' SOUND takes clock ticks (18.2 a second) and SLEEP whole seconds, as the screen does,
' so this plays with the screen's own timing. Run it in QBasic or QuickBASIC.
DECLARE SUB FadingEffect ()
CONST StartHz = 4000
CONST EndingHz = 100
CONST FallStepHz = -150
CONST FallTicks = .03
CONST ClickBelowHz = 200
CONST ClickHz = 30000
CONST ClickTicks = .1
CONST PauseSeconds = 1
CONST Cycles = 1

FOR cycle% = 1 TO Cycles
    FadingEffect
NEXT cycle%

' The effect: one cycle of it, to copy into a program of your own with its CONSTs.
SUB FadingEffect
    FOR f& = StartHz TO EndingHz STEP FallStepHz
        SOUND f&, FallTicks
        SOUND CINT(f& / 2 + 37), FallTicks
        SOUND CINT(f& / 3 + 37), FallTicks
        IF f& < ClickBelowHz THEN SOUND ClickHz, ClickTicks
    NEXT f&
    SLEEP PauseSeconds
END SUB
