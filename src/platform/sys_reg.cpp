// Registry operations of the dual layer.
#include <climits>
#include <cstring>
#include <cwchar>

#include "platform/handle.h"
#include "platform/sys.h"
#include "platform/sys_internal.h"

using sys_detail::FArg;
using sys_detail::kNarrowSize;
using sys_detail::WidenN;

namespace {

// Reads the decimal number of a REG_DWORD: leading blanks, an optional
// sign, digits up to the first other character (ASCII digits only, on both
// sides of the layer). A positive number takes the whole DWORD range and
// stops at 4294967295; a negative one is the two's complement of a long
// and stops at its smallest value.
template <typename Ch>
DWORD ParseDword(const Ch* text) {
    if (text == nullptr) return 0;
    const Ch* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    constexpr long long kLargest = 0xFFFFFFFFLL;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > kLargest) break;
    }
    if (negative) {
        long long smallest = -static_cast<long long>(LONG_MIN);
        return static_cast<DWORD>(static_cast<long>(-(value > smallest ? smallest : value)));
    }
    return static_cast<DWORD>(value > kLargest ? kLargest : value);
}

bool Empty(const WCHAR* keyPath) { return keyPath == nullptr || keyPath[0] == 0; }

// The three converted texts of a registry operation on the 9x side; a text
// that does not fit makes the whole operation fail rather than touch a
// shortened key or store shortened data.
struct NarrowRegArgs {
    NarrowRegArgs(const WCHAR* keyPath, const WCHAR* valueName, const WCHAR* data)
        : key(keyPath), name(valueName), text(data) {}
    bool fits() const { return key.fits() && name.fits() && text.fits(); }
    FArg key;
    FArg name;
    FArg text;
};

}  // namespace

namespace {

// The registry calls give their error as a result; the callers of the
// dual layer read it as the last error.
bool Succeeded(LONG status) {
    if (status == ERROR_SUCCESS) return true;
    SetLastError(static_cast<DWORD>(status));
    return false;
}

}  // namespace

int SysRegWriteValue(HKEY root, const WCHAR* keyPath, int isString, const WCHAR* valueName, const WCHAR* data) {
    if (Empty(keyPath)) return 0;
    UniqueKey key;
    LONG status;
    if (IsUnicodePlatform()) {
        if (!Succeeded(RegCreateKeyW(root, keyPath, key.put()))) return 0;
        if (isString) {
            const WCHAR* text = data != nullptr ? data : L"";
            auto bytes = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(WCHAR));
            status = RegSetValueExW(key.get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
        } else {
            DWORD number = ParseDword(data);
            status = RegSetValueExW(key.get(), valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                    sizeof(number));
        }
        return Succeeded(status) ? 1 : 0;
    }
    NarrowRegArgs a(keyPath, valueName, data);
    if (!a.fits()) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (!Succeeded(RegCreateKeyA(root, a.key.get(), key.put()))) return 0;
    if (isString) {
        const char* text = a.text.get() != nullptr ? a.text.get() : "";
        auto bytes = static_cast<DWORD>(std::strlen(text) + 1);
        status = RegSetValueExA(key.get(), a.name.get(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
    } else {
        DWORD number = ParseDword(a.text.get());
        status = RegSetValueExA(key.get(), a.name.get(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                sizeof(number));
    }
    return Succeeded(status) ? 1 : 0;
}

int SysRegDeleteValue(HKEY root, const WCHAR* keyPath, const WCHAR* valueName) {
    if (keyPath == nullptr) return 0;
    bool wide = IsUnicodePlatform();
    NarrowRegArgs a(keyPath, valueName, nullptr);
    if (!wide && !a.fits()) return 0;
    UniqueKey key;
    LONG opened = wide ? RegOpenKeyExW(root, keyPath, 0, KEY_ALL_ACCESS, key.put())
                       : RegOpenKeyExA(root, a.key.get(), 0, KEY_ALL_ACCESS, key.put());
    if (opened != ERROR_SUCCESS) return 0;
    if (wide)
        RegDeleteValueW(key.get(), valueName);
    else
        RegDeleteValueA(key.get(), a.name.get());
    DWORD subkeys = 1;
    DWORD values = 1;
    LONG queried = RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                    nullptr, nullptr, nullptr);
    key.reset();
    // A key whose contents could not be counted is kept.
    if (queried == ERROR_SUCCESS && subkeys == 0 && values == 0) {
        if (wide)
            RegDeleteKeyW(root, keyPath);
        else
            RegDeleteKeyA(root, a.key.get());
    }
    return 1;
}

int SysRegReadString(HKEY root, const WCHAR* keyPath, const WCHAR* valueName, WCHAR* buffer, DWORD capacity) {
    if (keyPath == nullptr || capacity == 0) return 0;
    UniqueKey key;
    if (IsUnicodePlatform()) {
        if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return 0;
        DWORD bytes = capacity * sizeof(WCHAR);
        if (RegQueryValueExW(key.get(), valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes) !=
            ERROR_SUCCESS)
            return 0;
        // The type is not examined, and a stored text need not carry its
        // terminator: end it inside the buffer in every case.
        DWORD count = bytes / sizeof(WCHAR);
        buffer[count < capacity ? count : capacity - 1] = 0;
        return 1;
    }
    NarrowRegArgs a(keyPath, valueName, nullptr);
    if (!a.fits()) return 0;
    if (RegOpenKeyExA(root, a.key.get(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return 0;
    char result[kNarrowSize] = {};
    DWORD bytes = sizeof(result);
    if (RegQueryValueExA(key.get(), a.name.get(), nullptr, nullptr, reinterpret_cast<BYTE*>(result), &bytes) !=
        ERROR_SUCCESS)
        return 0;
    WidenN(result, bytes, buffer, capacity);
    return 1;
}

DWORD SysRegValueType(HKEY root, const WCHAR* keyPath, const WCHAR* valueName) {
    if (keyPath == nullptr) return REG_NONE;
    UniqueKey key;
    DWORD type = REG_NONE;
    LONG status;
    if (IsUnicodePlatform()) {
        if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return REG_NONE;
        status = RegQueryValueExW(key.get(), valueName, nullptr, &type, nullptr, nullptr);
    } else {
        NarrowRegArgs a(keyPath, valueName, nullptr);
        if (!a.fits()) return REG_NONE;
        if (RegOpenKeyExA(root, a.key.get(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return REG_NONE;
        status = RegQueryValueExA(key.get(), a.name.get(), nullptr, &type, nullptr, nullptr);
    }
    return status == ERROR_SUCCESS ? type : REG_NONE;
}

DWORD SysRegReadDword(HKEY root, const WCHAR* keyPath, const WCHAR* valueName) {
    if (keyPath == nullptr) return 0;
    UniqueKey key;
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    LONG status;
    if (IsUnicodePlatform()) {
        if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return 0;
        status = RegQueryValueExW(key.get(), valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes);
    } else {
        NarrowRegArgs a(keyPath, valueName, nullptr);
        if (!a.fits()) return 0;
        if (RegOpenKeyExA(root, a.key.get(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return 0;
        status = RegQueryValueExA(key.get(), a.name.get(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes);
    }
    return status == ERROR_SUCCESS ? value : 0;
}
