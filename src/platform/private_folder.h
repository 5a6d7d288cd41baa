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
//
// `home` Machine makes it below the Windows folder's "Temp" instead, where
// an administrator's run keeps what must outlive it (its rollback
// journal), with an access list of SYSTEM and the Administrators only: a
// standard user's programs can neither read nor change what is inside.
enum class FolderHome { User, Machine };
bool CreatePrivateFolder(WCHAR (&folder)[MAX_PATH], FolderHome home = FolderHome::User);

// The folder the private folders of `home` are made in, with a trailing
// backslash. False when its path cannot be had.
bool PrivateFolderParent(FolderHome home, WCHAR (&parent)[MAX_PATH]);

// Whether `name` has the form of a private folder's name ("~PNS" and 24
// hexadecimal digits).
bool IsPrivateFolderName(const WCHAR* name);

// The security the private folder is made with on the NT family: a
// descriptor whose access list grants the process token's user, SYSTEM and
// the Administrators FILE_ALL_ACCESS, each entry inherited by the files and
// folders made inside, and which is protected (SE_DACL_PROTECTED), so that
// no entry of the parent folder reaches it. Everything it allocates goes
// when it leaves scope.
class PrivateFolderSecurity {
public:
    // `withUser` false: SYSTEM and the Administrators only.
    explicit PrivateFolderSecurity(bool withUser = true);
    ~PrivateFolderSecurity();
    PrivateFolderSecurity(const PrivateFolderSecurity&) = delete;
    PrivateFolderSecurity& operator=(const PrivateFolderSecurity&) = delete;

    // Null when the descriptor could not be built (no folder may then be
    // made: it would be open to others).
    SECURITY_ATTRIBUTES* Attributes() { return ok_ ? &attributes_ : nullptr; }

private:
    bool Build(bool withUser);

    bool ok_ = false;
    TOKEN_USER* tokenUser_ = nullptr;
    PSID system_ = nullptr;
    PSID administrators_ = nullptr;
    ACL* acl_ = nullptr;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};
