// What an administrator's run trusts on the machine. Wine keeps no access
// lists of its own (every file reads back as its user's), so the judgement
// is tested on descriptors written out as Windows gives them for the
// places that matter: a folder only the administrators can write, a
// folder under C:\ that every signed-in user may change, and the ways a
// descriptor can let others in.
#include "platform/trust.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <string>

#include "platform/sys.h"

namespace {

struct Sid {
    explicit Sid(const wchar_t* text) { ConvertStringSidToSidW(text, &sid); }
    ~Sid() { LocalFree(sid); }
    PSID sid = nullptr;
};

TEST(Trust, ADescriptorIsTrustedOnlyWhenNoOtherAccountCanWrite) {
    if (!IsUnicodePlatform()) GTEST_SKIP() << "the 9x family has no access lists";
    constexpr const wchar_t* kUser = L"S-1-5-21-1004336348-1177238915-682003330-1001";
    struct Case {
        const char* name;
        const wchar_t* sddl;
        bool withSelf;  // the run's own user counts as trusted
        TrustProblem problem;
        const wchar_t* who;
    };
    const Case cases[] = {
        {"SYSTEM and the Administrators only", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false, TrustProblem::None,
         L""},
        // As Windows gives Program Files: TrustedInstaller owns it, users
        // read and run, CREATOR OWNER's entry reaches only what is made inside.
        {"a folder like Program Files",
         L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
         L"D:P(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)(A;OICIIO;GA;;;CO)"
         L"(A;;0x1301bf;;;SY)(A;;0x1301bf;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)",
         false, TrustProblem::None, L""},
        // As Windows gives a folder an administrator made under C:\:
        // Authenticated Users may change what is in it.
        {"a folder under C:\\", L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)(A;OICI;0x1200a9;;;BU)",
         false, TrustProblem::WritableByOthers, L"S-1-5-11"},
        {"everyone may add files", L"O:BAD:(A;;FA;;;BA)(A;;0x4;;;WD)", false, TrustProblem::WritableByOthers,
         L"S-1-1-0"},
        {"owned by the users, who may change its rights", L"O:BUD:P(A;;FA;;;SY)(A;;FA;;;BA)", false,
         TrustProblem::ForeignOwner, L"S-1-5-32-545"},
        {"a denied right is no right", L"O:BAD:P(D;;FA;;;WD)(A;;FA;;;BA)", false, TrustProblem::None, L""},
        {"a user's folder, judged for another run", L"O:S-1-5-21-1004336348-1177238915-682003330-1001D:P(A;;FA;;;SY)",
         false, TrustProblem::ForeignOwner, kUser},
        {"the run's own user's folder", L"O:S-1-5-21-1004336348-1177238915-682003330-1001"
         L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1004336348-1177238915-682003330-1001)",
         true, TrustProblem::None, L""},
    };
    const Sid self(kUser);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &descriptor, nullptr));
        const TrustVerdict verdict = JudgeDescriptor(descriptor, c.withSelf ? self.sid : nullptr);
        EXPECT_EQ(verdict.Problem, c.problem);
        EXPECT_EQ(verdict.Who, std::wstring(c.who));
        LocalFree(descriptor);
    }
}

// A descriptor whose access list is null lets everyone do everything (built
// by hand: Wine's SDDL reader makes "NO_ACCESS_CONTROL" an empty list).
TEST(Trust, ANullAccessListIsRefused) {
    if (!IsUnicodePlatform()) GTEST_SKIP() << "the 9x family has no access lists";
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    const Sid administrators(L"S-1-5-32-544");
    ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, administrators.sid, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
    const TrustVerdict verdict = JudgeDescriptor(&descriptor, nullptr);
    EXPECT_EQ(verdict.Problem, TrustProblem::NoAccessList);
    EXPECT_EQ(verdict.Who, L"S-1-1-0");
}

// Names compare as the file system compares them: every letter folds, not
// only ASCII ones.
TEST(Trust, NamesFoldAsTheFileSystemFoldsThem) {
    EXPECT_TRUE(SameNameForFileSystem(u"C:\\Programme\\\u00fcber", u"c:\\PROGRAMME\\\u00dcber"));
    EXPECT_TRUE(SameNameForFileSystem(u"\u0394\u03b9\u03b1", u"\u03b4\u0399\u0391"));
    EXPECT_FALSE(SameNameForFileSystem(u"uber", u"\u00fcber"));
    EXPECT_FALSE(SameNameForFileSystem(u"a", u"ab"));
}

}  // namespace
