// runtime/core/formdef.h - a window as data: the definition the desktop builds the main form from.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "runtime/core/types.h"

namespace rt {

// A font by the families to try in order (comma-separated), the first that is installed
// wins. Either a character height in pixels or a size in points is given.
struct FontDef {
  const char* families = "";
  int pixelHeight = 0;  // 0: use points
  int points = 0;
};

// A push button, a child of the form; positions in client pixels.
struct ControlDef {
  const char* name;     // upper case, e.g. "BUTTON1"; its click runs name + "_ON"
  const char* caption;  // UTF-8
  int x, y, w, h;
  bool tabStop;         // Tab and Shift+Tab reach it; Space then presses it
  FontDef font;
  // The key chord that presses the button, in the portable form ("PgDown", "Ctrl+G");
  // nullptr or "" for none. The key is the button's own click, in its turn among the
  // keys, and does nothing while the button is disabled; it never enters the key queue.
  const char* shortcut = nullptr;
};

// One entry of the menu bar or of a drop-down; in menu order.
struct MenuItemDef {
  const char* name;  // e.g. "open"; its command runs the name in upper case + "_ON"
  const char* text;  // UTF-8 with & before the mnemonic; "" for a separator
  int depth;         // 0 on the bar, 1 inside the drop-down opened by the last depth-0 item
  int command;       // command number from 256, 0 for a drop-down title or a separator
  bool separator;
  // The key chord that gives the same command, in the portable form ("Ctrl+O",
  // "Ctrl+Shift+S", "F1"); nullptr or "" for none. Shown beside the item in its drop-down.
  const char* shortcut = nullptr;
};

struct FormDef {
  const char* name;        // "MAINFORM"
  const char* caption;     // initial caption
  int x, y;                // outer top-left corner on the screen; the window opens at the
                           // outer size that fits the 80 x 24 text area exactly
  uint32_t background;     // 0xRRGGBB
  uint32_t foreground;     // 0xRRGGBB
  FontDef font;            // the text area's font
  std::span<const ControlDef> controls;
  std::span<const MenuItemDef> menu;
  std::span<const unsigned char> icon;  // a PNG image of 32 x 32 pixels; empty for none
};

// The control whose key is the chord (portable form), NULL_WINDOW for none: controls
// are numbered from 2 in the order of the definition.
inline Window controlOfShortcut(const FormDef& form, std::string_view chord) {
  for (std::size_t i = 0; i < form.controls.size(); ++i) {
    const char* key = form.controls[i].shortcut;
    if (key && *key && chord == key) return static_cast<Window>(i) + 2;
  }
  return NULL_WINDOW;
}

// The program's procedures, bound to events by name.
using ClickProc = void (*)(Window);
using MouseDownProc = void (*)(Window, int16_t button, int16_t shift, float x, float y);
using QueryCloseProc = void (*)(Window, int16_t& cancel, int16_t reason);

struct Procedure {
  const char* name;  // e.g. "BUTTON1_ON", "MAINFORM_MOUSEDOWN"
  std::variant<ClickProc, MouseDownProc, QueryCloseProc> proc;
};

// Everything the runtime needs of the program to start it.
struct Program {
  const char* fileName;                 // "nokkura": the error box's caption is this + ".EXE"
  const FormDef* form;                  // the main window
  std::span<const Procedure> procedures;
  void (*main)();                       // start-up: returns once the first page is drawn
  void (*keyLoop)();                    // the key loop; never returns
};

// Defined by the program (app/).
extern const Program PROGRAM;

}  // namespace rt
