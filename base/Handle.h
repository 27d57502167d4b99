// Move-only owners for the handles the installer opens: one template, one line per kind.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "base/SystemLibrary.h"

#include <utility>

template <typename Traits>
class UniqueHandle {
   public:
    using Value = typename Traits::Value;

    UniqueHandle() = default;
    explicit UniqueHandle(Value value) : value_(value) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    Value get() const { return value_; }
    // Calls on a COM pointer go straight to its interface.
    Value operator->() const requires requires { typename Traits::Interface; }
    { return value_; }
    explicit operator bool() const { return value_ != Traits::Invalid(); }

    Value release() { return std::exchange(value_, Traits::Invalid()); }

    void reset(Value value = Traits::Invalid()) {
        Value old = std::exchange(value_, value);
        if (old != Traits::Invalid()) Traits::Close(old);
    }

    // For out-parameters: frees the held value and hands out the slot.
    Value* put() {
        reset();
        return &value_;
    }

   private:
    Value value_ = Traits::Invalid();
};

namespace handle_traits {

template <typename T, auto CloseFn, T InvalidValue = T{}>
struct Simple {
    using Value = T;
    static constexpr T Invalid() { return InvalidValue; }
    static void Close(T value) { CloseFn(value); }
};

struct File {
    using Value = HANDLE;
    static Value Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Value value) { CloseHandle(value); }
};

template <typename I>
struct Com {
    using Interface = I;
    using Value = Interface*;
    static constexpr Value Invalid() { return nullptr; }
    static void Close(Value value) { value->Release(); }
};

}  // namespace handle_traits

using UniqueFile = UniqueHandle<handle_traits::File>;
using UniqueKernelHandle = UniqueHandle<handle_traits::Simple<HANDLE, CloseHandle>>;
using UniqueFont = UniqueHandle<handle_traits::Simple<HFONT, DeleteObject>>;
using UniqueBrush = UniqueHandle<handle_traits::Simple<HBRUSH, DeleteObject>>;
using UniqueBitmap = UniqueHandle<handle_traits::Simple<HBITMAP, DeleteObject>>;
using UniqueMemoryDc = UniqueHandle<handle_traits::Simple<HDC, DeleteDC>>;
using UniqueIcon = UniqueHandle<handle_traits::Simple<HICON, DestroyIcon>>;
using UniqueModule = UniqueHandle<handle_traits::Simple<HMODULE, FreeLibrary>>;
// The shell's allocator is the COM task allocator.
using UniqueItemIdList = UniqueHandle<handle_traits::Simple<LPITEMIDLIST, CoTaskMemFree>>;
template <typename Interface>
using ComPtr = UniqueHandle<handle_traits::Com<Interface>>;

// A VARIANT cleared at the end of its scope.
struct Variant {
    VARIANT value;
    Variant() { InitVariant(value); }
    ~Variant() { ClearVariant(value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

// A BSTR freed at the end of its scope.
struct Bstr {
    BSTR value;
    explicit Bstr(const wchar_t* text) : value(AllocateBstr(text)) {}
    ~Bstr() { FreeBstr(value); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
};

// BeginPaint/EndPaint as one scope.
class PaintDc {
   public:
    explicit PaintDc(HWND hwnd) : hwnd_(hwnd) { hdc_ = BeginPaint(hwnd, &ps_); }
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;
    ~PaintDc() { EndPaint(hwnd_, &ps_); }
    HDC get() const { return hdc_; }
    const RECT& area() const { return ps_.rcPaint; }

   private:
    HWND hwnd_;
    HDC hdc_;
    PAINTSTRUCT ps_{};
};

// GetDC (or GetDCEx with `flags`)/ReleaseDC as one scope.
class WindowDc {
   public:
    explicit WindowDc(HWND hwnd, DWORD flags = 0)
        : hwnd_(hwnd), hdc_(flags ? GetDCEx(hwnd, nullptr, flags) : GetDC(hwnd)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() {
        if (hdc_) ReleaseDC(hwnd_, hdc_);
    }
    HDC get() const { return hdc_; }

   private:
    HWND hwnd_;
    HDC hdc_;
};

// An object selected into a DC for one scope; the previous one is put back.
class SelectedObject {
   public:
    SelectedObject(HDC hdc, HGDIOBJ object) : hdc_(hdc), previous_(SelectObject(hdc, object)) {}
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject() {
        if (previous_) SelectObject(hdc_, previous_);
    }

   private:
    HDC hdc_;
    HGDIOBJ previous_;
};
