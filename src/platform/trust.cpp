/*
 * Judges whether someone beyond the machine's administrative accounts and the current user could
 * change a file or folder, and compares names as the file system does. JudgeFileSecurity reads the
 * owner and access list of a path, finds the user of the process token and hands both to
 * JudgeDescriptor. That one checks the owner, then walks the access list, and returns at the first
 * problem, so a verdict names one problem and at most one account. A verdict starts without a
 * problem, and each failed check has to set one. TrustProblemText puts the result into words.
 */
#include "platform/trust.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <vector>

#include "platform/handle.h"
#include "platform/sys.h"
#include "platform/system_library.h"
#include "platform/wide.h"

namespace {

// The rights that let an account put or take something in a folder, or
// replace a file, or give itself those rights.
constexpr ACCESS_MASK kWritingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                       WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

std::wstring SidText(PSID sid) {
    LPWSTR text = nullptr;
    // The system allocates the text, so it is copied and then released with LocalFree. A SID
    // without a text form still yields words for the message.
    if (!ConvertSidToStringSidW(sid, &text) || text == nullptr) return L"(an account)";
    std::wstring out(text);
    LocalFree(text);
    return out;
}

// SYSTEM, the Administrators and TrustedInstaller: who may always write
// into a machine's folders.
bool IsMachineAccount(PSID sid) {
    // SID strings are the same in every language of Windows, while account names such as
    // Administrators are translated.
    static const WCHAR* const kTrusted[] = {
        L"S-1-5-18",      // SYSTEM
        L"S-1-5-32-544",  // Administrators
        L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
    };
    for (const WCHAR* text : kTrusted) {
        PSID known = nullptr;
        // A SID that cannot be converted matches nobody, which makes the verdict stricter, not
        // looser.
        if (!ConvertStringSidToSidW(text, &known)) continue;
        const bool same = EqualSid(sid, known) != FALSE;
        LocalFree(known);
        if (same) return true;
    }
    return false;
}

bool IsTrusted(PSID sid, PSID self) { return IsMachineAccount(sid) || (self != nullptr && EqualSid(sid, self)); }

}  // namespace

TrustVerdict JudgeDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID self) {
    TrustVerdict verdict;
    if (descriptor == nullptr || !IsValidSecurityDescriptor(descriptor)) {
        verdict.Problem = TrustProblem::Unreadable;
        return verdict;
    }
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    // Checked before the list, because an owner may rewrite the list at will: strict entries prove
    // nothing under a foreign owner.
    if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner != nullptr && !IsTrusted(owner, self)) {
        verdict.Problem = TrustProblem::ForeignOwner;
        verdict.Who = SidText(owner);
        return verdict;
    }
    BOOL present = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted)) {
        verdict.Problem = TrustProblem::Unreadable;
        return verdict;
    }
    // A missing or null list grants everything to Everyone, S-1-1-0. An empty list is the
    // opposite: it has no entries, grants nothing and passes the loop below.
    if (!present || acl == nullptr) {
        verdict.Problem = TrustProblem::NoAccessList;
        verdict.Who = L"S-1-1-0";
        return verdict;
    }
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(acl, i, &entry) || entry == nullptr) continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // The cast below fits this entry type's layout, so the type has to be tested first.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // One writing right is enough to go on. Read and execute, 0x1200A9, shares no bit with the
        // mask and is skipped; modify, 0x1301BF, leaves 0x10006, which is delete, write and
        // append.
        if ((allowed->Mask & kWritingRights) == 0) continue;
        PSID sid = &allowed->SidStart;
        if (IsTrusted(sid, self)) continue;
        verdict.Problem = TrustProblem::WritableByOthers;
        verdict.Who = SidText(sid);
        return verdict;
    }
    return verdict;
}

TrustVerdict JudgeFileSecurity(const WCHAR* path) {
    TrustVerdict verdict;
    if (!IsUnicodePlatform()) return verdict;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetNamedSecurityInfoW(path, SE_FILE_OBJECT,
                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                             nullptr, nullptr, &descriptor);
    if (read != ERROR_SUCCESS || descriptor == nullptr) {
        verdict.Problem = TrustProblem::Unreadable;
        return verdict;
    }
    std::vector<uint8_t> user;
    UniqueProcess token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        DWORD size = 0;
        // This call is expected to fail and only reports the size needed; the second one fills the
        // buffer.
        GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        user.resize(size);
        if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) user.clear();
    }
    // The SID lies inside `user`, so that buffer has to outlive the judgement. Without a readable
    // token `self` is null, and only the machine accounts are accepted.
    PSID self = user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    verdict = JudgeDescriptor(descriptor, self);
    // Released only after the judgement, which reads owner and entries in place. The verdict holds
    // its account as text and does not depend on the descriptor.
    LocalFree(descriptor);
    return verdict;
}

const WCHAR* TrustProblemText(TrustProblem problem) {
    switch (problem) {
    case TrustProblem::None: return L"only the administrators may write it";
    case TrustProblem::Unreadable: return L"its access list cannot be read";
    case TrustProblem::NoAccessList: return L"it has no access list: everyone may write it";
    case TrustProblem::WritableByOthers: return L"others than the administrators may write it";
    case TrustProblem::ForeignOwner: return L"it is owned by an account other than the administrators";
    }
    return L"it cannot be trusted";
}

bool SameNameForFileSystem(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    // The lengths are passed as int, whose largest value this is.
    if (a.size() > 0x7FFFFFFF) return false;
    using CompareFn = int(WINAPI*)(LPCWCH, int, LPCWCH, int, BOOL);
    // Looked up once, at the first call. The address stays valid because kernel32 remains loaded
    // as long as the process runs.
    static const auto compare =
        SystemProc<CompareFn>(GetModuleHandleA("kernel32.dll"), "CompareStringOrdinal");
    const int length = static_cast<int>(a.size());
    // A failed comparison returns 0, which is not CSTR_EQUAL, so it counts as different names.
    if (compare != nullptr) return compare(AsW(a.data()), length, AsW(b.data()), length, TRUE) == CSTR_EQUAL;
    // Before Vista: both upper-cased by the system's own table.
    std::u16string x(a), y(b);
    if (length != 0) {
        CharUpperBuffW(AsW(x.data()), static_cast<DWORD>(length));
        CharUpperBuffW(AsW(y.data()), static_cast<DWORD>(length));
    }
    return x == y;
}
