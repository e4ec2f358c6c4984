// tests/core/cp932_test.cpp - code page 932: every single byte, pairs in a row, the pair table, text conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/cp932.h"

namespace {

using rt::cp932::Glyph;
using rt::cp932::PlacedGlyph;

// The painting rule for one byte alone, written out range by range.
struct Range {
  int lo, hi;
  Glyph::Kind kind;
  bool lead;
};
constexpr Range SINGLE_RULE[] = {
    {0x00, 0x00, Glyph::BLANK, false},        // code 0 draws nothing
    {0x01, 0x1F, Glyph::PLACEHOLDER, false},  // controls never act
    {0x20, 0x20, Glyph::BLANK, false},        // the space
    {0x21, 0x7E, Glyph::CHAR, false},         // ASCII, 0x5C and 0x7E included
    {0x7F, 0x80, Glyph::PLACEHOLDER, false},
    {0x81, 0x9F, Glyph::PLACEHOLDER, true},  // a lead byte alone
    {0xA0, 0xA0, Glyph::PLACEHOLDER, false},
    {0xA1, 0xDF, Glyph::CHAR, false},        // half-width katakana
    {0xE0, 0xFC, Glyph::PLACEHOLDER, true},  // a lead byte alone
    {0xFD, 0xFF, Glyph::PLACEHOLDER, false},
};

TEST(Cp932, EverySingleByteByTheRule) {
  int covered = 0;
  for (const Range& r : SINGLE_RULE) {
    for (int b = r.lo; b <= r.hi; ++b, ++covered) {
      SCOPED_TRACE(::testing::Message() << "byte 0x" << std::hex << b);
      const Glyph g = rt::cp932::single(static_cast<uint8_t>(b));
      EXPECT_EQ(g.kind, r.kind);
      EXPECT_EQ(rt::cp932::isLead(static_cast<uint8_t>(b)), r.lead);
      if (r.kind == Glyph::CHAR) {
        const char32_t want = b < 0x80 ? char32_t(b) : char32_t(0xFF61 + (b - 0xA1));
        EXPECT_EQ(g.ch, want);
      }
    }
  }
  EXPECT_EQ(covered, 256);  // the rule above leaves no byte out
}

TEST(Cp932, PairTable) {
  EXPECT_EQ(rt::cp932::pair(0x82, 0x9F), U'ぁ');
  EXPECT_EQ(rt::cp932::pair(0x82, 0xA0), U'あ');
  EXPECT_EQ(rt::cp932::pair(0x88, 0x9F), U'亜');
  EXPECT_EQ(rt::cp932::pair(0x81, 0x40), U'\u3000');   // the ideographic space
  EXPECT_EQ(rt::cp932::pair(0x81, 0x5F), U'＼');       // not the yen sign
  EXPECT_EQ(rt::cp932::pair(0x82, 0x41), 0U);          // an unassigned pair
  EXPECT_EQ(rt::cp932::pair(0x82, 0x20), 0U);          // no trail byte
  EXPECT_EQ(rt::cp932::pair(0x41, 0x41), 0U);          // no lead byte
  EXPECT_EQ(rt::cp932::pair(0xF0, 0x40), U'\uE000');   // user-defined: private use

  // Over all 65,536 byte pairs: 9,604 are characters, all with a lead byte and a trail
  // from 0x40 to 0xFC but 0x7F; the 1,880 user-defined ones (F040 to F9FC) are exactly
  // those in the private use area. Each lies in the Basic Multilingual Plane: the text
  // given to screen readers counts one offset a glyph.
  int valid = 0, privateUse = 0;
  for (int lead = 0; lead < 256; ++lead)
    for (int trail = 0; trail < 256; ++trail) {
      const char32_t c = rt::cp932::pair(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      if (c == 0) continue;
      ++valid;
      EXPECT_LE(c, 0xFFFFU) << lead << " " << trail;
      EXPECT_TRUE(rt::cp932::isLead(static_cast<uint8_t>(lead))) << lead;
      EXPECT_TRUE(trail >= 0x40 && trail <= 0xFC && trail != 0x7F) << lead << " " << trail;
      const bool pua = c >= 0xE000 && c <= 0xF8FF;
      privateUse += pua;
      EXPECT_EQ(pua, lead >= 0xF0 && lead <= 0xF9) << lead << " " << trail;
    }
  EXPECT_EQ(valid, 9604);
  EXPECT_EQ(privateUse, 1880);
}

// A glyph as text, so a whole row compares in one line: "0:W3041 2:C41 3:P 4:B".
std::string describe(const std::vector<PlacedGlyph>& row) {
  std::string out;
  char buf[32];
  for (const PlacedGlyph& g : row) {
    static const char KIND[] = "BCWP";
    if (g.glyph.kind == Glyph::CHAR || g.glyph.kind == Glyph::WIDE)
      std::snprintf(buf, sizeof buf, "%d:%c%X ", g.col, KIND[g.glyph.kind], unsigned(g.glyph.ch));
    else
      std::snprintf(buf, sizeof buf, "%d:%c ", g.col, KIND[g.glyph.kind]);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(Cp932, LayoutRow) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* glyphs;
  } const cases[] = {
      {"a pair is one wide glyph, the trail's cell has none", "\x82\xA0", "0:W3042"},
      {"kanji between ASCII", "A\x88\x9F" "B", "0:C41 1:W4E9C 3:C42"},
      {"a lead before a byte that is no trail: the next byte stands alone", "\x82\x41", "0:P 1:C41"},
      {"a lead before a space", "\x82 ", "0:P 1:B"},
      {"a lead before a control", "\x81\x7F", "0:P 1:P"},
      {"a lead in the last column", "AB\x82", "0:C41 1:C42 2:P"},
      {"a lead as the trail of another lead", "\x82\x82\xA0", "0:WFF42 2:P"},
      {"user-defined pair: two placeholders", std::string("\xF0\x40" "A"), "0:P 1:P 2:C41"},
      {"last user-defined pair", "\xF9\xFC", "0:P 1:P"},
      {"no lead bytes", std::string("\x00\x0D\x80\xA0\xFD\x40", 6), "0:B 1:P 2:P 3:P 4:P 5:C40"},
      {"an empty row", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(rt::cp932::layoutRow(c.bytes)), c.glyphs) << c.what;
}

TEST(Cp932, EncodeTheProgramsTexts) {
  EXPECT_EQ(rt::cp932::encode("ﾃﾞ-ﾀの位置 "), "\xC3\xDE-\xC0\x82\xCC\x88\xCA\x92\x75 ");  // 11 bytes, 11 cells
  EXPECT_EQ(rt::cp932::encode("C:\\~"), "C:\\~");  // backslash and tilde stay ASCII
  // Texts of the window, the dialogs and the help file: each comes back from its bytes.
  for (const char* text : {"ﾃﾞ-ﾀの位置 ", "Nokkura  ﾌｧｲﾙ名=", "  ﾍﾟｰｼﾞ=", "最初の頁", "前    頁", "次   頁",
                           "最後の頁", "頁の指定", "テキスト ファイル(*.txt)", "BASIC ソース(*.bas,*.sub)",
                           "HTML  テキスト(*.html,*.htm)", "すべてのファイル(*.*)", "ソフトウェア説明書.txt",
                           "コピー(&Y)", "テキスト/グラフィック(&M)", "へルプ(&H)", "Nokkuraの終了(&X)",
                           "０１ＡＢ①Ⅰ㈱髙"}) {
    const rt::Bytes bytes = rt::cp932::encode(text);
    EXPECT_EQ(bytes.find('?'), rt::Bytes::npos) << text;
    EXPECT_EQ(rt::cp932::decode(bytes), text);
  }
}

TEST(Cp932, EncodeWhatHasNoForm) {
  EXPECT_EQ(rt::cp932::encode("aé€b"), "a??b");
  EXPECT_EQ(rt::cp932::encode("x😀"), "x?");
  EXPECT_EQ(rt::cp932::encode("\xFF" "A"), "?A");    // not UTF-8 at all
  EXPECT_EQ(rt::cp932::encode("A\xE3\x81"), "A?");   // cut off in the middle
  EXPECT_EQ(rt::cp932::encode(std::string("\0\r\n", 3)), std::string("\0\r\n", 3));
  const std::string longText(1000, 'x');  // longer than one conversion buffer
  EXPECT_EQ(rt::cp932::encode(longText + "亜"), longText + "\x88\x9F");
}

TEST(Cp932, DecodeLikeThePainting) {
  struct Case {
    std::string bytes;
    const char* text;
  } const cases[] = {
      {std::string("A\0B", 3), "A B"},             // code 0 as a space
      {"\x82\xA0", "あ"},
      {"\x80\xA0\xFD", "\uFFFD\uFFFD\uFFFD"},
      {"\x0D\x0A", "\uFFFD\uFFFD"},                // controls do nothing
      {"x\x82", "x\uFFFD"},                         // a lead at the end
      {"\x82\x41", "\uFFFDA"},
      {"\xF0\x40", "\uFFFD\uFFFD"},                 // user-defined: two placeholders
      {"\xB1\xB2", "ｱｲ"},
  };
  for (const Case& c : cases) EXPECT_EQ(rt::cp932::decode(c.bytes), c.text);
}

TEST(Cp932, AppendUtf8) {
  rt::Text out;
  for (char32_t c : {U'A', U'é', U'亜', U'😀', char32_t(0xD800), char32_t(0x110000)}) rt::cp932::appendUtf8(out, c);
  EXPECT_EQ(out, "Aé亜😀\uFFFD\uFFFD");
}

}  // namespace
