// app/procedures.h - every procedure of the program, by the names the window binds them with.
#pragma once

#include <cstdint>

#include "runtime/core/runtime.h"

// ---- the main routine and the window (app/) ----
void NOKKURA_MAIN();        // start-up, then the key loop; never returns
void KEYTABLE();            // acts on KEY_CODE / KEY_TEXT as the key table says
void SETTITLE(rt::Window window);
extern const rt::FormDef MAINFORM;

// ---- the dump view (view/) ----
void DRAWPAGE();
void SETBUTTONS();

// ---- files (files/) ----
void OPENSUB();
