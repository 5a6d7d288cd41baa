// What the run may trust on the machine: whether a folder or file could
// have been written by someone other than the administrators (and the user
// the run belongs to), judged from its security descriptor, and names
// compared as the file system compares them.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Why a folder or file cannot be trusted.
enum class TrustProblem {
    None,
    Unreadable,        // its descriptor could not be read
    NoAccessList,      // a null access list: everyone has every right
    WritableByOthers,  // an entry lets `Who` write, add, delete or change its rights
    ForeignOwner,      // `Who` owns it, and an owner may change its rights
};

struct TrustVerdict {
    TrustProblem Problem = TrustProblem::None;
    std::wstring Who;  // the account, as a SID string ("S-1-5-11")
};

// Judges a descriptor: it may be written only by SYSTEM, the
// Administrators, TrustedInstaller and `self` (the user the run belongs to;
// null: nobody else), and owned only by those. Entries that deny, and
// entries only inherited by what is made inside, do not count.
TrustVerdict JudgeDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID self);

// The same for a folder or file, read from the system (its owner and access
// list), `self` being the process token's user. On the 9x family, which has
// no access lists, everything is trusted.
TrustVerdict JudgeFileSecurity(const WCHAR* path);

// The words for a verdict's problem, for the log and for messages.
const WCHAR* TrustProblemText(TrustProblem problem);

// Whether two names or paths are the same for the file system: letters
// compared without regard to case by the system's ordinal rule
// (CompareStringOrdinal where the system has it, else both texts upper-cased
// by the system), so that "über" and "Über" are one name, as they are on
// NTFS.
bool SameNameForFileSystem(std::u16string_view a, std::u16string_view b);
