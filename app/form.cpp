// app/form.cpp - the main window MAINFORM as data: caption, place, font, buttons, menu bar, icon.
#include <array>

#include "app/procedures.h"

namespace {

// The page buttons' font; the runtime falls back through the families in order.
constexpr rt::FontDef BUTTON_FONT{"ＭＳ Ｐゴシック,VL PGothic,IPAPGothic,VL Gothic", 0, 11};

// Five buttons side by side over the first three text rows, 72 to 472 pixels.
constexpr std::array<rt::ControlDef, 5> CONTROLS{{
    {"BUTTON1", "最初の頁", 72, 16, 80, 22, true, BUTTON_FONT},
    {"BUTTON2", "前    頁", 152, 16, 80, 22, true, BUTTON_FONT},
    {"BUTTON3", "次   頁", 232, 16, 80, 22, true, BUTTON_FONT},
    {"BUTTON4", "最後の頁", 312, 16, 80, 22, true, BUTTON_FONT},
    {"BUTTON5", "頁の指定", 392, 16, 80, 22, true, BUTTON_FONT},
}};

// The menu bar FORMMENU, in menu order; command numbers count from 256.
constexpr std::array<rt::MenuItemDef, 9> MENU{{
    {"file", "ファイル(&F)", 0, 0, false},
    {"open", "開く(&O)", 1, 256, false},
    {"savef", "上書き保存(&S)", 1, 257, false},
    {"name", "名前を付けて保存(&A)", 1, 258, false},
    {"sep1", "", 1, 0, true},
    {"print", "印刷(&P)", 1, 259, false},
    {"sep2", "", 1, 0, true},
    {"owari", "Nokkuraの終了(&X)", 1, 260, false},
    {"help", "へルプ(&H)", 0, 261, false},  // a command on the bar itself, no drop-down
}};

static const char* const ICON_XPM[] = {
    "32 32 8 1",
    "  c None",
    "# c #404040",
    ". c #FFFFFF",
    "o c #C0C0C0",
    "b c #0000FF",
    "n c #000080",
    "r c #FF0000",
    "k c #000000",
    "                                ",
    "                                ",
    "     ################           ",
    "     #..............##          ",
    "     #..............#o#         ",
    "     #..............#oo#        ",
    "     #..............#ooo#       ",
    "     #..............#oooo#      ",
    "     #..............#######     ",
    "     #....................#     ",
    "     #....................#     ",
    "     #..bbb.nnn.bbb.nnn...#     ",
    "     #..bbb.nnn.bbb.nnn...#     ",
    "     #..bbb.nnn.bbb.nnn...#     ",
    "     #....................#     ",
    "     #..nnn.bbb.nnn.bbb...#     ",
    "     #..nnn.bbb.nnn.bbb...#     ",
    "     #..nnn.bbb.nnn.bbb...#     ",
    "     #.....k..............#     ",
    "     #..bbbkrrr.bbb.nnn...#     ",
    "     #..bbbkrrr.bbb.nnn...#     ",
    "     #..bbbkrrr.bbb.nnn...#     ",
    "     #.....k..............#     ",
    "     #..nnn.bbb.nnn.bbb...#     ",
    "     #..nnn.bbb.nnn.bbb...#     ",
    "     #..nnn.bbb.nnn.bbb...#     ",
    "     #....................#     ",
    "     #....................#     ",
    "     #....................#     ",
    "     ######################     ",
    "                                ",
    "                                ",
};

}  // namespace

const rt::FormDef MAINFORM{
    "MAINFORM",
    "Nokkura",
    70, 54,       // outer top-left corner on the screen
    646, 468,     // outer size asked for; the runtime keeps it within what fits 80 x 24 cells
    0xFFFFFF,     // white ground
    0x000000,     // black text
    rt::FontDef{"FixedSys,VL Gothic,IPAGothic", 18, 0},
    CONTROLS,
    MENU,
    ICON_XPM,
};
