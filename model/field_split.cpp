// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/field_split.h"

#include <algorithm>

namespace quern {

void SplitFields(std::string_view line, char sep, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = line.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(line.substr(start));
            return;
        }
        out.push_back(line.substr(start, at - start));
        start = at + 1;
    }
}

std::vector<std::string_view> SplitFields(std::string_view line, char sep) {
    std::vector<std::string_view> out;
    SplitFields(line, sep, out);
    return out;
}

std::vector<std::string> SplitText(std::string_view text, char sep, bool allowEmpty) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            if (start < text.size()) {
                out.emplace_back(text.substr(start));
            }
            return out;
        }
        if (at > start || allowEmpty) {
            out.emplace_back(text.substr(start, at - start));
        }
        start = at + 1;
    }
}

char DetectFieldSeparator(std::string_view line) {
    const auto commas = std::count(line.begin(), line.end(), ',');
    const auto semicolons = std::count(line.begin(), line.end(), ';');
    return commas > semicolons ? ',' : ';';
}

}  // namespace quern
