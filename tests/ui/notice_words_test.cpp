// SPDX-License-Identifier: GPL-3.0-or-later
// The thread's texts in the window's words, with their values where the words have them.
#include <gtest/gtest.h>

#include "ui/notice_words.h"

namespace quern::test {
namespace {

TEST(NoticeWords, ThreadTextsInPlainWords) {
  struct Case {
    const char* thread;
    const char* window;
  };
  const Case cases[] = {
      {"Contact KVR sensor with JXA adapter, please !", "Adapter ready: put a logger on it"},
      {"Adapter number: 00-000012345678*73, HW=$D1, FW=$25", "Adapter 00-000012345678*73: hardware $D1, firmware $25"},
      // Values go where the words want them, once each, "%" in a value included.
      {"Flashing new firmware [$D1][$26] into adapter", "Flashing firmware $26 into the adapter (hardware $D1)"},
      {"Flash (fw/100%.txt) from 1.35 -> 1.40 ", "Flashing fw/100%.txt into the logger: firmware 1.35 -> 1.40"},
      {"Read 94012345, for exit press \"Esc\" key", "Reading logger 94012345 (Esc cancels)"},
      // Texts it does not know, and near misses, pass as they are.
      {"Nothing new since the bookmark", "Nothing new since the bookmark"},
      {"Contact KVR sensor with JXA adapter, please ! again", "Contact KVR sensor with JXA adapter, please ! again"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::WindowWords(c.thread).toStdString(), c.window) << c.thread;
}

}  // namespace
}  // namespace quern::test
