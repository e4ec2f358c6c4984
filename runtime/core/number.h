// runtime/core/number.h - text to number: the number a text begins with, whatever follows it.
#pragma once

#include <string_view>

namespace rt {

// The value of the number a text begins with, after leading blanks and tabs; 0 when it
// begins with none. A sign, decimals with a point (never the locale's comma), an
// exponent with E or D, and the &H (hexadecimal) and &O or & (octal) prefixes; a
// type-suffix character or anything else simply ends the number. Locale-independent and
// safe for any length of digits: a value too large comes back as infinity, one too
// small as zero.
double val(std::string_view text);

}  // namespace rt
