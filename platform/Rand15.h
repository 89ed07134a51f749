// The 15-bit generator that non-physical choices use (values 0..32767, one state per thread):
// a random slice variant for display, the amorphous object of the Ronchigram probe, the seeds of
// slice creation. A thread that never seeds starts from the clock.
#pragma once

constexpr int RAND15_MAX = 32767;

void SeedRand15(unsigned seed);
int Rand15();
