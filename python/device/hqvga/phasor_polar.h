// Polar form of integer phasors (a, b): the phase atan2(a, b) wrapped into [0, 2 pi) and
// half the length. The phase is computed in float arithmetic and lies within 5e-7 rad of
// the exact angle (the float spacing near 2 pi is 4.8e-7; bit-exactness with the double
// arctangent would cost several times the whole frame); the half length is bit for bit
// (float)(0.5 * std::sqrt(double(a) * a + double(b) * b)). Valid for |a|, |b| <= 32767
// (every difference of two converted samples). The scalar reference of the 240 x 180
// depth's vector loop.
#pragma once

namespace Korvane::hqvga {

float phasorPhase(int a, int b);  // phasorPhase(0, 0) is 0
float phasorHalfLength(int a, int b);

}  // namespace Korvane::hqvga
