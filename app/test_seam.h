// app/test_seam.h - the program's test seam: what only the tests and the benchmarks call, never the program.
#pragma once

// Puts every variable of app/state.h back to its state before start-up, so that each
// case starts fresh.
void RESETSTATE();
