// The private folder: its name, exclusiveness and access list, and the
// security descriptor it is made with.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <string>
#include <vector>

#include "platform/private_folder.h"
#include "platform/sys.h"
#include "test_files.h"

namespace {

std::string SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text) || text == nullptr) return "?";
    std::string out(text, text + wcslen(text));
    LocalFree(text);
    return out;
}

// The process token's user, as the test reads it itself.
std::string TokenUserSid() {
    HANDLE token = nullptr;
    BYTE buffer[256];
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "(no token)";
    const bool read = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size) != 0;
    CloseHandle(token);
    return read ? SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) : "(no user)";
}

TEST(PrivateFolder, IsNewUnderTheTemporaryFolderWithARandomName) {
    WCHAR a[MAX_PATH];
    WCHAR b[MAX_PATH];
    ASSERT_TRUE(CreatePrivateFolder(a));
    ASSERT_TRUE(CreatePrivateFolder(b));
    const std::wstring first = a;
    const std::wstring second = b;
    EXPECT_NE(first, second);
    for (const std::wstring& folder : {first, second}) {
        ASSERT_EQ(folder.compare(0, SystemTempFolder().size(), SystemTempFolder()), 0) << folder;
        const std::wstring name = folder.substr(SystemTempFolder().size());
        ASSERT_EQ(name.size(), 4u + 24 + 1) << name;
        EXPECT_EQ(name.compare(0, 4, L"~PNS"), 0);
        EXPECT_EQ(name.back(), L'\\');
        EXPECT_TRUE(std::all_of(name.begin() + 4, name.end() - 1, [](wchar_t c) { return iswxdigit(c); })) << name;
        EXPECT_TRUE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
    }
}

// Who besides the user, SYSTEM and the Administrators may open `folder`
// (as SID texts), and whether the user has full access.
std::vector<std::string> OthersWithAccess(const WCHAR* folder, bool& userHasAll) {
    std::vector<std::string> others;
    userHasAll = false;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return {"(no security information)"};
    if (dacl == nullptr) others.push_back("(no access list: everyone)");
    HANDLE token = nullptr;
    BYTE userBuffer[256];
    DWORD size = 0;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    GetTokenInformation(token, TokenUser, userBuffer, sizeof(userBuffer), &size);
    CloseHandle(token);
    PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid;
    BYTE systemSid[SECURITY_MAX_SID_SIZE];
    BYTE adminSid[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof(systemSid);
    DWORD adminSize = sizeof(adminSid);
    CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize);
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminSid, &adminSize);
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        PSID sid = reinterpret_cast<PSID>(&ace->SidStart);
        if (EqualSid(sid, user) && (ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) userHasAll = true;
        if (EqualSid(sid, user) || EqualSid(sid, systemSid) || EqualSid(sid, adminSid)) continue;
        LPWSTR text = nullptr;
        ConvertSidToStringSidW(sid, &text);
        others.push_back(text != nullptr ? std::string(text, text + wcslen(text)) : std::string("?"));
        LocalFree(text);
    }
    LocalFree(descriptor);
    return others;
}

// The descriptor the folder is made with: on Windows the parent folder's
// inheritable entries would join its list unless it is protected. Wine
// gives a new folder no inherited entries at all, so a folder read back
// cannot show that the protection is there: the descriptor itself must.
void ExpectPrivateDescriptor() {
    PrivateFolderSecurity security;
    SECURITY_ATTRIBUTES* attributes = security.Attributes();
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_FALSE(attributes->bInheritHandle);
    PSECURITY_DESCRIPTOR descriptor = attributes->lpSecurityDescriptor;
    ASSERT_NE(descriptor, nullptr);

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing of the temporary folder's list may reach it";
    EXPECT_NE(control & SE_DACL_PRESENT, 0);

    BOOL present = FALSE;
    BOOL defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(dacl, nullptr) << "a null list would let everyone in";
    EXPECT_FALSE(defaulted);

    struct Expected {
        std::string sid;
    };
    const Expected expected[] = {{TokenUserSid()}, {"S-1-5-18"}, {"S-1-5-32-544"}};
    ASSERT_EQ(dacl->AceCount, std::size(expected));
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        SCOPED_TRACE(expected[i].sid);
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(ace->Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
        EXPECT_EQ(SidText(reinterpret_cast<PSID>(&ace->SidStart)), expected[i].sid);
    }
}

TEST(PrivateFolder, OnTheNtFamilyOnlyTheUserSystemAndAdministratorsHaveAccess) {
    if (!IsUnicodePlatform()) GTEST_SKIP() << "the 9x family has no access lists";
    // Wine keeps an access list as it was given where the file system
    // stores extended attributes, and otherwise derives one from the mode
    // bits it set from it; either way a folder made with the default
    // security lets others in, and the private one does not.
    const std::wstring plain = SystemTempFolder() + L"plain-security-folder";
    ASSERT_TRUE(CreateDirectoryW(plain.c_str(), nullptr));
    bool userHasAll = false;
    EXPECT_FALSE(OthersWithAccess(plain.c_str(), userHasAll).empty());
    RemoveDirectoryW(plain.c_str());

    WCHAR folder[MAX_PATH];
    ASSERT_TRUE(CreatePrivateFolder(folder));
    EXPECT_EQ(OthersWithAccess(folder, userHasAll), std::vector<std::string>{});
    EXPECT_TRUE(userHasAll);
    EXPECT_TRUE(RemoveDirectoryW(folder));

    ExpectPrivateDescriptor();
}

}  // namespace
