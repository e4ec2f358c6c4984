// app/help.cpp - Help on the menu bar: the help text opened in the desktop's program for text files.
#include "app/procedures.h"

void HELP_ON(rt::Window) {
  // Looked up in the folder the program was started in; opened without waiting.
  rt::shellOpen("ソフトウェア説明書.txt");
}
