// Helpers shared by the units of the dual system-call layer. Not for use
// outside src/platform.
#pragma once

#include <windows.h>

#include <cstdlib>

#include "platform/sys.h"

namespace sys_detail {

// Size of the fixed 8-bit buffers the ANSI side formats paths into.
constexpr size_t kNarrowSize = 260;

// Conversion F of one argument into a buffer of its own. A null text stays
// null. A text that would not fit is marked, so that the member can refuse
// the call instead of handing a different, shortened name to the system.
class FArg {
public:
    explicit FArg(const WCHAR* text) {
        buffer_[0] = 0;
        if (text == nullptr) return;
        ptr_ = buffer_;
        fits_ = NarrowF(text, buffer_);
    }
    FArg(const FArg&) = delete;
    FArg& operator=(const FArg&) = delete;

    const char* get() const { return ptr_; }
    bool fits() const { return fits_; }

private:
    char buffer_[kNarrowSize];
    const char* ptr_ = nullptr;
    bool fits_ = true;
};

// Conversion C of one argument into a heap copy, released on scope exit.
// A null text stays null; a text whose conversion failed is marked, so the
// member can fail instead of passing null (which several calls read as
// "delete": WritePrivateProfileString, MoveFileEx).
class CArg {
public:
    explicit CArg(const WCHAR* text) : ptr_(ToAnsiCopy(text)), failed_(text != nullptr && ptr_ == nullptr) {}
    CArg(const CArg&) = delete;
    CArg& operator=(const CArg&) = delete;
    ~CArg() { std::free(ptr_); }

    const char* get() const { return ptr_; }
    bool failed() const { return failed_; }

private:
    char* ptr_;
    bool failed_;
};

// Converts an 8-bit result of `length` bytes (not counting a terminator)
// into the caller's wide buffer of `capacity` characters.
void WidenN(const char* text, size_t length, WCHAR* out, size_t capacity);

}  // namespace sys_detail
