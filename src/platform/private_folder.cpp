/*
 * Makes a randomly named folder and, on the NT family, gives it its own access list.
 * CreatePrivateFolder takes the parent from PrivateFolderParent, has PrivateFolderSecurity build
 * the list, then draws names from CryptoRandomBytes for up to 16 tries. The list goes into the
 * create call itself, so the folder never exists without it. IsPrivateFolderName accepts just the
 * form of name that the creation loop writes.
 */
#include "platform/private_folder.h"

#include <cstdlib>
#include <cwchar>
#include <span>

#include "platform/handle.h"
#include "platform/paths.h"
#include "platform/sys.h"
#include "platform/system_library.h"

namespace {

// The 9x family has no access lists, so `security` is dropped there. A failed conversion sets the
// last error itself, because CreatePrivateFolder reads it to tell a taken name from a real
// failure.
BOOL CreateFolder(const WCHAR* path, SECURITY_ATTRIBUTES* security) {
    if (IsUnicodePlatform()) return CreateDirectoryW(path, security);
    AnsiText ansi(path);
    if (ansi.get() == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return CreateDirectoryA(ansi.get(), nullptr);
}

}  // namespace

PrivateFolderSecurity::PrivateFolderSecurity(bool withUser) { ok_ = Build(withUser); }

PrivateFolderSecurity::~PrivateFolderSecurity() {
    std::free(tokenUser_);
    std::free(acl_);
    if (system_ != nullptr) FreeSid(system_);
    if (administrators_ != nullptr) FreeSid(administrators_);
}

// An early return leaves ok_ false, so Attributes() gives null, and what was allocated by then
// stays in the members for the destructor. The descriptor points to acl_ and attributes_ points to
// descriptor_, so the object must outlive the create calls that use them.
bool PrivateFolderSecurity::Build(bool withUser) {
    UniqueProcess token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    DWORD size = 0;
    // This first call is expected to fail and only reports the size, which depends on the length
    // of the user's SID.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    tokenUser_ = size != 0 ? static_cast<TOKEN_USER*>(std::malloc(size)) : nullptr;
    if (tokenUser_ == nullptr || !GetTokenInformation(token.get(), TokenUser, tokenUser_, size, &size)) return false;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system_)) return false;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators_))
        return false;
    PSID all[] = {tokenUser_->User.Sid, system_, administrators_};
    // The user stands first in the array so that skipping one element leaves SYSTEM and the
    // Administrators.
    const std::span<PSID> sids = withUser ? std::span<PSID>(all) : std::span<PSID>(all).subspan(1);
    DWORD aclSize = sizeof(ACL);
    // ACCESS_ALLOWED_ACE already contains the first DWORD of its SID, so that is taken off before
    // the whole SID is added: SYSTEM's 12-byte SID takes 12 - 4 + 12 = 20 bytes.
    for (PSID sid : sids) aclSize += static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + GetLengthSid(sid);
    acl_ = static_cast<ACL*>(std::malloc(aclSize));
    if (acl_ == nullptr || !InitializeAcl(acl_, aclSize, ACL_REVISION)) return false;
    // Inheritable entries, so that the files made inside are as private
    // (Windows 2000 and later; NT 4 gives them the token's default).
    HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    using AddAceExFn = BOOL(WINAPI*)(PACL, DWORD, DWORD, DWORD, PSID);
    auto addAceEx = SystemProc<AddAceExFn>(advapi, "AddAccessAllowedAceEx");
    for (PSID sid : sids) {
        const BOOL added = addAceEx != nullptr ? addAceEx(acl_, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                                          FILE_ALL_ACCESS, sid)
                                               : AddAccessAllowedAce(acl_, ACL_REVISION, FILE_ALL_ACCESS, sid);
        if (!added) return false;
    }
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl_, FALSE))
        return false;
    // Nothing is inherited from the temporary folder, whose entries may let
    // every user of the machine in.
    using SetControlFn = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL, SECURITY_DESCRIPTOR_CONTROL);
    auto setControl = SystemProc<SetControlFn>(advapi, "SetSecurityDescriptorControl");
    if (setControl != nullptr && !setControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) return false;
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    return true;
}

bool CryptoRandomBytes(uint8_t* out, size_t count) {
    UniqueModule library(LoadSystemLibrary("advapi32.dll"));
    HMODULE advapi = library.get();
    if (advapi == nullptr) return false;
    bool ok = false;
    // RtlGenRandom is exported by this name.
    using GenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);
    auto genRandom = SystemProc<GenRandomFn>(advapi, "SystemFunction036");
    if (genRandom != nullptr && genRandom(out, static_cast<ULONG>(count))) ok = true;
    // The second generator is tried both when the first is not exported and when it reports
    // failure. CRYPT_VERIFYCONTEXT needs no stored key container, so none has to exist for the
    // user.
    if (!ok) {
        using AcquireFn = BOOL(WINAPI*)(ULONG_PTR*, LPCSTR, LPCSTR, DWORD, DWORD);
        using GenFn = BOOL(WINAPI*)(ULONG_PTR, DWORD, BYTE*);
        using ReleaseFn = BOOL(WINAPI*)(ULONG_PTR, DWORD);
        auto acquire = SystemProc<AcquireFn>(advapi, "CryptAcquireContextA");
        auto gen = SystemProc<GenFn>(advapi, "CryptGenRandom");
        auto release = SystemProc<ReleaseFn>(advapi, "CryptReleaseContext");
        ULONG_PTR provider = 0;
        if (acquire != nullptr && gen != nullptr && release != nullptr &&
            acquire(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
            ok = gen(provider, static_cast<DWORD>(count), out) != FALSE;
            release(provider, 0);
        }
    }
    return ok;
}

bool PrivateFolderParent(FolderHome home, WCHAR (&parent)[MAX_PATH]) {
    parent[0] = 0;
    if (home == FolderHome::Machine) {
        WCHAR windows[MAX_PATH];
        const UINT n = SysGetWindowsDirectory(windows, MAX_PATH);
        if (n == 0 || n >= MAX_PATH || !JoinPath(parent, windows, L"Temp\\")) return false;
    } else {
        DWORD length = SysGetTempPath(MAX_PATH, parent);
        // Room is kept for a backslash and the terminator: a length of 258 still fits, with the
        // two at 258 and 259.
        if (length == 0 || length >= MAX_PATH - 1) return false;
        if (parent[length - 1] != L'\\') {
            parent[length] = L'\\';
            parent[++length] = 0;
        }
    }
    return true;
}

bool IsPrivateFolderName(const WCHAR* name) {
    // The length is 4 + 24; lower-case digits are refused, as the names made here use capitals.
    if (name == nullptr || wcsncmp(name, L"~PNS", 4) != 0 || wcslen(name) != 28) return false;
    for (const WCHAR* c = name + 4; *c != 0; ++c) {
        if (!((*c >= L'0' && *c <= L'9') || (*c >= L'A' && *c <= L'F'))) return false;
    }
    return true;
}

bool CreatePrivateFolder(WCHAR (&folder)[MAX_PATH], FolderHome home) {
    folder[0] = 0;
    WCHAR temp[MAX_PATH];
    // The name adds 28 characters and a backslash.
    if (!PrivateFolderParent(home, temp) || wcslen(temp) + 30 >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // Windows keeps its own temporary folder; should it be missing, it is
    // made as the system would (an administrator's run only).
    if (home == FolderHome::Machine) CreateFolder(temp, nullptr);
    PrivateFolderSecurity security(home == FolderHome::User);
    SECURITY_ATTRIBUTES* attributes = nullptr;
    if (IsUnicodePlatform()) {
        attributes = security.Attributes();
        // No folder that others could reach.
        if (attributes == nullptr) return false;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint8_t random[12];
        if (!CryptoRandomBytes(random, sizeof(random))) {
            SetLastError(ERROR_GEN_FAILURE);
            return false;
        }
        WCHAR name[32] = L"~PNS";
        static const WCHAR kDigits[] = L"0123456789ABCDEF";
        // Each byte gives two digits, high half first: 0xA7 as the first byte puts A at index 4
        // and 7 at index 5. The twelfth byte ends at index 27, and the terminator goes to 28.
        for (size_t i = 0; i < sizeof(random); ++i) {
            name[4 + 2 * i] = kDigits[random[i] >> 4];
            name[5 + 2 * i] = kDigits[random[i] & 15];
        }
        name[4 + 2 * sizeof(random)] = 0;
        _snwprintf(folder, MAX_PATH, L"%ls%ls", temp, name);
        folder[MAX_PATH - 1] = 0;
        if (CreateFolder(folder, attributes)) {
            const size_t end = wcslen(folder);
            folder[end] = L'\\';
            folder[end + 1] = 0;
            return true;
        }
        // Saved at once, before another call can change it. Only a taken name leads to another
        // draw; other errors end the loop and are handed to the caller.
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            folder[0] = 0;
            SetLastError(error);
            return false;
        }
    }
    folder[0] = 0;
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
}
