// view/pages.cpp - the five page buttons: first, previous, next, last, and the page-number prompt.
//
// The handlers only set CURRENT_PAGE and ask for a redraw; they test no bounds. The
// disabled previous and next buttons keep the page in range, and the runtime drops a
// click that was queued before its button was disabled.
#include <cmath>
#include <string>

#include "app/procedures.h"
#include "app/state.h"

void BUTTON1_ON(rt::Window) {
  CURRENT_PAGE = 1;
  REDRAW_REQUEST = REDRAW_BY_BUTTON1;
}

void BUTTON2_ON(rt::Window) {
  CURRENT_PAGE = CURRENT_PAGE - 1;
  REDRAW_REQUEST = REDRAW_BY_BUTTON2;
}

void BUTTON3_ON(rt::Window) {
  CURRENT_PAGE = CURRENT_PAGE + 1;
  REDRAW_REQUEST = REDRAW_BY_BUTTON3;
}

void BUTTON4_ON(rt::Window) {
  CURRENT_PAGE = PAGE_COUNT;
  REDRAW_REQUEST = REDRAW_BY_BUTTON4;
}

void BUTTON5_ON(rt::Window) {
  const rt::Text caption = "頁の指定";
  const rt::Text prompt = "1～ " + std::to_string(PAGE_COUNT) + "のぺージＮＯを入カして下さい";
  for (;;) {
    rt::beep();  // before every showing, the first one too
    const rt::Text answer = rt::inputBox(MAIN_FORM, caption, prompt, "");
    if (answer == rt::CANCEL_MARKER) break;
    const double n = rt::val(answer);
    if (n >= 1 && n <= PAGE_COUNT && n == std::floor(n)) {
      CURRENT_PAGE = static_cast<float>(n);
      break;
    }
  }
  rt::locate(0, 0, false);
  REDRAW_REQUEST = REDRAW_BY_BUTTON5;  // a cancel too redraws the page and puts the cursor on its first byte
}
