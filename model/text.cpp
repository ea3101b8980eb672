// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/text.h"

#include <atomic>
#include <cstring>
#include <new>
#include <ostream>

namespace quern {

struct Text::Rep {
    std::atomic<std::size_t> refs;
    std::size_t size;
    // Followed by size characters and a terminating zero.
    char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }
};

Text::Text(std::string_view s) {
    if (!s.empty()) {
        rep_ = MakeRep(s, {});
    }
}

Text::Text(const Text& other) noexcept : rep_(other.rep_) {
    if (rep_) {
        rep_->refs.fetch_add(1, std::memory_order_relaxed);
    }
}

Text::~Text() {
    if (rep_ && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        rep_->~Rep();
        ::operator delete(rep_);
    }
}

Text& Text::operator=(const Text& other) noexcept {
    Text copy(other);
    std::swap(rep_, copy.rep_);
    return *this;
}

Text& Text::operator=(Text&& other) noexcept {
    Text moved(std::move(other));
    std::swap(rep_, moved.rep_);
    return *this;
}

Text& Text::operator+=(std::string_view s) {
    if (!s.empty()) {
        Text joined;
        joined.rep_ = MakeRep(view(), s);
        *this = std::move(joined);
    }
    return *this;
}

std::size_t Text::size() const noexcept { return rep_ ? rep_->size : 0; }

const char* Text::data() const noexcept { return rep_ ? rep_->chars() : ""; }

Text::Rep* Text::MakeRep(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() + b.size();
    void* raw = ::operator new(sizeof(Text::Rep) + n + 1);
    auto* rep = new (raw) Text::Rep{{1}, n};
    std::memcpy(rep->chars(), a.data(), a.size());
    if (!b.empty()) {
        std::memcpy(rep->chars() + a.size(), b.data(), b.size());
    }
    rep->chars()[n] = '\0';
    return rep;
}

namespace {

std::string Join(std::string_view a, std::string_view b) {
    std::string r;
    r.reserve(a.size() + b.size());
    r.append(a).append(b);
    return r;
}

}  // namespace

std::string operator+(const Text& a, const Text& b) { return Join(a, b); }
std::string operator+(const Text& a, std::string_view b) { return Join(a, b); }
std::string operator+(const Text& a, const std::string& b) { return Join(a, b); }
std::string operator+(const Text& a, const char* b) { return Join(a, b); }
std::string operator+(std::string_view a, const Text& b) { return Join(a, b); }
std::string operator+(const std::string& a, const Text& b) { return Join(a, b); }
std::string operator+(const char* a, const Text& b) { return Join(a, b); }

std::ostream& operator<<(std::ostream& os, const Text& t) { return os << t.view(); }

}  // namespace quern
