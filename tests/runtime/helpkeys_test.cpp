// tests/runtime/helpkeys_test.cpp - the help text and the manual page name every key the program answers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/procedures.h"
#include "runtime/core/formdef.h"
#include "tests/runtime/support.h"

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The keys as the texts write them: the definition's chords, with the page keys under
// the names on their caps.
std::string named(std::string chord) {
  for (auto [portable, cap] : {std::pair{"PgUp", "PageUp"}, std::pair{"PgDown", "PageDown"}}) {
    const auto at = chord.find(portable);
    if (at != std::string::npos && chord.size() == at + std::string(portable).size()) chord.replace(at, chord.size() - at, cap);
  }
  return chord;
}

TEST(HelpText, NamesEveryKeyOfTheMenusTheButtonsAndTheWindow) {
  std::vector<std::string> keys;
  for (const rt::MenuItemDef& item : MAINFORM.menu)
    if (item.shortcut && *item.shortcut) keys.push_back(named(item.shortcut));
  for (const rt::ControlDef& control : MAINFORM.controls)
    if (control.shortcut && *control.shortcut) keys.push_back(named(control.shortcut));
  // The window's own: its system menu, its close, the focus through the buttons.
  for (const char* k : {"Alt+Space", "Shift+F10", "Menu", "Alt+F4", "Tab", "Shift+Tab", "Space"}) keys.push_back(k);
  ASSERT_EQ(keys.size(), 6u + 5u + 7u);
  const std::string help = read(NOKKURA_SOURCE_DIR "/doc/ソフトウェア説明書.txt");
  const std::string manual = read(NOKKURA_SOURCE_DIR "/data/nokkura.1.in");
  ASSERT_FALSE(help.empty());
  ASSERT_FALSE(manual.empty());
  for (const std::string& k : keys) {
    EXPECT_NE(help.find(k), std::string::npos) << "the help text does not name " << k;
    EXPECT_NE(manual.find(k), std::string::npos) << "the manual page does not name " << k;
  }
}

}  // namespace
