// The program shell: the title screen, the main menu with its closing screen, the introduction.
#pragma once

namespace brimtone {

class Console;
class TriedEffects;

// Runs once at start-up and sets ColorMonitor from the key that ends it.
void TitleScreen(Console& console);
// The main loop; leaves only through ExitScreen. Every effect screen that returns is added to
// `tried`.
[[noreturn]] void MainMenu(Console& console, TriedEffects& tried);
[[noreturn]] void ExitScreen(Console& console);
void IntroductionPages(Console& console);
void ClosingJingle(Console& console);

} // namespace brimtone
