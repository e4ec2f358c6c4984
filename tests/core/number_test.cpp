// tests/core/number_test.cpp - text to number against the C library's strtod, over random numeric texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "runtime/core/number.h"

namespace {

// Random numeric texts in the common ground of val and strtod: blanks, a sign, digits
// with a point, an exponent with E, then something that ends the number. Runs of
// zeros and long runs of digits reach far beyond a double's range both ways, where
// the digits before the exponent and the exponent itself pull against each other.
class NumericTexts {
 public:
  explicit NumericTexts(uint32_t seed) : rng_(seed) {}

  std::string next() {
    std::string s;
    s.append(pick(0, 2), pick(0, 1) ? ' ' : '\t');
    if (pick(0, 3) == 0) s += pick(0, 1) ? '-' : '+';
    bool any = false;
    if (pick(0, 3) != 0) any |= run(s);
    if (pick(0, 1)) {
      s += '.';
      any |= run(s);
    }
    if (!any) s += digit();
    if (pick(0, 2) == 0) {
      s += pick(0, 1) ? 'e' : 'E';
      const int sign = pick(0, 2);
      if (sign > 0) s += sign == 1 ? '-' : '+';
      const int widths[] = {1, 2, 3, 25};  // up to 999, or far beyond any exponent
      s.append(pick(0, 2), '0');
      for (int i = pick(1, widths[pick(0, 3)]); i > 0; --i) s += digit();
    }
    static const char* const ends[] = {"", "", "abc", "%", "#", " 7", ",5", "-3", "+", "e", "E+", ".", ".5"};
    s += ends[pick(0, static_cast<int>(std::size(ends)) - 1)];
    return s;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  char digit() { return static_cast<char>('0' + pick(0, 9)); }
  // Zeros, then digits: short or long runs of each. True when it wrote any.
  bool run(std::string& s) {
    const int lengths[] = {0, 3, 20, 400};
    const int zeros = pick(0, lengths[pick(0, 3)]);
    const int digits = pick(0, lengths[pick(0, 3)]);
    s.append(zeros, '0');
    for (int i = 0; i < digits; ++i) s += digit();
    return zeros + digits > 0;
  }
  std::mt19937 rng_;
};

TEST(TextToNumber, AgreesWithStrtodOnRandomNumericTexts) {
  // The same texts every run, so that a failure repeats; NOKKURA_NUMBER_SEED tries others.
  const char* given = std::getenv("NOKKURA_NUMBER_SEED");
  const uint32_t seed = given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : 20261218u;
  std::cout << "seed " << seed << " (NOKKURA_NUMBER_SEED=" << seed << " repeats this run)\n";
  SCOPED_TRACE("NOKKURA_NUMBER_SEED=" + std::to_string(seed));
  NumericTexts texts(seed);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = texts.next();
    const double expected = std::strtod(text.c_str(), nullptr);  // the C locale: a point
    ASSERT_EQ(rt::val(text), expected) << "text #" << i << ": \"" << text << '"';
  }
}

}  // namespace
