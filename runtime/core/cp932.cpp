// runtime/core/cp932.cpp - code page 932 through glibc iconv: one decode table, row layout, text conversion.
#include "runtime/core/cp932.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace rt::cp932 {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;  // what a byte that is no character reads as

// The lead bytes, packed into 60 rows of the pair table: 0x81-0x9F then 0xE0-0xFC.
constexpr int LEAD_ROWS = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
int leadRow(uint8_t b) {
  if (b >= 0x81 && b <= 0x9F) return b - 0x81;
  if (b >= 0xE0 && b <= 0xFC) return b - 0xE0 + (0x9F - 0x81 + 1);
  return -1;
}

// User-defined characters (F040 to F9FC) land in the private use area; no font draws
// them, so they are painted as placeholders rather than as empty or random glyphs.
bool isPrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// An iconv descriptor that closes itself.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Decodes in[0..n) as a whole; the one character it makes, or 0 when the bytes are no
// character, are incomplete or make more or fewer than exactly one character.
char32_t decodeOne(const Converter& cv, const unsigned char* in, size_t n) {
  ::iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  char* ip = const_cast<char*>(reinterpret_cast<const char*>(in));
  size_t il = n;
  unsigned char buf[16];
  char* op = reinterpret_cast<char*>(buf);
  size_t ol = sizeof buf;
  if (::iconv(cv.get(), &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
  if (sizeof buf - ol != 4) return 0;
  return char32_t(buf[0]) | char32_t(buf[1]) << 8 | char32_t(buf[2]) << 16 | char32_t(buf[3]) << 24;
}

// Every single byte and every lead-trail pair, decoded once (about 15,000 iconv calls,
// a couple of milliseconds) and then only looked up.
struct Table {
  std::array<Glyph, 256> singles;
  std::array<std::array<char32_t, 256>, LEAD_ROWS> pairs{};
};

// The kind of a single byte by the painting rule; CHAR still needs its character.
Glyph::Kind singleKind(uint8_t b) {
  if (b == 0x00 || b == 0x20) return Glyph::BLANK;
  if ((b >= 0x21 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF)) return Glyph::CHAR;
  return Glyph::PLACEHOLDER;  // controls, 0x7F, 0x80, 0xA0, lead bytes alone, 0xFD-0xFF
}

Table buildTable() {
  Table t;
  Converter cv("UTF-32LE", "CP932");
  for (int b = 0; b < 256; ++b) {
    Glyph g;
    g.kind = singleKind(static_cast<uint8_t>(b));
    if (g.kind == Glyph::BLANK) {
      g.ch = static_cast<char32_t>(b);
    } else if (g.kind == Glyph::CHAR) {
      const unsigned char in = static_cast<unsigned char>(b);
      g.ch = cv.ok() ? decodeOne(cv, &in, 1) : 0;
      // Without a working converter the single bytes still follow the code page:
      // ASCII as itself, half-width katakana from U+FF61.
      if (g.ch == 0) g.ch = b < 0x80 ? char32_t(b) : char32_t(0xFF61 + (b - 0xA1));
    }
    t.singles[b] = g;
  }
  if (!cv.ok()) return t;  // no pairs at all: every lead byte stays a placeholder
  for (int lead = 0; lead < 256; ++lead) {
    const int r = leadRow(static_cast<uint8_t>(lead));
    if (r < 0) continue;
    for (int trail = 0; trail < 256; ++trail) {
      const unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
      t.pairs[r][trail] = decodeOne(cv, in, 2);
    }
  }
  return t;
}

const Table& table() {
  static const Table t = buildTable();  // built once, thread-safe
  return t;
}

// The length of the UTF-8 sequence that starts at s[i], 1 for a byte that starts none.
size_t utf8Length(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

bool isLead(uint8_t b) { return leadRow(b) >= 0; }

Glyph single(uint8_t b) { return table().singles[b]; }

char32_t pair(uint8_t lead, uint8_t trail) {
  const int r = leadRow(lead);
  return r < 0 ? 0 : table().pairs[r][trail];
}

std::vector<PlacedGlyph> layoutRow(std::string_view bytes) {
  std::vector<PlacedGlyph> out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    const int col = static_cast<int>(i);
    if (i + 1 < n) {
      if (char32_t c = pair(b, static_cast<uint8_t>(bytes[i + 1]))) {
        if (isPrivateUse(c)) {
          out.push_back({col, {Glyph::PLACEHOLDER, 0}});
          out.push_back({col + 1, {Glyph::PLACEHOLDER, 0}});
        } else {
          out.push_back({col, {Glyph::WIDE, c}});
        }
        i += 2;
        continue;
      }
    }
    // A byte on its own; a lead byte here has no partner (last in the run, or followed
    // by a byte that is no trail for it), and the next byte is judged by itself.
    out.push_back({col, single(b)});
    ++i;
  }
  return out;
}

void appendUtf8(Text& out, char32_t ch) {
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = REPLACEMENT;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

char32_t plainChar(const Glyph& g) {
  switch (g.kind) {
    case Glyph::BLANK: return U' ';                 // code 0 and the space
    case Glyph::CHAR:
    case Glyph::WIDE: return g.ch;
    case Glyph::PLACEHOLDER: return REPLACEMENT;    // no character
  }
  return REPLACEMENT;
}

Text decode(std::string_view bytes) {
  Text out;
  out.reserve(bytes.size() * 2);
  for (const PlacedGlyph& g : layoutRow(bytes)) appendUtf8(out, plainChar(g.glyph));
  return out;
}

Bytes encode(std::string_view utf8) {
  Bytes out;
  Converter cv("CP932", "UTF-8");
  if (!cv.ok()) {  // no converter: ASCII passes, the rest has no form we can give
    for (size_t i = 0; i < utf8.size(); i += utf8Length(utf8, i))
      out += static_cast<unsigned char>(utf8[i]) < 0x80 ? utf8[i] : '?';
    return out;
  }
  size_t i = 0;
  char buf[256];
  while (i < utf8.size()) {
    char* ip = const_cast<char*>(utf8.data() + i);
    size_t il = utf8.size() - i;
    char* op = buf;
    size_t ol = sizeof buf;
    const size_t r = ::iconv(cv.get(), &ip, &il, &op, &ol);
    const int err = errno;
    out.append(buf, static_cast<size_t>(op - buf));
    i = utf8.size() - il;
    if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
    // EILSEQ (no code page 932 form, or not UTF-8): one "?" for the character, and on
    // with the next. EINVAL (a character cut off at the end): one "?" for what is left.
    out += '?';
    if (err == EINVAL) break;
    i += utf8Length(utf8, i);
    ::iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace rt::cp932
