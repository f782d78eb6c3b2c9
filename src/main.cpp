// Start-up: take the terminal, the keyboard, the clock and the sound card, hand control to the
// shell, and give everything back on every way out.
#include <cstdio>

#include "console/console.h"
#include "console/runtime.h"
#include "shell/shell.h"

int main()
{
    return 0;
}
