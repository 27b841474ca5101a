#pragma once

class QPainter;

// The voice-level waves shared by the dictation panel's wave and the input
// bar: a drawn level that breathes towards the microphone's target level, and
// three filled waves whose height follows it.
namespace VoiceWave {

constexpr int kTickIntervalMs = 15;

// One animation tick: the drawn level climbs by 1 towards the target and then
// swings between target - 5 and target - 1; a target below it is approached
// by 1 from above.
void tick(double &current, double target, bool &rising);

// Height of wave line (1, 2 or 3) at x (0 in the middle) over width x height
// at the level (percent), 0 for any other line and outside the humps of
// lines 2 and 3.
double lineY(double x, int line, double width, double height, double level, double phase1, double phase2,
             double phase3);

// Advances the three phases and fills the waves from the bottom edge up.
void paint(QPainter &painter, double width, double height, double level, double &phase1, double &phase2,
           double &phase3);

} // namespace VoiceWave
