// Filling a language text with the program's arguments.
//
// A text from a language file is outside input: the package author (or
// anyone who edited the file) chooses it. It is therefore never handed to
// a printf-style function. Only the directives the program means to fill
// are replaced:
//
//   %s   the next argument, in order; a %s beyond the last argument is
//        kept as written, so a text with too many directives shows them
//        instead of reading memory that was never passed
//   %%   one percent sign
//
// Every other '%' (any other directive such as %d or %n, or a '%' at the
// very end) is copied as it stands. Nothing is ever read from an argument
// list that the caller did not pass.
#pragma once

#include <cstddef>

// Writes `format` with its directives filled into `dest`, a buffer of
// `capacity` UTF-16 units (nothing is written when capacity is 0). The
// result is cut at capacity - 1 units and always terminated. `args` holds
// `count` texts; a null argument counts as an empty text. A null format
// gives an empty result. Returns false when the result was cut.
bool FillTextArguments(char16_t* dest, size_t capacity, const char16_t* format, const char16_t* const* args,
                       size_t count);
