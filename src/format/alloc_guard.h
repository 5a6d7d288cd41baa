// Turning a failed allocation into an error result.
//
// The native tools are built with exceptions: std::bad_alloc is caught and
// the reader or writer reports failure. SETUP.EXE is built without them;
// its allocator ends the process instead (app/runtime_support.cpp), and the
// sizes it ever asks for are bounded by files already checked.
#pragma once

#include <new>

#if defined(__cpp_exceptions)
#define SETUP_TRY try
#define SETUP_CATCH_BAD_ALLOC catch (const std::bad_alloc&)
#else
#define SETUP_TRY if (true)
#define SETUP_CATCH_BAD_ALLOC else
#endif
