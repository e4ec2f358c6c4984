// tests/core/shared_bytes_test.cpp - copies of the document's byte strings share a buffer, and no write through one shows in another.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/core/shared_bytes.h"

namespace {

using rt::SharedBytes;

// Every way to change a string, done to one of three copies of "abc" (the original, a
// copy of it and a copy of that copy): the one changed shows the change, the others
// still read "abc", and the others still share with each other.
TEST(SharedBytes, AWriteThroughOneCopyNeverShowsInAnother) {
  const std::pair<const char*, std::function<void(SharedBytes&)>> writes[] = {
      {"a byte assigned", [](SharedBytes& s) { s[1] = 'X'; }},
      {"a byte flipped", [](SharedBytes& s) { s[1] ^= 0x20; }},
      {"a byte from another string's byte", [](SharedBytes& s) {
         SharedBytes other("zzz");
         s[1] = other[0];
       }},
      {"made longer", [](SharedBytes& s) { s.resize(5, '-'); }},
      {"made shorter", [](SharedBytes& s) { s.resize(1); }},
      {"cleared", [](SharedBytes& s) { s.clear(); }},
      {"given other bytes", [](SharedBytes& s) { s = std::string("other"); }},
      {"unshared only", [](SharedBytes& s) { s.unshare(); }},
  };
  for (const auto& [what, write] : writes) {
    for (int target = 0; target < 3; ++target) {
      SCOPED_TRACE(std::string(what) + ", copy " + std::to_string(target));
      SharedBytes copies[3];
      copies[0] = std::string("abc");
      copies[1] = copies[0];
      copies[2] = copies[1];
      ASSERT_TRUE(copies[0].sharesWith(copies[2]));
      SharedBytes expected{std::string("abc")};
      write(expected);
      write(copies[target]);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(copies[i], i == target ? expected.bytes() : "abc") << "copy " << i;
      const int a = target == 0 ? 1 : 0, b = target == 2 ? 1 : 2;
      EXPECT_TRUE(copies[a].sharesWith(copies[b])) << "the copies not written still share";
      EXPECT_FALSE(copies[target].sharesWith(copies[a]));
    }
  }
}

// Two strings compare by their bytes whether or not they share a buffer; reading a byte
// of a string that may be written does not unshare it.
TEST(SharedBytes, ComparisonIsByTheBytesAndReadingKeepsTheBufferShared) {
  SharedBytes a{std::string("abc")}, b = a;
  EXPECT_EQ(static_cast<char>(b[2]), 'c');
  EXPECT_TRUE(a.sharesWith(b)) << "a read through a writable byte copies nothing";
  EXPECT_EQ(a, b);
  b[0] = 'x';
  EXPECT_NE(a, b);
  b[0] = 'a';
  EXPECT_FALSE(a.sharesWith(b));
  EXPECT_EQ(a, b) << "the same bytes in two buffers";
  EXPECT_EQ(SharedBytes(), SharedBytes(std::string()));
  EXPECT_EQ(SharedBytes(std::string("a\0b", 3)).size(), 3u);
}

}  // namespace
