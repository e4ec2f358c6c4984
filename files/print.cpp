// files/print.cpp - File > Print: a hard copy of the page on screen on the default printer.
#include "app/procedures.h"

void PRINT_ON(rt::Window window) {
  // Text and graphics, no option bits: the runtime's hard copy does the whole work.
  rt::hardCopy(window);
}
