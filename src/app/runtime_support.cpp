// SETUP.EXE is built without exceptions and run-time type information, and
// must stay small. The C++ library's allocation operators and its error
// reporters would drag the whole exception machinery (and a symbol
// demangler) into the program; these replacements end the process instead,
// which is what an exception escaping a Windows callback would do anyway.
// Code that must survive a failed allocation uses malloc or new(std::nothrow)
// and checks the result.
#include <windows.h>

#include <cstdlib>
#include <new>

namespace {
[[noreturn]] void Fatal() {
    FatalAppExitA(0, "Setup V2.41: out of memory");
    ExitProcess(static_cast<UINT>(-1));
}
void* Allocate(std::size_t size) {
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) Fatal();
    return p;
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace std {
[[noreturn]] void __throw_bad_alloc() { Fatal(); }
[[noreturn]] void __throw_bad_array_new_length() { Fatal(); }
[[noreturn]] void __throw_length_error(const char*) { Fatal(); }
[[noreturn]] void __throw_out_of_range(const char*) { Fatal(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { Fatal(); }
[[noreturn]] void __throw_logic_error(const char*) { Fatal(); }
[[noreturn]] void __throw_invalid_argument(const char*) { Fatal(); }
[[noreturn]] void __throw_bad_function_call() { Fatal(); }
}  // namespace std

extern "C" [[noreturn]] void __cxa_throw_bad_array_new_length() { Fatal(); }
extern "C" [[noreturn]] void __cxa_pure_virtual() { Fatal(); }
