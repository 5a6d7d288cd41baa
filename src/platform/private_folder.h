// A folder of the run's own under the temporary folder, which no other
// user can read or plant files in.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Fills `out` from the system's cryptographic generator (RtlGenRandom, or
// CryptGenRandom where that is missing). False when neither gives bytes.
bool CryptoRandomBytes(uint8_t* out, size_t count);

// Creates "<temporary folder>\~PNS<24 random hex digits>" and puts its path,
// with a trailing backslash, into `folder`. The name comes from the
// cryptographic generator and the folder is created exclusively: a name
// that exists already (planted, or a rare collision) is never used, a new
// one is drawn. On the NT family the folder's access list grants the
// current user, SYSTEM and the Administrators full access, inheritable by
// what is made inside, and takes nothing from its parent; the 9x family has
// no access lists. False, with the system's error as the last error, when
// no folder could be made.
bool CreatePrivateFolder(WCHAR (&folder)[MAX_PATH]);
