// files/print.cpp - File > Print: a hard copy of the page on screen on the default printer.
#include "app/procedures.h"

void PRINT_ON(rt::Window) {
  // Text and graphics, no option bits: the runtime's hard copy of the main window does
  // the whole work.
  rt::hardCopy();
}
