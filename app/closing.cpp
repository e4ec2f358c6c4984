// app/closing.cpp - how the program ends: File > exit and the close request.
#include "app/procedures.h"
#include "app/state.h"

void OWARI_ON(rt::Window) {
  if (CHECKFILE() != 0) return;
  rt::end(0);
}

void MAINFORM_QUERYCLOSE(rt::Window, int16_t& cancel, int16_t) { cancel = CHECKFILE(); }
