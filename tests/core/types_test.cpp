// tests/core/types_test.cpp - text and bytes are distinct types: one passed as the other does not compile, and the conversions between them are named.
#include <gtest/gtest.h>

#include <type_traits>

#include "runtime/core/runtime.h"

// Neither converts to the other, implicitly or by a cast.
static_assert(!std::is_convertible_v<rt::Bytes, rt::Text>);
static_assert(!std::is_convertible_v<rt::Text, rt::Bytes>);
static_assert(!std::is_constructible_v<rt::Text, const rt::Bytes&>);
static_assert(!std::is_constructible_v<rt::Bytes, const rt::Text&>);
// Where they cross to the desktop: captions and paths take text, the cells take bytes.
static_assert(std::is_invocable_v<decltype(&rt::setCaption), rt::Window, const rt::Text&>);
static_assert(!std::is_invocable_v<decltype(&rt::setCaption), rt::Window, const rt::Bytes&>);
static_assert(!std::is_invocable_v<decltype(&rt::shellOpen), const rt::Bytes&, std::source_location>);
static_assert(std::is_invocable_v<decltype(static_cast<void (*)(const rt::Bytes&)>(&rt::print)), const rt::Bytes&>);
static_assert(!std::is_invocable_v<decltype(static_cast<void (*)(const rt::Bytes&)>(&rt::print)), const rt::Text&>);
static_assert(!std::is_invocable_v<decltype(&rt::textSize), const rt::Text&>);
static_assert(!std::is_invocable_v<decltype(&rt::Desktop::setCaption), rt::Desktop&, rt::Window, const rt::Bytes&>);
static_assert(!std::is_invocable_v<decltype(&rt::Desktop::textExtent), rt::Desktop&, const rt::Text&>);
static_assert(!std::is_invocable_v<decltype(&rt::Desktop::shellOpen), rt::Desktop&, const rt::Bytes&,
                                   std::source_location>);

TEST(TextAndBytes, TheNamedConversionsGoThroughCodePage932) {
  const rt::Text text = "ﾍﾟｰｼﾞ 頁";
  const rt::Bytes bytes = rt::cp932::encode(text);
  EXPECT_EQ(bytes, rt::Bytes("\xCD\xDF\xB0\xBC\xDE\x20\x95\xC5"));
  EXPECT_EQ(rt::cp932::decode(bytes), text);
}
