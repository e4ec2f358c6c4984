// app/title.cpp - the window title: the fixed head, the file's path and the page.
#include <string>

#include "app/procedures.h"
#include "app/state.h"

void SETTITLE(rt::Window window) {
  // The page number has a blank where a minus sign would stand; the count has none.
  rt::Text title = TITLE_PREFIX + FILE_NAME + "  ﾍﾟｰｼﾞ=" + " " +
                   std::to_string(static_cast<int>(CURRENT_PAGE)) + "/" + std::to_string(PAGE_COUNT);
  rt::setCaption(window, title);
}
