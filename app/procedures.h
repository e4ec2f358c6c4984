// app/procedures.h - every procedure of the program, by the names the window binds them with.
#pragma once

#include <cstdint>

#include "runtime/core/runtime.h"

// ---- the main routine and the window (app/) ----
void NOKKURA_MAIN();        // start-up, up to the first page drawn
void KEYLOOP();             // the key loop that follows it; never returns
void KEYTABLE();            // acts on KEY_CODE / KEY_TEXT as the key table says
void SETTITLE(rt::Window window);
void OWARI_ON(rt::Window window);
void MAINFORM_QUERYCLOSE(rt::Window window, int16_t& cancel, int16_t reason);
void HELP_ON(rt::Window window);
extern const rt::FormDef MAINFORM;

// ---- the dump view (view/) ----
void DRAWPAGE();
void SETBUTTONS();
void CURSORRIGHT();
void CURSORLEFT();
void CURSORUP();
void CURSORDOWN();
void PUTDIGIT();
void MAINFORM_MOUSEDOWN(rt::Window window, int16_t button, int16_t shift, float x, float y);
void BUTTON1_ON(rt::Window window);
void BUTTON2_ON(rt::Window window);
void BUTTON3_ON(rt::Window window);
void BUTTON4_ON(rt::Window window);
void BUTTON5_ON(rt::Window window);

// ---- files (files/) ----
void OPENSUB();
void RECOVERSAVES();       // plays back saves in place that were interrupted, and says so
void TELLCOPIES();         // tells of the emergency copies of unsaved edits that earlier runs left
// Writes the document over FILE_NAME; where another program changed or replaced that file
// since this program last opened or saved it, asks first. -1 when the user keeps the file
// as it is (nothing written, the edits stay), else 0. The main window shows the wait
// cursor and owns the question.
int16_t WRITEFILE();
void SAVEF_ON(rt::Window window);
void NAME_ON(rt::Window window);
int16_t CHECKFILE();
void OPEN_ON(rt::Window window);
void PRINT_ON(rt::Window window);
