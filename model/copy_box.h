#pragma once

#include <memory>
#include <utility>

namespace quern {

// Holder for a rarely used part of a record: null (one pointer, no allocation) until it
// is first written, deep-copied when the record is copied, so copies never share it.
// Reading an empty box gives a default-constructed T.
template <typename T>
class CopyBox {
public:
    CopyBox() noexcept = default;
    CopyBox(const T& value) : p_(std::make_unique<T>(value)) {}
    CopyBox(T&& value) : p_(std::make_unique<T>(std::move(value))) {}
    CopyBox(const CopyBox& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    CopyBox(CopyBox&&) noexcept = default;
    CopyBox& operator=(const CopyBox& other) {
        if (this != &other) {
            p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
        }
        return *this;
    }
    CopyBox& operator=(CopyBox&&) noexcept = default;
    CopyBox& operator=(const T& value) { return *this = CopyBox(value); }
    CopyBox& operator=(T&& value) { return *this = CopyBox(std::move(value)); }

    [[nodiscard]] const T& get() const noexcept { return p_ ? *p_ : Empty(); }
    const T& operator*() const noexcept { return get(); }
    const T* operator->() const noexcept { return &get(); }
    // The only way to change the content; allocates on first use.
    T& edit() {
        if (!p_) {
            p_ = std::make_unique<T>();
        }
        return *p_;
    }
    [[nodiscard]] bool has_value() const noexcept { return p_ != nullptr; }
    void reset() noexcept { p_.reset(); }

private:
    static const T& Empty() noexcept {
        static const T empty{};
        return empty;
    }
    std::unique_ptr<T> p_;
};

}  // namespace quern
