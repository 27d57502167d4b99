// The window's back buffer: one memory DC and bitmap that its buffered paints share,
// so that no paint makes its own. It is lent to one paint at a time, through a lease
// that gives it back when it ends, whichever way the paint returns.
#pragma once

#include "base/Handle.h"

#include <windows.h>

#include <utility>

class BackBuffer {
   public:
    class Lease {
       public:
        Lease() = default;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease(Lease&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Lease& operator=(Lease&& other) noexcept {
            if (this != &other) {
                GiveBack();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        ~Lease() { GiveBack(); }

        // The buffer's DC; null for an empty lease.
        HDC get() const { return owner_ ? owner_->dc_.get() : nullptr; }
        explicit operator bool() const { return owner_ != nullptr; }

       private:
        friend class BackBuffer;
        explicit Lease(BackBuffer* owner) : owner_(owner) {}
        void GiveBack() {
            if (owner_) owner_->lent_ = false;
            owner_ = nullptr;
        }
        BackBuffer* owner_ = nullptr;
    };

    BackBuffer() = default;
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;

    // A DC compatible with `hdc` holding a bitmap of at least `width` x `height`;
    // a bitmap made anew is made at least as large as the client area of `window`
    // at once, which holds every control. Empty while the buffer is lent out, or
    // when it cannot be made.
    Lease Lend(HDC hdc, int width, int height, HWND window);
    bool Lent() const { return lent_; }

   private:
    // The bitmap outlives the DC it is selected into.
    UniqueBitmap bitmap_;
    UniqueMemoryDc dc_;
    SIZE size_{};
    bool lent_ = false;
};
