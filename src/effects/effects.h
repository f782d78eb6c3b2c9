// The nine effect screens behind the menu keys N, R, F, P, S, B, G, T and W.
#pragma once

namespace brimtone {

class Console;

void NormalSound(Console& console);
void RisingEffect(Console& console);
void FadingEffect(Console& console);
void PulseEffect(Console& console);
void SirenEffect(Console& console);
void BurstEffect(Console& console);
void GradualRiseEffect(Console& console);
void TimedWaitEffect(Console& console);
void WarblePauseEffect(Console& console);

} // namespace brimtone
