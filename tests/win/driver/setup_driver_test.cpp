// The driver's steps between the wizard and the installation phase, on the
// real file system: the destination, its variables and the expanded option
// texts.
#include "app/setup_driver.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "state/run_state.h"
#include "app/setup_app.h"
#include "archive_test_util.h"
#include "copy_test_util.h"
#include "format/text16.h"
#include "language/language_files.h"
#include "platform/system_info.h"
#include "message_box_watcher.h"
#include "options/options_reader.h"
#include "options/variables.h"
#include "platform/sys.h"
#include "platform/wide.h"
#include "test_files.h"
#include "test_state.h"

namespace {

std::wstring Var(const char* name) { return AsW(GetVariable(name)); }

class WizardChoices : public testing::Test {
protected:
    void SetUp() override {
        Options.Main = SetupOptions{};
        Options.RegistryEntries.assign(1, RegistryEntry{});
        Options.Shortcuts.clear();
        Options.IniEntries.clear();
        SetVariable("DESKTOPDIR", u"C:\\personal desk\\");
        SetVariable("COMMON_DESKTOPDIR", u"C:\\common desk\\");
        copy_test::InstallErrorTexts();
        root_ = temp_.Path();
    }
    void TearDown() override {
        RemoveTree(root_ + L"dest dir\\");
        DestinationPath[0] = 0;
        SetLanguageTables(nullptr, nullptr);
    }

    // Made before SetUp and torn down after TearDown: its teardown empties
    // the variable table.
    SetupApp app_;
    archive_test::PrivateTempFolder temp_;
    std::wstring root_;
};

TEST_F(WizardChoices, PublishesTheDestinationAndExpandsTheOptionTexts) {
    struct Case {
        int allUsers;
        const wchar_t* desktop;
    } cases[] = {{0, L"C:\\personal desk\\"}, {1, L"C:\\common desk\\"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allUsers);
        RemoveTree(root_ + L"dest dir\\");
        Options.Main.AllUsers = c.allUsers;
        Copy16(Options.RegistryEntries[0].ValueData, 512, u"%SEL_DESTPATH%app.exe on %SEL_DESKTOPDIR%");
        // Two missing levels and no trailing backslash, as the destination
        // page may leave it.
        const std::wstring destination = root_ + L"dest dir\\App Folder";
        lstrcpyW(DestinationPath, destination.c_str());

        ASSERT_TRUE(ApplyWizardChoices(app_));

        EXPECT_EQ(std::wstring(DestinationPath), destination + L"\\");
        EXPECT_EQ(Var("SEL_DESTPATH"), destination + L"\\");
        const DWORD attributes = GetFileAttributesW(destination.c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_EQ(Var("SEL_DESKTOPDIR"), c.desktop);
        EXPECT_EQ(std::wstring(AsW(Options.RegistryEntries[0].ValueData)),
                  destination + L"\\app.exe on " + c.desktop);

        // The short form names the same folder.
        const std::wstring shortForm = Var("SEL_DESTPATH_SHORT");
        ASSERT_FALSE(shortForm.empty());
        EXPECT_EQ(shortForm.back(), L'\\');
        WCHAR longForm[MAX_PATH] = {};
        ASSERT_NE(GetLongPathNameW(shortForm.c_str(), longForm, MAX_PATH), 0u);
        EXPECT_EQ(lstrcmpiW(longForm, (destination + L"\\").c_str()), 0) << longForm;
    }
}

TEST_F(WizardChoices, ADestinationThatCannotBeMadeIsReported) {
    // A file stands where a folder of the destination must go.
    ASSERT_TRUE(CreateDirectoryW((root_ + L"dest dir").c_str(), nullptr));
    HANDLE file = CreateFileW((root_ + L"dest dir\\blocked").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    Copy16(Options.RegistryEntries[0].ValueData, 512, u"%SEL_DESTPATH%");
    lstrcpyW(DestinationPath, (root_ + L"dest dir\\blocked\\App\\").c_str());

    MessageBoxWatcher watcher;
    EXPECT_FALSE(ApplyWizardChoices(app_));
    auto boxes = watcher.Stop();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Setup V2.41");
    EXPECT_EQ(boxes[0].text, L"No folder\nUnable to create target directory.");
    EXPECT_EQ(std::u16string(Options.RegistryEntries[0].ValueData), u"%SEL_DESTPATH%")
        << "nothing is expanded after the stop";
}

TEST(Administrator, TheNinetyFiveFamilyAlwaysCounts) {
    // Under Wine the user may open the service manager; on the 9x side
    // there is no such test at all.
    if (!IsUnicodePlatform()) {
        EXPECT_TRUE(IsAdministrator());
        return;
    }
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
    EXPECT_EQ(IsAdministrator(), manager != nullptr);
    if (manager != nullptr) CloseServiceHandle(manager);
}

}  // namespace
