// files/filter.h - the filter list that the open and the save-as dialogs share.
#pragma once

#include "runtime/core/runtime.h"

// Four items joined by ";": text files (preselected), BASIC sources, HTML, everything.
inline const rt::Text FILE_FILTER =
    "テキスト ファイル(*.txt);BASIC ソース(*.bas,*.sub);HTML  テキスト(*.html,*.htm);すべてのファイル(*.*)";
