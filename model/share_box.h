// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace quern {

// Holder for a part of a record that many copies carry unchanged (the logger's context
// in every measurement of a download): copies share one immutable block (one atomic
// increment), and a write through edit() first gives this holder its own block, so a
// copy never sees a change made to another. One pointer wide and null until first
// written; reading an empty box gives a default-constructed T.
template <typename T>
class ShareBox {
public:
    ShareBox() noexcept = default;
    ShareBox(const ShareBox& other) noexcept : p_(other.p_) { Acquire(); }
    ShareBox(ShareBox&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ShareBox& operator=(const ShareBox& other) noexcept {
        ShareBox(other).swap(*this);
        return *this;
    }
    ShareBox& operator=(ShareBox&& other) noexcept {
        ShareBox(std::move(other)).swap(*this);
        return *this;
    }
    ~ShareBox() { Release(); }

    [[nodiscard]] const T& get() const noexcept { return p_ ? p_->value : Empty(); }
    const T& operator*() const noexcept { return get(); }
    const T* operator->() const noexcept { return &get(); }

    T& edit() {
        if (p_ == nullptr) {
            p_ = std::make_unique<Block>().release();
        } else if (p_->refs.load(std::memory_order_acquire) != 1) {
            Block* own = std::make_unique<Block>(p_->value).release();
            Release();
            p_ = own;
        }
        return p_->value;
    }

    [[nodiscard]] bool has_value() const noexcept { return p_ != nullptr; }
    void reset() noexcept { ShareBox().swap(*this); }
    void swap(ShareBox& other) noexcept { std::swap(p_, other.p_); }

private:
    struct Block {
        Block() = default;
        explicit Block(const T& v) : value(v) {}
        std::atomic<long> refs{1};
        T value{};
    };

    void Acquire() noexcept {
        if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void Release() noexcept {
        if (p_ && p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::unique_ptr<Block> last(p_);
        }
        p_ = nullptr;
    }
    static const T& Empty() noexcept {
        static const T empty{};
        return empty;
    }

    Block* p_ = nullptr;
};

}  // namespace quern
