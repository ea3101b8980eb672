// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quern {

// Immutable, shared string with value semantics: a copy shares the buffer (one atomic
// increment, no allocation), and every change builds a new buffer, so a changed source
// never changes a copy. One pointer wide and null when empty, which keeps the many text
// fields of a measurement cheap to copy through lists, queues and table rows.
class Text {
public:
    Text() noexcept = default;
    Text(const char* s) : Text(s ? std::string_view(s) : std::string_view()) {}
    Text(std::string_view s);
    Text(const std::string& s) : Text(std::string_view(s)) {}
    Text(const Text& other) noexcept;
    Text(Text&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
    ~Text();

    Text& operator=(const Text& other) noexcept;
    Text& operator=(Text&& other) noexcept;
    Text& operator=(std::string_view s) { return *this = Text(s); }
    Text& operator=(const std::string& s) { return *this = Text(s); }
    Text& operator=(const char* s) { return *this = Text(s); }

    Text& operator+=(std::string_view s);
    Text& operator+=(char c) { return *this += std::string_view(&c, 1); }

    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] std::size_t length() const noexcept { return size(); }
    [[nodiscard]] bool empty() const noexcept { return rep_ == nullptr; }
    // Always zero-terminated.
    [[nodiscard]] const char* data() const noexcept;
    [[nodiscard]] const char* c_str() const noexcept { return data(); }
    [[nodiscard]] const char* begin() const noexcept { return data(); }
    [[nodiscard]] const char* end() const noexcept { return data() + size(); }
    [[nodiscard]] char operator[](std::size_t i) const noexcept { return data()[i]; }

    [[nodiscard]] std::string_view view() const noexcept { return {data(), size()}; }
    [[nodiscard]] std::string str() const { return std::string(view()); }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return str(); }

    void clear() noexcept { *this = Text(); }

    // True when both share one buffer (or both are empty): lets tests and benchmarks see
    // that a copy did not allocate.
    [[nodiscard]] bool SharesWith(const Text& other) const noexcept { return rep_ == other.rep_; }

    // One overload per right-hand type keeps every comparison exact, so none is ambiguous.
    friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const Text& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const Text& a, const char* b) noexcept { return a.view() == std::string_view(b); }
    friend auto operator<=>(const Text& a, const Text& b) noexcept { return a.view() <=> b.view(); }
    friend auto operator<=>(const Text& a, std::string_view b) noexcept { return a.view() <=> b; }
    friend auto operator<=>(const Text& a, const std::string& b) noexcept { return a.view() <=> std::string_view(b); }
    friend auto operator<=>(const Text& a, const char* b) noexcept { return a.view() <=> std::string_view(b); }

private:
    struct Rep;
    static Rep* MakeRep(std::string_view a, std::string_view b);
    Rep* rep_ = nullptr;
};

std::string operator+(const Text& a, const Text& b);
std::string operator+(const Text& a, std::string_view b);
std::string operator+(const Text& a, const std::string& b);
std::string operator+(const Text& a, const char* b);
std::string operator+(std::string_view a, const Text& b);
std::string operator+(const std::string& a, const Text& b);
std::string operator+(const char* a, const Text& b);
std::ostream& operator<<(std::ostream& os, const Text& t);

}  // namespace quern

template <>
struct fmt::formatter<quern::Text> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const quern::Text& t, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(t.view(), ctx);
    }
};

template <>
struct std::hash<quern::Text> {
    std::size_t operator()(const quern::Text& t) const noexcept {
        return std::hash<std::string_view>{}(t.view());
    }
};
