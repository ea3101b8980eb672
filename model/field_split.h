// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quern {

// Splits a line at sep keeping every field, also an empty last one ("a;b;" gives
// "a", "b", ""). The views point into line. The out form reuses the vector's storage.
std::vector<std::string_view> SplitFields(std::string_view line, char sep);
void SplitFields(std::string_view line, char sep, std::vector<std::string_view>& out);

// Splits a text at sep: fields between separators are kept when not empty or when
// allowEmpty; the rest after the last separator only when it is not empty ("a;b;" gives
// "a", "b").
std::vector<std::string> SplitText(std::string_view text, char sep, bool allowEmpty = true);

// "," when the line holds more commas than semicolons, otherwise ";".
char DetectFieldSeparator(std::string_view line);

}  // namespace quern
