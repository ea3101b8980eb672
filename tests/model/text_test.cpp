// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/text.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quern {
namespace {

TEST(Text, EmptyIsNullAndTerminated) {
    Text t;
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.size(), 0u);
    EXPECT_STREQ(t.c_str(), "");
    EXPECT_TRUE(Text("").empty());
    EXPECT_TRUE(Text(static_cast<const char*>(nullptr)).empty());
}

TEST(Text, CopySharesAndChangeOfSourceLeavesCopy) {
    Text a("12345678");
    Text b = a;
    EXPECT_TRUE(b.SharesWith(a));
    a = "87654321";
    EXPECT_EQ(b, "12345678");
    a += "x";
    EXPECT_EQ(a, "87654321x");
    EXPECT_EQ(b, "12345678");
}

TEST(Text, EmbeddedZeroAndAppendKeepLength) {
    Text t(std::string_view("a\0b", 3));
    EXPECT_EQ(t.size(), 3u);
    t += 'c';
    EXPECT_EQ(t.view(), std::string_view("a\0bc", 4));
    EXPECT_EQ(t.c_str()[4], '\0');
}

TEST(Text, WorksWhereStringsAre) {
    const Text t("KVR4");
    const std::string s = t;
    EXPECT_EQ(s, "KVR4");
    std::string u;
    u = t;
    u += t;
    EXPECT_EQ(u, "KVR4KVR4");
    EXPECT_EQ(t + "#" + t, "KVR4#KVR4");
    EXPECT_EQ("<" + t, "<KVR4");
    EXPECT_EQ(fmt::format("[{:>6}]", t), "[  KVR4]");
    EXPECT_TRUE(t == std::string("KVR4"));
    EXPECT_TRUE(std::string("KVR4") == t);
    EXPECT_TRUE(t == Text("KVR4"));
    EXPECT_TRUE(t < "KVR5");
    EXPECT_FALSE(t != std::string_view("KVR4"));
}

TEST(Text, ManyCopiesReleaseTheBufferOnce) {
    // Destroying shared buffers from many copies must count references exactly
    // (ASan reports a double free or a leak otherwise).
    std::vector<Text> copies(1000, Text("shared text longer than any inline buffer"));
    copies.resize(10);
    copies.front() = "changed";
    EXPECT_EQ(copies[1], "shared text longer than any inline buffer");
}

}  // namespace
}  // namespace quern
