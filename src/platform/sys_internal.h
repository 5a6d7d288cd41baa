// Helpers shared by the units of the dual system-call layer. Not for use
// outside src/platform.
#pragma once

#include <windows.h>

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

// Converts an 8-bit result of `length` bytes (not counting a terminator)
// into the caller's wide buffer of `capacity` characters.
void WidenN(const char* text, size_t length, WCHAR* out, size_t capacity);

}  // namespace sys_detail
