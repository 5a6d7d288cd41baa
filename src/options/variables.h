// The process-wide table of named variables and the expansion of
// %NAME% references in option texts.
//
// Names are narrow text of at most 29 characters, compared whole and
// exactly (case matters); values are UTF-16 of at most 259 characters. A
// longer value is cut to fit; a longer name names no variable.
#pragma once

#include <cstddef>

constexpr size_t kVariableNameSize = 30;    // bytes, with the terminator
constexpr size_t kVariableValueSize = 260;  // UTF-16 units, with the terminator

// Sets a variable, replacing the value of an existing one. Returns 0 when
// an argument is null, the name has 30 or more characters or memory is
// short (nothing changes), else 1.
int SetVariable(const char* name, const char16_t* value);

// The value of a variable, or a shared empty text; never null. The
// pointer stays valid until the variable is set again or the table freed.
const char16_t* GetVariable(const char* name);

// Writes `source` with its %NAME% references replaced into `dest`, a field
// of `capacity` units (the result is cut at capacity - 1 and terminated).
// "%%" gives one "%"; an undefined name gives nothing (a name holding a
// character above U+00FF is never defined); a name of 30 or more
// characters is not looked up and the reference is copied unchanged; a "%"
// without a partner is copied with the rest of the text. Values are not
// expanded again. `source` and `dest` must not overlap.
void ExpandVariables(const char16_t* source, char16_t* dest, size_t capacity = kVariableValueSize);

// Expands a field of `capacity` units in place (through a temporary).
void ExpandVariablesInPlace(char16_t* field, size_t capacity);

// Releases every entry; the table is empty afterwards.
void FreeVariables();
