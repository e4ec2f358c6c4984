// app/closing.cpp - how the program ends (File > exit, the close request) and Help.
#include "app/procedures.h"
#include "app/state.h"

void OWARI_ON(rt::Window) {
  if (CHECKFILE() != 0) return;
  rt::end(0);
}

void MAINFORM_QUERYCLOSE(rt::Window, int16_t& cancel, int16_t) { cancel = CHECKFILE(); }

void HELP_ON(rt::Window) {
  // Looked up in the folder the program was started in; opened without waiting.
  rt::shellOpen("ソフトウェア説明書.txt");
}
