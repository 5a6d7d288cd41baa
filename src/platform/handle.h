// Ownership without hand pairing: one owning type per handle kind, each
// the same template with a close policy, so that a handle is released
// exactly once, when its owner leaves scope or is reset; ScopeExit for the
// odd clean-up that is not a handle; the thread's COM scope.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

// A policy names the handle's type, the value that holds nothing, whether a
// value is a handle at all and how one is closed. Some kinds have two values
// for "nothing" (a file call fails with INVALID_HANDLE_VALUE, a handle field
// that was never filled is null): IsValid turns both away.
template <typename Policy>
class UniqueHandle {
public:
    using Type = typename Policy::Type;

    UniqueHandle() = default;
    explicit UniqueHandle(Type value) : value_(value) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    Type get() const { return value_; }
    explicit operator bool() const { return Policy::IsValid(value_); }
    Type release() { return std::exchange(value_, Policy::Empty()); }
    void reset(Type value = Policy::Empty()) {
        Type old = std::exchange(value_, value);
        if (Policy::IsValid(old)) Policy::Close(old);
    }
    // For out-parameters of system calls: releases what is held first.
    Type* put() {
        reset();
        return &value_;
    }

private:
    Type value_ = Policy::Empty();
};

namespace handle_detail {

// A kind whose "nothing" is the null value of its type.
template <typename T, auto CloseFn>
struct NullPolicy {
    using Type = T;
    static constexpr T Empty() { return T{}; }
    static bool IsValid(T value) { return value != T{}; }
    static void Close(T value) { CloseFn(value); }
};

// Kernel handles of calls that fail with INVALID_HANDLE_VALUE.
template <auto CloseFn>
struct InvalidPolicy {
    using Type = HANDLE;
    static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE value) { return value != INVALID_HANDLE_VALUE && value != nullptr; }
    static void Close(HANDLE value) { CloseFn(value); }
};

inline void CloseKernel(HANDLE h) { CloseHandle(h); }
inline void CloseFind(HANDLE h) { FindClose(h); }
inline void CloseKey(HKEY h) { RegCloseKey(h); }
inline void CloseModule(HMODULE h) { FreeLibrary(h); }
inline void DeleteGdi(HGDIOBJ h) { DeleteObject(h); }
inline void UnmapView(void* p) { UnmapViewOfFile(p); }
inline void DestroyWin(HWND h) { DestroyWindow(h); }

}  // namespace handle_detail

using UniqueFile = UniqueHandle<handle_detail::InvalidPolicy<handle_detail::CloseKernel>>;
using UniqueFind = UniqueHandle<handle_detail::InvalidPolicy<handle_detail::CloseFind>>;
// A process, thread or token handle: null when there is none.
using UniqueProcess = UniqueHandle<handle_detail::NullPolicy<HANDLE, handle_detail::CloseKernel>>;
using UniqueKey = UniqueHandle<handle_detail::NullPolicy<HKEY, handle_detail::CloseKey>>;
using UniqueModule = UniqueHandle<handle_detail::NullPolicy<HMODULE, handle_detail::CloseModule>>;
using UniqueGdi = UniqueHandle<handle_detail::NullPolicy<HGDIOBJ, handle_detail::DeleteGdi>>;
using UniqueView = UniqueHandle<handle_detail::NullPolicy<void*, handle_detail::UnmapView>>;
using UniqueWindow = UniqueHandle<handle_detail::NullPolicy<HWND, handle_detail::DestroyWin>>;

// Runs `fn` when it leaves scope, unless dismissed first: for a clean-up
// that no handle owns (a state put back, a half-made thing undone on every
// early return).
template <typename Fn>
class ScopeExit {
public:
    explicit ScopeExit(Fn fn) : fn_(std::move(fn)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (armed_) fn_();
    }
    void Dismiss() { armed_ = false; }

private:
    Fn fn_;
    bool armed_ = true;
};

// COM for this thread while the scope lives: uninitialised again only when
// the initialisation took (a failed one must not be paired).
class ComScope {
public:
    // A single-threaded apartment, as the shell link object and the
    // controls' registration expect.
    ComScope() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (initialised_) CoUninitialize();
    }
    bool Initialised() const { return initialised_; }

private:
    bool initialised_;
};

// A COM interface pointer: released once.
template <typename I>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }
    I* get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    I** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }

private:
    I* p_ = nullptr;
};
