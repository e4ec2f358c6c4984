// runtime/core/number.cpp - text to number: a scanner over ASCII, then std::from_chars.
#include "runtime/core/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace rt {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// &H and &O numbers: up to 16 bits they read as a signed 16-bit value (so &HFFFF is -1),
// up to 32 bits as a signed 32-bit one; longer ones keep their size.
double radixValue(std::string_view s, int bits) {
  const int radix = 1 << bits;
  double value = 0;
  uint64_t exact = 0;
  int significantBits = 0;
  for (char c : s) {
    int v = hexValue(c);
    if (v < 0 || v >= radix) break;
    value = value * radix + v;
    if (exact == 0 && v == 0) continue;  // leading zeros add no size
    significantBits += bits;
    if (significantBits <= 64) exact = (exact << bits) | static_cast<uint64_t>(v);
  }
  if (significantBits <= 16) return static_cast<int16_t>(static_cast<uint16_t>(exact));
  if (significantBits <= 32) return static_cast<int32_t>(static_cast<uint32_t>(exact));
  return value;
}

// The power of ten of the first significant digit of a number in from_chars' form
// ([digits][.digits][e[-]digits]) that holds one: 2 for "123", -3 for "0.00123", 398
// for "0.001e401". The exponent saturates far beyond the range of any double.
long long decimalExponent(std::string_view n) {
  const size_t e = std::min(n.find('e'), n.size());
  const size_t point = std::min(n.find('.'), e);
  const size_t first = n.find_first_not_of("0.", 0);
  long long power = first < point ? static_cast<long long>(point - first) - 1
                                  : -static_cast<long long>(first - point);
  if (e < n.size()) {
    size_t k = e + 1;
    const bool down = n[k] == '-';
    if (n[k] == '+' || n[k] == '-') ++k;
    long long exp = 0;
    for (; k < n.size(); ++k) exp = std::min(exp * 10 + (n[k] - '0'), 1'000'000'000LL);
    power += down ? -exp : exp;
  }
  return power;
}

}  // namespace

double val(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string_view s = text.substr(i);
  if (s.size() >= 2 && s[0] == '&') {
    char p = s[1];
    if (p == 'h' || p == 'H') return radixValue(s.substr(2), 4);
    if (p == 'o' || p == 'O') return radixValue(s.substr(2), 3);
    if (isDigit(p)) return radixValue(s.substr(1), 3);
    return 0;
  }

  // Copy the number's characters into the form from_chars reads: [-]digits[.digits][e[-]digits].
  std::string n;
  size_t k = 0;
  bool negative = false;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
  bool digits = false;
  while (k < s.size() && isDigit(s[k])) n += s[k++], digits = true;
  if (k < s.size() && s[k] == '.') {
    n += s[k++];
    while (k < s.size() && isDigit(s[k])) n += s[k++], digits = true;
  }
  if (!digits) return 0;
  if (n.back() == '.') n += '0';
  if (n.front() == '.') n.insert(n.begin(), '0');
  if (k < s.size() && (s[k] == 'e' || s[k] == 'E' || s[k] == 'd' || s[k] == 'D')) {
    size_t e = k + 1;
    std::string exp = "e";
    if (e < s.size() && (s[e] == '+' || s[e] == '-')) exp += s[e++];
    bool expDigits = false;
    while (e < s.size() && isDigit(s[e])) exp += s[e++], expDigits = true;
    if (expDigits) n += exp;  // "1E" alone is just 1
  }
  double value = 0;
  auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: too large is infinity, too small is zero. Which of
    // the two follows from the value's power of ten, at least 308 or at most -324.
    value = decimalExponent(n) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

}  // namespace rt
