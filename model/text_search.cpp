// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/text_search.h"

#include <algorithm>
#include <cctype>

namespace quern {

namespace {

bool SameUpper(char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// 0-based index of sub in text from `from`, ignoring case; npos when absent.
std::size_t FindNoCase(std::string_view text, std::string_view sub, std::size_t from = 0) {
    if (sub.empty() || from > text.size()) {
        return std::string_view::npos;
    }
    const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                sub.begin(), sub.end(), SameUpper);
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

}  // namespace

int PosText(std::string_view sub, std::string_view text, int start) {
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
    const std::size_t at = FindNoCase(text, sub, from);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string_view TextAfter(std::string_view text, std::string_view delim) {
    const std::size_t at = FindNoCase(text, delim);
    return at == std::string_view::npos ? std::string_view() : text.substr(at + delim.size());
}

std::string_view TextBefore(std::string_view text, std::string_view delim) {
    const std::size_t at = FindNoCase(text, delim);
    return at == std::string_view::npos ? text : text.substr(0, at);
}

std::string_view TextAfterSlash(std::string_view text) {
    const std::size_t at = text.find('/');
    return at == std::string_view::npos ? text : text.substr(at + 1);
}

}  // namespace quern
