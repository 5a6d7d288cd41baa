/*
 * Runs the whole installation phase on real files, links, INI files and registry keys, and checks
 * what it leaves or undoes. The `Run` fixture fills the process-wide options, variables and
 * language texts, a test then opens a package as the catalogue and sets a destination, and
 * `RunInstallation` works from that shared state. `Rollback` builds on it with a machine that
 * already has contents, snapshots to compare before and after, and journals planted by hand. Since
 * the state is global, tests that loop over cases must close the catalogue and clear the folders
 * or the whole fixture between two cases.
 */
#include "install/installation_run.h"
#include "install/rollback.h"
#include "platform/rollback.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "state/run_state.h"
#include "package/archive_catalog.h"
#include "copy_test_util.h"
#include "format/uninstall_log_format.h"
#include "language/language_files.h"
#include "message_box_watcher.h"
#include "options/options_reader.h"
#include "options/variables.h"
#include "install/registry_records.h"
#include "platform/private_folder.h"
#include "platform/sys.h"
#include "platform/system_info.h"
#include "platform/wide.h"
#include "test_links.h"
#include "ui/progress_dialogs.h"
#include "test_state.h"

using namespace copy_test;
using archive_test::PrivateTempFolder;

namespace {

// The time stored with most package files. The first test compares it with the last write time of
// the installed app.txt, so copying must keep it exactly.
const FILETIME kTime = TimeOf(2004, 3, 1);

// The bytes without the terminating zero: Text("app") has three.
Bytes Text(const char* s) { return Bytes(s, s + strlen(s)); }

// Sets a fixed-size option field. The text must be shorter than the field so that a zero remains:
// N = 4 takes three characters. When the assertion fails only this helper returns; the field keeps
// its old value and the test runs on.
template <size_t N>
void Put(char16_t (&field)[N], const wchar_t* text) {
    std::u16string value(AsU16(text));
    ASSERT_LT(value.size(), N);
    // Clearing the whole field first leaves nothing of a longer earlier text behind the new one.
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy(value.begin(), value.end(), field);
}

void SetVar(const char* name, const std::wstring& value) { SetVariable(name, AsU16(value.c_str())); }

// A shortcut with only the place, name and target set; icon, arguments and working folder stay
// zero. The tests find location 0 in the program group and location 1 on the desktop.
ShortcutEntry Shortcut(int location, const wchar_t* name, const wchar_t* target) {
    ShortcutEntry entry{};
    entry.Location = location;
    Put(entry.Name, name);
    Put(entry.Target, target);
    return entry;
}

// The log's records as kind and the text that identifies them; a log that
// cannot be read gives one record of kind -2, a damaged one of kind -1.
std::vector<std::pair<int, std::wstring>> ReadLog(const std::wstring& path) {
    std::vector<std::pair<int, std::wstring>> out;
    Bytes bytes;
    // Failures become records of their own instead of an empty list, so a comparison with the
    // expected records shows which of the two went wrong.
    if (!archive_test::ReadBytes(path, bytes)) {
        out.emplace_back(-2, L"unreadable");
        return out;
    }
    UninstallLogContent content;
    if (!ParseUninstallLog(bytes, content)) {
        out.emplace_back(-1, L"damaged");
        return out;
    }
    // The global qualifier is needed: `using namespace copy_test` also brings in that helper's
    // LogRecord, and the bare name would be ambiguous.
    for (const ::LogRecord& record : content.Records) {
        std::wstring text;
        // The payload is a variant holding one alternative, so at most one of these lines sets the
        // text. A record with any other payload keeps an empty text and is known by its kind
        // alone.
        if (auto* p = std::get_if<LogPathPayload>(&record.Payload)) text = AsW(p->Path);
        if (auto* r = std::get_if<RegistryEntry>(&record.Payload)) text = AsW(r->ValueName);
        if (auto* i = std::get_if<IniEntry>(&record.Payload)) text = AsW(i->Key);
        if (auto* u = std::get_if<LogUninstallRunPayload>(&record.Payload)) text = AsW(u->Program);
        if (auto* a = std::get_if<LogApplicationPayload>(&record.Payload)) text = AsW(a->AppName);
        out.emplace_back(static_cast<int>(record.Kind), text);
    }
    return out;
}

std::wstring ReadIni(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
    WCHAR text[260] = {};
    GetPrivateProfileStringW(section, key, L"<none>", text, 260, file.c_str());
    return text;
}

std::wstring ReadRegistry(HKEY root, const std::wstring& key, const wchar_t* name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return L"<none>";
    WCHAR text[520] = {};
    // One character less than the buffer is offered: 1038 of 1040 bytes. The zeroed last character
    // then ends the text even when the stored data has no terminator.
    DWORD size = sizeof(text) - sizeof(WCHAR);
    DWORD type = 0;
    LONG status = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS || type != REG_SZ) return L"<none>";
    return text;
}

// Deletes a folder with everything below it. `folder` must end with a backslash, since names are
// appended directly. A folder that does not exist is no error: the search finds nothing and the
// final removal fails quietly, so teardowns may name trees that were never made.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(folder + name + L"\\");
            } else {
                // DeleteFileW refuses read-only files, and the package installs app.txt as one.
                SetFileAttributesW((folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW((folder + name).c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    // Comes last because RemoveDirectoryW needs an empty folder, and after FindClose because an
    // open search can hold the folder.
    RemoveDirectoryW(folder.c_str());
}

// The common ground of the run tests: a private root folder with system, program and desktop
// folders of its own, options reset to a small product, and names that carry the process id. A
// test adds a package and entries, then calls RunPhase.
class Run : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        // Reading and writing shell links needs COM on this thread; TearDown has the matching
        // CoUninitialize.
        CoInitialize(nullptr);
        // These are the texts the message and link checks compare with. With "%s is not complete."
        // and the application name, for example, the expected message starts "RunTest123 is not
        // complete." in process 123.
        auto table = std::make_unique<LanguageTable>();
        table->Entries = {{"ErrorText|BrokenDat", u"Broken archive"},
                          {"ErrorText|CreateDirErr", u"No folder"},
                          {"ErrorText|NotWritten", u"Not written"},
                          {"ErrorText|Aborted", u"%s is not complete."},
                          {"Template|UninstallLink", u"Remove %s"}};
        SetLanguageTables(std::move(table), nullptr);

        // Both families run at once in one registry: the names are the process's own.
        appName_ = L"RunTest" + std::to_wstring(GetCurrentProcessId());
        publisher_ = appName_ + L"Pub";
        OptionsData& data = Options;
        // Options is global and outlives each test, so everything an earlier test entered is
        // dropped before the defaults below are set.
        data.Main = SetupOptions{};
        data.RegistryEntries.clear();
        data.IniEntries.clear();
        data.Shortcuts.clear();
        data.Main.NoSelfRegistration = 1;
        data.Main.CreateUninstall = 1;
        // Without this switch no links are made at all, as the case "no program manager step"
        // shows.
        data.Main.UseProgManDlg = 1;
        Put(data.Main.AppName, appName_.c_str());
        Put(data.Main.Publisher, publisher_.c_str());
        Put(data.Main.AppVersion, L"1.0");
        Put(data.Main.ProgramGroup, L"My Group");
        SetVar("APPNAME", appName_);

        root_ = temp_.Path();
        system_ = root_ + L"sys\\";
        programs_ = root_ + L"progs\\";
        desktop_ = root_ + L"desk\\";
        // These three folders must exist before the run. The destination must not: the run makes
        // it, and the tests check that a stopped run takes it away again.
        for (const std::wstring& folder : {system_, programs_, desktop_})
            ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        // The uninstaller is already in the system folder.
        ASSERT_TRUE(WriteText(system_ + L"PNUNS20.EXE", "MZ"));
        // The phase takes its folders from these variables. Pointing them below root_ keeps system
        // files and links out of the real folders.
        SetVar("WINSYSDIR", system_);
        SetVar("SEL_PROGRAMSDIR", programs_);
        SetVar("SEL_DESKTOPDIR", desktop_);
        // Selects row 0 of the setup type table that OpenPackage fills.
        SelectedSetupType = 0;
        SetDestination(root_ + L"dest dir\\new\\");
    }
    void TearDown() override {
        // Windows does not remove a folder that is a process's current directory, so the process
        // leaves the destination before the trees are deleted.
        SetCurrentDirectoryW(root_.c_str());
        SetCurrentDirectoryW(L"C:\\");
        // The catalogue has SETUP.DAT open, so it is closed before that file is deleted further
        // down.
        Catalog.Close();
        SetLanguageTables(nullptr, nullptr);
        // SHDeleteKeyW removes a key with all its subkeys. The keys contain the process id, so a
        // test process of the other family keeps its own.
        SHDeleteKeyW(HKEY_LOCAL_MACHINE,
                       (L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + appName_).c_str());
        SHDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\" + publisher_).c_str());
        SHDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\" + appName_).c_str());
        RemoveTree(root_ + L"dest dir\\");
        RemoveTree(system_);
        RemoveTree(programs_);
        RemoveTree(desktop_);
        DeleteFileW((root_ + L"SETUP.DAT").c_str());
        FreeVariables();
        CoUninitialize();
    }
    // Keeps destination_, which RunPhase passes on, equal to the variable SEL_DESTPATH. The path
    // must end with a backslash, because the tests append file names to it directly.
    void SetDestination(const std::wstring& destination) {
        destination_ = destination;
        SetVar("SEL_DESTPATH", destination_);
    }
    // NORMAL with a file and a folder, an empty SYSTEM and one file in each
    // optional group.
    void OpenPackage(bool withOpt3 = true) {
        Bytes dat = MakeArchive([withOpt3](ArchiveWriter& w) {
            // The calls are chained with &&, so the first that fails skips the rest. MakeArchive
            // then returns no bytes, and opening the catalogue is where the test would stop.
            bool ok = w.BeginGroup(0, u"NORMAL") &&
                      w.AddFile(Entry(u"app.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, kTime),
                                Text("app")) &&
                      w.BeginFolder(Entry(u"Docs", FILE_ATTRIBUTE_DIRECTORY)) &&
                      w.AddFile(Entry(u"d.txt", FILE_ATTRIBUTE_ARCHIVE, kTime), Text("doc")) && w.EndFolder() &&
                      w.EndGroup() && w.BeginGroup(1, u"SYSTEM") && w.EndGroup() && w.BeginGroup(2, u"OPT1") &&
                      w.AddFile(Entry(u"o1.txt", FILE_ATTRIBUTE_ARCHIVE, kTime), Text("1")) && w.EndGroup() &&
                      w.BeginGroup(3, u"OPT2") &&
                      w.AddFile(Entry(u"o2.txt", FILE_ATTRIBUTE_ARCHIVE, kTime), Text("2")) && w.EndGroup();
            // Leaving this group out while the table below still asks for it is how a test gets a
            // package that does not fit its setup type.
            if (ok && withOpt3)
                ok = w.BeginGroup(4, u"OPT3") &&
                     w.AddFile(Entry(u"o3.txt", FILE_ATTRIBUTE_ARCHIVE, kTime), Text("3")) && w.EndGroup();
            return ok;
        });
        ASSERT_TRUE(OpenCatalog(root_ + L"SETUP.DAT", dat));
        // One row for each setup type, one column for each optional group. Row 0 is the selected
        // one: {1, 0, 1} installs o1.txt and o3.txt but not o2.txt.
        const int32_t rows[3][3] = {{1, 0, 1}, {0, 0, 0}, {0, 0, 0}};
        memcpy(Options.Main.SetupTypeGroups, rows, sizeof(rows));
    }
    // Runs the phase with the current options, catalogue and destination and returns its result: 1
    // when it ends well, 0 when it stops. The log name is written into the buffer anew for each
    // run.
    int RunPhase() {
        lstrcpyW(logName_, L"Uninstall0001.DAT");
        HWND dialog = nullptr;
        int result = RunInstallation(nullptr, destination_.c_str(), logName_, &dialog);
        // On a stop the dialog is left for the caller.
        if (dialog != nullptr) CloseCopyingDialog(&dialog);
        return result;
    }

    WCHAR logName_[MAX_PATH] = {};
    PrivateTempFolder temp_;
    std::wstring appName_, publisher_, root_, system_, programs_, desktop_, destination_;
};

// One run with every kind of entry, checked in two ways: first by what lies on the machine
// afterwards, then by the uninstall log, whose order is compared record by record.
TEST_F(Run, InstallsEverythingAndLogsItInOrder) {
    OpenPackage();
    OptionsData& data = Options;
    data.Main.UninstallRunEnabled = 1;
    Put(data.Main.UninstallRunProgram, L"cleanup.exe");
    ShortcutEntry app = Shortcut(0, L"App", L"app.txt");
    app.HasIcon = 1;
    Put(app.IconFile, L"app.txt");
    app.IconIndex = 2;
    Put(app.Arguments, L"/x");
    // The second shortcut needs a sub-folder, the third has a web address as its target. The
    // fourth has no name and the fifth an unknown location; both must be passed over, so neither
    // appears in the expected log.
    data.Shortcuts = {app, Shortcut(0, L"Sub\\Docs", L"Docs"), Shortcut(1, L"Web", L"http://example.com/"),
                      Shortcut(0, L"", L"app.txt"), Shortcut(7, L"Nowhere", L"app.txt")};
    // HasIcon stays 0 here, so the icon file and index 5 must be ignored; the loaded link is
    // expected to report index 0.
    ShortcutEntry noIcon = Shortcut(1, L"Plain", L"app.txt");
    Put(noIcon.IconFile, L"app.txt");
    noIcon.IconIndex = 5;
    Put(noIcon.WorkingDir, L"C:\\Work");
    data.Shortcuts.push_back(noIcon);
    // Two folder levels that do not exist yet.
    data.Shortcuts.push_back(Shortcut(1, L"Deep\\Er\\Notes", L"app.txt"));
    RegistryEntry reg{};
    reg.RootKey = 4;  // by profile: HKEY_CURRENT_USER without AllUsers
    Put(reg.KeyPath, (L"Software\\" + appName_).c_str());
    reg.IsString = 1;
    Put(reg.ValueName, L"Color");
    Put(reg.ValueData, L"blue");
    reg.RemoveOnUninstall = 1;
    RegistryEntry bad{};
    bad.RootKey = 9;  // no such root: not written, logged anyway
    Put(bad.KeyPath, L"Software\\Nothing");
    Put(bad.ValueName, L"Lost");
    bad.RemoveOnUninstall = 1;
    data.RegistryEntries = {reg, bad};
    // Location stays 0, so the file name is taken relative to the destination.
    IniEntry ini{};
    Put(ini.FileName, L"app.ini");
    Put(ini.Section, L"Main");
    Put(ini.Key, L"Mode");
    Put(ini.Value, L"fast");
    ini.RemoveOnUninstall = 1;
    data.IniEntries = {ini};

    ASSERT_EQ(RunPhase(), 1);

    const std::wstring& d = destination_;
    // Files of NORMAL, OPT1 and OPT3 with their times and attributes; OPT2
    // is not in the setup type.
    EXPECT_EQ(ReadText(d + L"app.txt"), L"app");
    EXPECT_EQ(ReadText(d + L"Docs\\d.txt"), L"doc");
    EXPECT_EQ(ReadText(d + L"o1.txt"), L"1");
    EXPECT_EQ(ReadText(d + L"o3.txt"), L"3");
    EXPECT_EQ(GetFileAttributesW((d + L"o2.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    WIN32_FILE_ATTRIBUTE_DATA info{};
    ASSERT_TRUE(GetFileAttributesExW((d + L"app.txt").c_str(), GetFileExInfoStandard, &info));
    EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    // The time must equal the one in the archive, not the time of copying.
    EXPECT_EQ(CompareFileTime(&info.ftLastWriteTime, &kTime), 0);

    // Links.
    const std::wstring group = programs_ + L"My Group\\";
    LoadedLink link = LoadLink(group + L"App.lnk");
    ASSERT_TRUE(link.Loaded);
    EXPECT_EQ(link.Path, d + L"app.txt");
    EXPECT_EQ(link.Arguments, L"/x");
    // The entry names no working folder, so the link gets the destination, written without its
    // trailing backslash.
    EXPECT_EQ(link.WorkingFolder, d.substr(0, d.size() - 1));
    EXPECT_EQ(link.IconFile, d + L"app.txt");
    EXPECT_EQ(link.IconIndex, 2);
    link = LoadLink(group + L"Sub\\Docs.lnk");
    ASSERT_TRUE(link.Loaded);
    // A link to a folder keeps a trailing backslash on its target, unlike one to a file.
    EXPECT_EQ(link.Path, d + L"Docs\\");
    EXPECT_EQ(link.Arguments, L"");
    // The link object may report the target as the icon of a link without one.
    EXPECT_TRUE(link.IconFile.empty() || link.IconFile == d + L"Docs\\") << link.IconFile.c_str();
    EXPECT_EQ(link.IconIndex, 0);
    link = LoadLink(desktop_ + L"Plain.lnk");
    ASSERT_TRUE(link.Loaded);
    EXPECT_EQ(link.WorkingFolder, L"C:\\Work");
    EXPECT_TRUE(link.IconFile.empty() || link.IconFile == d + L"app.txt") << link.IconFile.c_str();
    EXPECT_EQ(link.IconIndex, 0);
    EXPECT_EQ(GetFileAttributesW((desktop_ + L"Web.lnk").c_str()) != INVALID_FILE_ATTRIBUTES, true);
    link = LoadLink(group + L"Uninstall.lnk");
    ASSERT_TRUE(link.Loaded);
    EXPECT_EQ(link.Path, system_ + L"PNUNS20.EXE");
    // The log's path is in quotes because it contains a space, from "dest dir"; unquoted it would
    // reach the uninstaller as two arguments.
    EXPECT_EQ(link.Arguments, L"\"" + d + L"Uninstall0001.DAT\"");
    EXPECT_EQ(link.WorkingFolder, system_);
    EXPECT_EQ(link.Description, L"Remove " + appName_);

    // Registry and INI.
    EXPECT_EQ(ReadRegistry(HKEY_CURRENT_USER, L"Software\\" + appName_, L"Color"), L"blue");
    EXPECT_EQ(ReadIni(d + L"app.ini", L"Main", L"Mode"), L"fast");
    EXPECT_NE(ReadRegistry(HKEY_CURRENT_USER, L"Software\\" + publisher_ + L"\\" + appName_ + L"\\1.0", L"InstPath"),
              L"<none>");
    EXPECT_NE(ReadRegistry(HKEY_LOCAL_MACHINE,
                           L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + appName_,
                           L"UninstallString"),
              L"<none>");

    // The log, record by record up to the INI line; the application values
    // and the uninstall registration follow.
    auto records = ReadLog(d + L"Uninstall0001.DAT");
    // The numbers are the record kinds: 3 goes with files, 5 with folders, 9 with the program run
    // at uninstall, 7 with registry entries and 8 with INI lines. Each link has its .pif name
    // recorded before the .lnk. Folders made together come innermost first, as with Deep\Er before
    // Deep.
    std::vector<std::pair<int, std::wstring>> expected = {
        {3, d + L"app.txt"},
        {3, d + L"Docs\\d.txt"},
        {5, d + L"Docs"},
        {3, d + L"o1.txt"},
        {3, d + L"o3.txt"},
        // A sub-folder a link's name makes is recorded when it is made,
        // before the link's records; the program group after the last link
        // of the list, before the uninstaller's, whose folder it is as well.
        {3, group + L"App.pif"},
        {3, group + L"App.lnk"},
        {5, group + L"Sub"},
        {3, group + L"Sub\\Docs.pif"},
        {3, group + L"Sub\\Docs.lnk"},
        {3, desktop_ + L"Web.pif"},
        {3, desktop_ + L"Web.lnk"},
        {3, desktop_ + L"Plain.pif"},
        {3, desktop_ + L"Plain.lnk"},
        {5, desktop_ + L"Deep\\Er"},
        {5, desktop_ + L"Deep"},
        {3, desktop_ + L"Deep\\Er\\Notes.pif"},
        {3, desktop_ + L"Deep\\Er\\Notes.lnk"},
        {5, programs_ + L"My Group"},
        {3, group + L"Uninstall.lnk"},
        {9, L"cleanup.exe"},
        {7, L"Color"},
        {7, L"Lost"},
        {8, L"Mode"},
    };
    // Must be an assertion that ends the test: the range built next would run past the end of a
    // shorter log.
    ASSERT_GE(records.size(), expected.size());
    std::vector<std::pair<int, std::wstring>> head(records.begin(),
                                                   records.begin() + static_cast<long>(expected.size()));
    EXPECT_EQ(head, expected);
    bool hasApplication = false;
    // Behind the compared part no more file records may follow, and the application record, kind
    // 2, must name this product.
    for (size_t i = expected.size(); i < records.size(); ++i) {
        EXPECT_NE(records[i].first, 3);
        if (records[i].first == 2) hasApplication = records[i].second == appName_;
    }
    EXPECT_TRUE(hasApplication);
}

// The program group made by the uninstaller's link alone (no shortcut of
// the list goes there) is that link's folder: recorded right before it.
TEST_F(Run, TheGroupTheUninstallLinkMakesIsRecordedBeforeIt) {
    OpenPackage();
    // The only shortcut goes to the desktop, so nothing but the uninstaller's own link can need
    // the program group.
    Options.Shortcuts = {Shortcut(1, L"Web", L"http://example.com/")};
    ASSERT_EQ(RunPhase(), 1);
    const std::wstring group = programs_ + L"My Group\\";
    std::vector<std::pair<int, std::wstring>> links;
    for (const auto& record : ReadLog(destination_ + L"Uninstall0001.DAT")) {
        // rfind with position 0 tests for a prefix. It keeps only records below the program and
        // desktop folders and drops the files of the package.
        if (record.second.rfind(programs_, 0) == 0 || record.second.rfind(desktop_, 0) == 0) links.push_back(record);
    }
    const std::vector<std::pair<int, std::wstring>> expected = {
        {3, desktop_ + L"Web.pif"},
        {3, desktop_ + L"Web.lnk"},
        {5, programs_ + L"My Group"},
        {3, group + L"Uninstall.lnk"},
    };
    EXPECT_EQ(links, expected);
}

// Each case turns one switch away from the fixture's default and checks which of the four results
// are still there.
TEST_F(Run, OptionSwitchesLeaveOutTheirSteps) {
    // The three integers are option values put into Options; the four flags say whether the log,
    // the application's link, the uninstaller's link and the uninstall key must exist afterwards.
    struct Case {
        const char* name;
        int createUninstall, noUninstallShortcut, useProgManDlg;
        bool log, appLink, uninstallLink, uninstallKey;
    };
    const Case cases[] = {
        {"no uninstall", 0, 0, 1, false, true, false, false},
        {"no program manager step", 1, 0, 0, true, false, false, true},
        {"no uninstall shortcut", 1, 1, 1, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenPackage();
        // The position in the table gives each case its own destination, "dest dir\0\", "dest
        // dir\1\" and so on, so a log from an earlier case is not taken for this one's.
        SetDestination(root_ + L"dest dir\\" + std::to_wstring(&c - cases) + L"\\");
        OptionsData& data = Options;
        data.Main.CreateUninstall = c.createUninstall;
        data.Main.NoUninstallShortcut = c.noUninstallShortcut;
        data.Main.UseProgManDlg = c.useProgManDlg;
        data.Shortcuts = {Shortcut(0, L"App", L"app.txt")};
        RegistryEntry reg{};
        reg.RootKey = 1;
        Put(reg.KeyPath, (L"Software\\" + appName_).c_str());
        reg.IsString = 1;
        Put(reg.ValueName, L"Color");
        Put(reg.ValueData, L"red");
        data.RegistryEntries = {reg};
        // The uninstall key and the program group are the same for all cases. Without removing
        // them, the App.lnk of the first case would still be there in the second, which expects
        // none.
        SHDeleteKeyW(HKEY_LOCAL_MACHINE,
                       (L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + appName_).c_str());
        RemoveTree(programs_ + L"My Group\\");

        ASSERT_EQ(RunPhase(), 1);
        const std::wstring group = programs_ + L"My Group\\";
        EXPECT_EQ(GetFileAttributesW((destination_ + L"Uninstall0001.DAT").c_str()) != INVALID_FILE_ATTRIBUTES, c.log);
        EXPECT_EQ(GetFileAttributesW((group + L"App.lnk").c_str()) != INVALID_FILE_ATTRIBUTES, c.appLink);
        EXPECT_EQ(GetFileAttributesW((group + L"Uninstall.lnk").c_str()) != INVALID_FILE_ATTRIBUTES,
                  c.uninstallLink);
        EXPECT_EQ(ReadRegistry(HKEY_LOCAL_MACHINE,
                               L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + appName_,
                               L"UninstallString") != L"<none>",
                  c.uninstallKey);
        // Registry entries and the application values are written either way.
        EXPECT_EQ(ReadRegistry(HKEY_CURRENT_USER, L"Software\\" + appName_, L"Color"), L"red");
        EXPECT_EQ(ReadRegistry(HKEY_CURRENT_USER, L"Software\\" + publisher_ + L"\\" + appName_, L"Last InstPath") !=
                      L"<none>",
                  true);
        // The next round writes SETUP.DAT again under the same name, so the catalogue must have
        // let go of it.
        SetCurrentDirectoryW(root_.c_str());
        Catalog.Close();
    }
}

TEST_F(Run, StopsWithAMessageAndWritesNoRegistration) {
    // A plain file where the first case needs a folder; nothing can be created below it.
    ASSERT_TRUE(WriteText(root_ + L"afile", "x"));
    struct Case {
        const char* name;
        bool withOpt3;
        const wchar_t* destination;
        const wchar_t* text;
    };
    // The second case opens a package without OPT3 although the selected row {1, 0, 1} asks for
    // it, so the run must stop while it adds up the sizes.
    const Case cases[] = {
        {"destination below a file", true, L"afile\\dest\\", L"No folder\nUnable to create target directory."},
        {"group of the setup type missing", false, L"dest dir\\broken\\", L"Broken archive\n[CalcCopySize decoder]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenPackage(c.withOpt3);
        SetDestination(root_ + c.destination);
        // Started before the run, because the message box appears while RunPhase is still at work.
        MessageBoxWatcher watcher;
        EXPECT_EQ(RunPhase(), 0);
        auto boxes = watcher.Stop();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, L"Setup V2.41");
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].icon, StandardIconFor(MB_ICONWARNING));
        // The log written so far and its companions went with the rest of
        // the undone installation; nothing points at them.
        for (const wchar_t* name : {L"Uninstall0001.DAT", L"UILANG1.UDB", L"UILANG2.UDB"}) {
            // For the destination below a file this holds from the start; for the missing group it
            // shows that the run cleaned up.
            EXPECT_EQ(GetFileAttributesW((destination_ + name).c_str()), INVALID_FILE_ATTRIBUTES) << name;
        }
        // So did the destination the run made.
        EXPECT_EQ(GetFileAttributesW(destination_.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(ReadRegistry(HKEY_LOCAL_MACHINE,
                               L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + appName_,
                               L"UninstallString"),
                  L"<none>");
        Catalog.Close();
    }
}

// Names that Windows cannot hold as written stop the run before anything
// is made of them: the message, nothing left in the temporary folder,
// nothing queued for a restart, nothing logged for them, nothing placed
// after them.
TEST_F(Run, NamesWindowsCannotHoldStopTheRun) {
    // The two message forms: a name Windows does not accept is reported as a broken archive, while
    // a path that gets too long is reported with the full path and the advice to choose a shorter
    // destination.
    const std::wstring broken = L"Broken archive\n[Type 1]";
    const std::wstring notComplete = appName_ + L" is not complete.\n\n";
    const std::wstring fileTooLong = L"\nThe file's name is too long for this folder: a path holds at most 259 "
                                     L"characters. Choose a shorter destination folder.";
    const std::wstring folderTooLong = L"\nThe folder's name is too long for this folder: a path holds at most 259 "
                                       L"characters. Choose a shorter destination folder.";
    const std::wstring d = root_ + L"dest dir\\names\\";
    // Folders as deep as a path allows: the last one still fits, a file in
    // it does not.
    std::vector<std::u16string> deep;
    std::wstring deepPath = d.substr(0, d.size() - 1);
    // Each level adds 21 characters, a backslash and a name of 20, as long as the result stays
    // within 250. From 100 characters it grows to 121, 142, 163, 184, 205, 226 and 247, and stops
    // there because 268 is too much.
    while (deepPath.size() + 1 + 20 <= 250) {
        // The letter changes with the depth, so every level has its own name.
        std::u16string name = u"deep" + std::u16string(16, static_cast<char16_t>(u'a' + deep.size()));
        deep.push_back(name);
        deepPath += L"\\" + std::wstring(name.begin(), name.end());
    }
    // With a deepest folder of 247 characters the name has 12: 247 + 1 + 12 = 260, one more than a
    // path holds.
    const std::u16string deepFile(259 - deepPath.size(), u'f');  // one character too many
    const std::u16string deepFolder(259 - deepPath.size(), u'g');

    struct Case {
        std::u16string name;
        bool folder;
        bool nested;  // inside the deep folders
        std::wstring text;
    };
    std::vector<Case> cases;
    for (const char16_t* name : {u"a*b.txt", u"a?b.txt", u"a<b.txt", u"a>b.txt", u"a\"b.txt", u"a|b.txt"})
        cases.push_back({name, false, false, broken});
    // Device names count in any letter case and with any extension, even with a space before the
    // dot as in "nul .txt" or with several dots as in "LPT2.a.b".
    for (const char16_t* name : {u"CON", u"NUL", u"AUX.txt", u"COM1", u"CON.txt", u"LPT1", u"prn.log", u"Com9.Txt",
                                 u"nul .txt", u"CONOUT$", u"LPT2.a.b"})
        cases.push_back({name, false, false, broken});
    cases.push_back({u"CON", true, false, broken});
    cases.push_back({u"aux.dir", true, false, broken});
    // Windows drops a dot or space at the end of a name, so such an entry would land under another
    // name than the archive gives.
    cases.push_back({u"trail.", false, false, broken});
    cases.push_back({u"trail ", false, false, broken});
    cases.push_back({u"dots.", true, false, broken});
    // The name alone has 259 characters, so together with any folder it is too long, without any
    // nesting.
    const std::u16string long259(259, u'n');
    cases.push_back({long259, false, false, notComplete + d + std::wstring(long259.begin(), long259.end()) + fileTooLong});
    cases.push_back({deepFile, false, true,
                     notComplete + deepPath + L"\\" + std::wstring(deepFile.begin(), deepFile.end()) + fileTooLong});
    cases.push_back({deepFolder, true, true,
                     notComplete + deepPath + L"\\" + std::wstring(deepFolder.begin(), deepFolder.end()) +
                         folderTooLong});

    // Other programs may have renames waiting for a restart, so the test compares with the earlier
    // state instead of expecting none.
    const std::wstring pendingBefore = PendingRenames();
    for (const Case& c : cases) {
        // PrintToString puts the name in quotes, which makes a trailing space visible in a failure
        // message.
        SCOPED_TRACE(testing::PrintToString(std::string(c.name.begin(), c.name.end())) + (c.folder ? " folder" : ""));
        archive_test::DatBuilder builder;
        builder.BeginGroup(0, u"NORMAL");
        builder.File(u"first.txt", Text("1"));
        // Opens the deep folders one inside the other; the loop below writes one terminator for
        // each, so both must use the same condition and count.
        if (c.nested)
            for (const std::u16string& folder : deep) builder.Folder(folder);
        if (c.folder) {
            builder.Folder(c.name);
            // A file inside the refused folder, so the folder entry is not simply an empty one.
            builder.File(u"inner.txt", Text("i"));
            builder.Terminator();
        } else {
            builder.File(c.name, Text("bad"));
        }
        if (c.nested)
            for (size_t i = 0; i < deep.size(); ++i) builder.Terminator();
        // Follows the refused entry in the archive; if it appeared in the destination, the run
        // would have gone on after the failure.
        builder.File(u"after.txt", Text("2"));
        builder.Terminator();
        // An empty SYSTEM group and no optional ones are enough here: OpenPackage is not used, so
        // the setup type table is still all zero and asks for none.
        builder.BeginGroup(1, u"SYSTEM");
        builder.Terminator();
        ASSERT_TRUE(OpenCatalog(root_ + L"SETUP.DAT", builder.Finish()));
        SetDestination(d);

        MessageBoxWatcher watcher;
        EXPECT_EQ(RunPhase(), 0);
        auto boxes = watcher.Stop();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, L"Setup V2.41");
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].icon, StandardIconFor(MB_ICONWARNING));

        // The file placed before the failure and the log went with the
        // undoing; nothing waits for the restart.
        EXPECT_EQ(GetFileAttributesW((d + L"first.txt").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetFileAttributesW((d + L"after.txt").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetFileAttributesW((d + L"Uninstall0001.DAT").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(temp_.Count(L"PNT*.TMP"), 0);
        EXPECT_EQ(PendingRenames(), pendingBefore);

        SetCurrentDirectoryW(root_.c_str());
        Catalog.Close();
        // The destination is shared by all cases and must be gone before the next one.
        RemoveTree(d);
    }
}

// -- rollback ----------------------------------------------------------------

struct FileState {
    Bytes Content;
    DWORD Attributes = 0;
    FILETIME Created{};
    FILETIME Written{};
    // Attributes, contents, creation and write time must all agree. The last access time is left
    // out, since merely reading a file may change it.
    bool operator==(const FileState& o) const {
        return Content == o.Content && Attributes == o.Attributes &&
               CompareFileTime(&Created, &o.Created) == 0 && CompareFileTime(&Written, &o.Written) == 0;
    }
};

// Every file and folder below `folder` (a trailing backslash), with what a
// file holds, its attributes and times.
void TreeOf(const std::wstring& folder, std::map<std::wstring, FileState>& out) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        FileState state;
        state.Attributes = data.dwFileAttributes;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Folders are entered with a trailing backslash and only their attributes; their times
            // stay zero. Making and removing a file changes a folder's write time, which would
            // otherwise count as a difference after a complete undo.
            out[folder + name + L"\\"] = state;
            TreeOf(folder + name + L"\\", out);
            continue;
        }
        state.Created = data.ftCreationTime;
        state.Written = data.ftLastWriteTime;
        archive_test::ReadBytes(folder + name, state.Content);
        out[folder + name] = state;
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// Every value below `key`, as "subkey\name" -> type and data; "subkey\"
// for each key itself.
void ValuesOf(HKEY root, const std::wstring& key, std::map<std::wstring, Bytes>& out) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return;
    // The key gets an entry of its own, so an empty key left behind differs from a key that does
    // not exist; the latter adds nothing at all.
    out[key + L"\\"] = {};
    WCHAR name[512];
    BYTE data[2048];
    for (DWORD i = 0;; ++i) {
        // RegEnumValueW overwrites both sizes with the actual lengths, so they are set to the full
        // buffer again for each value.
        DWORD nameLength = 512;
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(opened, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        Bytes value(data, data + size);
        // The type is appended as a last byte. The same text stored as REG_SZ (1) and as
        // REG_EXPAND_SZ (2) therefore compares as different.
        value.push_back(static_cast<uint8_t>(type));
        out[key + L"\\" + name] = value;
    }
    // The names are gathered and the key closed before the recursion, so only one key is open at a
    // time, however deep the tree is.
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = 512;
        if (RegEnumKeyExW(opened, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.push_back(name);
    }
    RegCloseKey(opened);
    for (const auto& sub : subkeys) ValuesOf(root, key + L"\\" + sub, out);
}

// Creates the key with any levels above it when it does not exist. `size` counts bytes, including
// the terminating zero of a text.
LONG SetValue(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY opened = nullptr;
    LONG status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExW(opened, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(opened);
    return status;
}

// A key or value that does not exist is passed over, so teardowns can call this whether or not a
// test got far enough to write it.
void DeleteValue(HKEY root, const std::wstring& key, const wchar_t* name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) return;
    RegDeleteValueW(opened, name);
    RegCloseKey(opened);
}

// False when the value is not there or is no REG_DWORD; `value` may be used only after true.
bool ReadDword(HKEY root, const std::wstring& key, const wchar_t* name, DWORD& value) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD size = sizeof value;
    const LONG status = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(opened);
    return status == ERROR_SUCCESS && type == REG_DWORD;
}

// Where a run keeps the name of its journal: an administrator's below
// HKEY_LOCAL_MACHINE, anyone else's (and every run of the 9x family)
// below HKEY_CURRENT_USER.
HKEY JournalPointerRoot() { return IsUnicodePlatform() && IsAdministrator() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }
// The root this run does not read. A pointer planted there must be neither followed nor removed.
HKEY OtherPointerRoot() { return JournalPointerRoot() == HKEY_LOCAL_MACHINE ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
// Below this key there is one value for each product, named after the application; its data is the
// folder that holds the journal.
constexpr const wchar_t* kPointerKey = L"Software\\PNSetup\\Rollback";

// Adds to `Run` a machine that already has things of its own and the means to compare it before
// and after. PrepareMachine comes first in every test: it sets dest_, which the planted journals
// and the checks rely on.
class Rollback : public Run {
protected:
    // Windows keeps the usage counts of shared libraries here: the value name is the full path of
    // the library, the data a DWORD count.
    static constexpr const wchar_t* kShared = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

    std::wstring ProductId() const {
        // The id is built from the current options, so it changes with the name and publisher that
        // SetUp enters. A journal must carry the same id to be taken as this product's.
        char16_t id[MAX_PATH] = {};
        ProductKey(Options.Main, id);
        return std::wstring(AsW(id));
    }

    // The first record of a journal: the destination in Path, the product name in Name and the
    // product id in Value. Changing one of the last two makes it the journal of another product.
    JournalRecord Begin(const std::wstring& name, const std::wstring& id) const {
        JournalRecord r;
        r.Kind = JournalKind::Begin;
        r.Path = AsU16(dest_.c_str());
        r.Name = AsU16(name.c_str());
        r.Value = AsU16(id.c_str());
        return r;
    }

    // A journal as a killed run, or someone else, left it: `records` in
    // `folder`'s JOURNAL.DAT (none: no journal), named under `root`.
    void Plant(HKEY root, const std::wstring& folder, const std::vector<JournalRecord>* records) {
        if (records != nullptr) {
            // The header comes first and every record is appended to the same bytes, so the file
            // is written in one piece.
            std::vector<uint8_t> bytes = EncodeJournalHeader();
            for (const JournalRecord& r : *records) ASSERT_TRUE(EncodeJournalRecord(r, bytes));
            ASSERT_TRUE(WriteText(folder + L"JOURNAL.DAT", std::string(bytes.begin(), bytes.end())));
        }
        // The size is in bytes and includes the terminating zero: a folder of 40 characters gives
        // 82.
        ASSERT_EQ(SetValue(root, kPointerKey, appName_.c_str(), REG_SZ, folder.c_str(),
                           static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    // A machine with things of its own where the installation goes: a
    // destination holding an older app.txt and a file of the user's, a
    // shared library counted three times, a registry value and an INI line
    // the package changes.
    void PrepareMachine() {
        dest_ = root_ + L"dest dir\\app\\";
        // The outer folder may be left from before, but the destination itself must be new, or old
        // files in it would get into the first snapshot.
        ASSERT_TRUE(CreateDirectoryW((root_ + L"dest dir").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(CreateDirectoryW(dest_.c_str(), nullptr));
        ASSERT_TRUE(WriteText(dest_ + L"app.txt", "the older app"));
        ASSERT_TRUE(WriteText(dest_ + L"mine.txt", "the user's own"));
        // Hidden, read-only and with an old date: an undo has to bring back all of these, not just
        // the contents.
        SetTimesAndAttributes(dest_ + L"app.txt", TimeOf(2001, 5, 6), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
        ASSERT_TRUE(WriteText(system_ + L"shared.dll", "the older shared library"));
        SetTimesAndAttributes(system_ + L"shared.dll", TimeOf(2001, 5, 6), FILE_ATTRIBUTE_ARCHIVE);
        DWORD three = 3;
        ASSERT_EQ(SetValue(HKEY_LOCAL_MACHINE, kShared, (system_ + L"shared.dll").c_str(), REG_DWORD, &three,
                           sizeof three),
                  ERROR_SUCCESS);
        // REG_EXPAND_SZ on purpose, since the package writes a plain string over it and the undo
        // must restore the type too. The size is 12 bytes: five characters and the zero, two bytes
        // each.
        ASSERT_EQ(SetValue(HKEY_CURRENT_USER, L"Software\\" + appName_ + L"\\Settings", L"Existing", REG_EXPAND_SZ,
                           L"%old%", 12),
                  ERROR_SUCCESS);
        ASSERT_TRUE(CreateDirectoryW((root_ + L"conf").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(WriteText(root_ + L"conf\\app.ini", "[Main]\r\nold=1\r\n"));
        SetDestination(dest_);

        // app.txt and shared.dll replace older files dated 2001, the others are new. extra.txt is
        // the third file of NORMAL and new.dll the second of SYSTEM, so a failure at either comes
        // after files have already been placed.
        Bytes dat = MakeArchive([](ArchiveWriter& w) {
            return w.BeginGroup(0, u"NORMAL") &&
                   w.AddFile(Entry(u"app.txt", FILE_ATTRIBUTE_ARCHIVE, TimeOf(2005, 1, 1)), Text("the new app")) &&
                   w.BeginFolder(Entry(u"Docs", FILE_ATTRIBUTE_DIRECTORY)) &&
                   w.AddFile(Entry(u"d.txt", FILE_ATTRIBUTE_ARCHIVE, kTime), Text("doc")) && w.EndFolder() &&
                   w.AddFile(Entry(u"extra.txt", FILE_ATTRIBUTE_ARCHIVE, kTime), Text("extra")) && w.EndGroup() &&
                   w.BeginGroup(1, u"SYSTEM") &&
                   w.AddFile(Entry(u"shared.dll", FILE_ATTRIBUTE_ARCHIVE, TimeOf(2005, 1, 1)), Text("new shared")) &&
                   w.AddFile(Entry(u"new.dll", FILE_ATTRIBUTE_ARCHIVE, kTime), Text("new library")) && w.EndGroup() &&
                   w.BeginGroup(2, u"OPT1") && w.EndGroup() && w.BeginGroup(3, u"OPT2") && w.EndGroup() &&
                   w.BeginGroup(4, u"OPT3") && w.EndGroup();
        });
        ASSERT_TRUE(OpenCatalog(root_ + L"SETUP.DAT", dat));

        OptionsData& data = Options;
        RegistryEntry changed{};
        changed.RootKey = 1;
        Put(changed.KeyPath, (L"Software\\" + appName_ + L"\\Settings").c_str());
        changed.IsString = 1;
        Put(changed.ValueName, L"Existing");
        Put(changed.ValueData, L"new");
        // The copy keeps the root but goes to a key of which neither Fresh nor Deeper exists, so
        // an undo must remove both levels.
        RegistryEntry fresh = changed;
        Put(fresh.KeyPath, (L"Software\\" + appName_ + L"\\Fresh\\Deeper").c_str());
        Put(fresh.ValueName, L"Count");
        fresh.IsString = 0;
        Put(fresh.ValueData, L"7");
        data.RegistryEntries = {changed, fresh};
        IniEntry line{};
        // Location 3 takes the file name as a full path. One line goes into an existing file with
        // contents of its own, the other into a file that does not exist yet.
        line.Location = 3;
        Put(line.FileName, (root_ + L"conf\\app.ini").c_str());
        Put(line.Section, L"Main");
        Put(line.Key, L"added");
        Put(line.Value, L"yes");
        IniEntry another = line;
        Put(another.FileName, (root_ + L"conf\\new.ini").c_str());
        Put(another.Section, L"New");
        data.IniEntries = {line, another};
        data.Shortcuts = {Shortcut(0, L"App", L"app.txt"), Shortcut(1, L"On the desk", L"app.txt")};
    }

    static void SetTimesAndAttributes(const std::wstring& path, FILETIME time, DWORD attributes) {
        HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // Sets creation, access and write time alike, so that the creation time which the
        // snapshots compare is a known one as well.
        SetFileTime(file, &time, &time, &time);
        CloseHandle(file);
        SetFileAttributesW(path.c_str(), attributes);
    }

    // What the tests call the state of the machine: the files below root_ and the registry values
    // the product can touch, each by its full name.
    struct Machine {
        std::map<std::wstring, FileState> Files;
        std::map<std::wstring, Bytes> Values;
        bool operator==(const Machine&) const = default;
    };
    Machine Snapshot() {
        Machine m;
        TreeOf(root_, m.Files);
        // The package is the test's own tool and no part of the machine being compared.
        m.Files.erase(root_ + L"SETUP.DAT");
        ValuesOf(HKEY_CURRENT_USER, L"Software\\" + appName_, m.Values);
        ValuesOf(HKEY_CURRENT_USER, L"Software\\" + publisher_, m.Values);
        ValuesOf(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + appName_, m.Values);
        // Only the counts of the two libraries are taken, because the SharedDLLs key belongs to
        // the whole machine and other programs may change it meanwhile. One byte is enough for the
        // small counts used here.
        for (const wchar_t* name : {L"shared.dll", L"new.dll"}) {
            DWORD count = 0;
            if (ReadDword(HKEY_LOCAL_MACHINE, kShared, (system_ + name).c_str(), count)) {
                m.Values[std::wstring(L"SharedDLLs ") + name] = Bytes{static_cast<uint8_t>(count)};
            }
        }
        return m;
    }
    // Removes what PrepareMachine added beyond the folders and keys of `Run`, then lets that
    // fixture clean up the rest. Tests with several cases also call it themselves, always followed
    // by SetUp, so each case starts anew and the framework's own last call finds a complete
    // fixture.
    void TearDown() override {
        DeleteValue(HKEY_LOCAL_MACHINE, kShared, (system_ + L"shared.dll").c_str());
        DeleteValue(HKEY_LOCAL_MACHINE, kShared, (system_ + L"new.dll").c_str());
        RemoveTree(root_ + L"conf\\");
        Run::TearDown();
    }

    std::wstring dest_;
};

// Lets the phase go on after every step but one. The phase calls Continue with the step it has
// finished and the pointer given as context; false ends it there.
struct Probe {
    InstallStep StopAfter;
    static bool Continue(InstallStep step, void* context) { return step != static_cast<Probe*>(context)->StopAfter; }
};

// The phase ends early at every step it has: after a file that cannot be
// placed, or where a test ends it. Afterwards the destination, the system
// folder, the shortcut folders, the INI files, the registry keys of the
// product, its uninstall entry and the SharedDLLs counts are exactly as
// they were before, and nothing names an unfinished journal.
TEST_F(Rollback, AFaultAtAnyStepLeavesNoTrace) {
    struct Case {
        const char* name;
        const wchar_t* inTheWay;  // a folder of the name of a file the package places, or null
        InstallStep stop;
        bool probe;
    };
    // The first two cases fail by themselves at a file; the others are ended by the probe after
    // the named step. For the first two the `stop` value has no effect.
    const Case cases[] = {
        {"the third file of the destination", L"dest dir\\app\\extra.txt", InstallStep::Files, false},
        {"the second file of the system folder", L"sys\\new.dll", InstallStep::Files, false},
        {"after the files", nullptr, InstallStep::Files, true},
        {"after the shortcuts", nullptr, InstallStep::Shortcuts, true},
        {"after the registry entries", nullptr, InstallStep::RegistryEntries, true},
        {"after the INI entries", nullptr, InstallStep::IniEntries, true},
        {"after the application values", nullptr, InstallStep::ApplicationValues, true},
        {"after the uninstall entry", nullptr, InstallStep::UninstallEntry, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareMachine();
        if (c.inTheWay != nullptr) {
            // A folder under the file's name cannot be replaced by the file. It is made before the
            // snapshot, so it also counts as something the undo must leave in place.
            ASSERT_TRUE(CreateDirectoryW((root_ + c.inTheWay).c_str(), nullptr));
        }
        const Machine before = Snapshot();

        Probe probe{c.stop};
        InstallationProbe seam;
        seam.Continue = Probe::Continue;
        seam.Context = &probe;
        lstrcpyW(logName_, L"Uninstall0001.DAT");
        HWND dialog = nullptr;
        MessageBoxWatcher watcher;
        // The probe is passed only where the table asks for it; otherwise the phase runs as it
        // does in use.
        EXPECT_EQ(RunInstallation(nullptr, destination_.c_str(), logName_, &dialog, nullptr, c.probe ? &seam : nullptr),
                  0);
        if (dialog != nullptr) CloseCopyingDialog(&dialog);
        // A file that cannot be placed is told in one message; an end asked for by the probe is
        // silent.
        EXPECT_EQ(watcher.Stop().size(), c.probe ? 0u : 1u);
        SetCurrentDirectoryW(root_.c_str());

        const Machine after = Snapshot();
        // Two passes, each naming the path concerned: this one finds files that changed or
        // disappeared, the next one files that were added.
        for (const auto& [path, state] : before.Files) {
            auto it = after.Files.find(path);
            EXPECT_TRUE(it != after.Files.end() && it->second == state) << "changed or gone: " << path;
        }
        for (const auto& [path, state] : after.Files) {
            EXPECT_TRUE(before.Files.count(path) != 0) << "left behind: " << path;
        }
        EXPECT_EQ(after.Values, before.Values);
        EXPECT_EQ(ReadRegistry(JournalPointerRoot(), kPointerKey, appName_.c_str()), L"<none>");

        Catalog.Close();
        // Done by hand so the next case starts from a fresh machine; PrepareMachine would fail on
        // a destination that still exists.
        TearDown();
        SetUp();
    }
}

// -- writes that fail -------------------------------------------------------

// The writers' calls, failing as a full disk or a refused write would: the
// first `g_callsLeft` calls of the faulty kind succeed, then they fail.
int g_callsLeft = 0;
// Counts down on each call. Starting at 2 it returns false, false, then true for that and every
// later call; starting at 0 the very first call fails.
bool Due() { return g_callsLeft-- <= 0; }

BOOL LogWriteRunsOut(HANDLE file, const void* data, DWORD size, DWORD* written) {
    if (!Due()) return WriteFile(file, data, size, written, nullptr);
    // A full disk takes part of a record, and less of every try after,
    // down to nothing.
    return WriteFile(file, data, size / 2, written, nullptr);
}
BOOL LogEndFails(HANDLE file) {
    // This replaces the call that closes the log, so it really closes the handle; left open, the
    // file could not be removed by the undo. The error is set afterwards, so that CloseHandle
    // cannot change it.
    CloseHandle(file);
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}
BOOL LogRenameRefused(const WCHAR*, const WCHAR*) {
    // The message takes its reason from the last error, so every refusing function sets one.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}
BOOL IniLineRefused(const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}
// What a profile call may do on a full disk: report success for a line the
// file never got.
BOOL IniLineLost(const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*) { return TRUE; }
// A link's failure is told by the HRESULT, not by the last error; the message must still give the
// same words as for a full disk.
HRESULT LinkSaveRunsOut(IPersistFile*, const WCHAR*) { return STG_E_MEDIUMFULL; }
int RegistryValueRefused(HKEY root, const WCHAR* key, int isString, const WCHAR* name, const WCHAR* data) {
    // Until its turn comes the real writer does the work, so a later failure would find values
    // already written.
    if (!Due()) return SysRegWriteValue(root, key, isString, name, data);
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

// A write that fails at any writer of the phase stops it: the message names
// what could not be written and gives the system's reason (Wine's words;
// Windows says "There is not enough space on the disk." and "Access is
// denied."), the machine is as it was, no uninstall log is left under any
// name, and the run's exit code is the failed installation's.
TEST_F(Rollback, AWriteThatFailsStopsThePhaseAndUndoesIt) {
    // `fault` exchanges one entry in the table of calls, `callsBefore` is how many calls succeed
    // first, and `what` and `reason` are the two lines the message must end with.
    struct Case {
        const char* name;
        void (*fault)(InstallationCalls&);
        int callsBefore;
        std::wstring what;
        const wchar_t* reason;
    };
    // Run once only to get the paths for the table, as dest_ is set here. The names stay valid
    // after the reset: root_ and the process id do not change within a test.
    PrepareMachine();
    const std::wstring log = dest_ + L"Uninstall0001.DAT";
    const std::wstring settings = L"HKEY_CURRENT_USER\\Software\\" + appName_ + L"\\Settings \"Existing\"";
    const std::wstring ini = root_ + L"conf\\app.ini [Main] added";
    TearDown();
    SetUp();
    // The lambdas capture nothing, so they convert to plain function pointers. The second case
    // lets two log writes succeed and cuts the third. The last one reports success although the
    // file lacks the line, so only reading it back can reveal the failure, and the reason is a
    // write fault.
    const Case cases[] = {
        {"the log's header", [](InstallationCalls& c) { c.WriteLogFile = LogWriteRunsOut; }, 0, log, L"Disk full."},
        {"a record of a placed file", [](InstallationCalls& c) { c.WriteLogFile = LogWriteRunsOut; }, 2, log,
         L"Disk full."},
        {"the log's end", [](InstallationCalls& c) { c.FinishLogFile = LogEndFails; }, 0, log, L"Disk full."},
        {"the log's rename into place", [](InstallationCalls& c) { c.MoveLogIntoPlace = LogRenameRefused; }, 0, log,
         L"Access denied."},
        {"a link", [](InstallationCalls& c) { c.SaveLink = LinkSaveRunsOut; }, 0, programs_ + L"My Group\\App.lnk",
         L"Disk full."},
        {"a registry value", [](InstallationCalls& c) { c.WriteRegistryValue = RegistryValueRefused; }, 0, settings,
         L"Access denied."},
        {"an INI line refused", [](InstallationCalls& c) { c.WriteIniLine = IniLineRefused; }, 0, ini,
         L"Access denied."},
        {"an INI line the file does not hold", [](InstallationCalls& c) { c.WriteIniLine = IniLineLost; }, 0, ini,
         L"Write fault."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareMachine();
        const Machine before = Snapshot();

        // Starts from the real calls, so that everything except the one exchanged writer works
        // normally.
        InstallationCalls calls = DefaultInstallationCalls();
        c.fault(calls);
        g_callsLeft = c.callsBefore;
        InstallationProbe seam;
        seam.Calls = &calls;
        // Set to a different code first, so the check below proves that the failed phase has
        // changed it.
        FailureExitCode = kExitFailed;
        lstrcpyW(logName_, L"Uninstall0001.DAT");
        HWND dialog = nullptr;
        MessageBoxWatcher watcher;
        EXPECT_EQ(RunInstallation(nullptr, destination_.c_str(), logName_, &dialog, nullptr, &seam), 0);
        if (dialog != nullptr) CloseCopyingDialog(&dialog);
        auto boxes = watcher.Stop();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, L"Setup V2.41");
        EXPECT_EQ(boxes[0].text, L"Not written\n\n" + c.what + L"\n" + c.reason);
        EXPECT_EQ(FailureExitCode, kExitInstallFailed);
        SetCurrentDirectoryW(root_.c_str());

        const Machine after = Snapshot();
        for (const auto& [path, state] : before.Files) {
            auto it = after.Files.find(path);
            EXPECT_TRUE(it != after.Files.end() && it->second == state) << "changed or gone: " << path;
        }
        for (const auto& [path, state] : after.Files) {
            EXPECT_TRUE(before.Files.count(path) != 0) << "left behind: " << path;
        }
        EXPECT_EQ(after.Values, before.Values);

        Catalog.Close();
        TearDown();
        SetUp();
    }
    // The exit code is global and is put back for the tests that follow.
    FailureExitCode = kExitFailed;
}

// The phase that ends well lets go of its journal: the replaced files stay
// replaced, and nothing is left to undo.
TEST_F(Rollback, APhaseThatEndsWellKeepsItsChanges) {
    // No probe and no fault here. The pointer must be gone after a good end, or the next start
    // would take the journal for that of a killed run and undo a finished installation.
    PrepareMachine();
    EXPECT_EQ(RunPhase(), 1);
    EXPECT_EQ(ReadText(dest_ + L"app.txt"), L"the new app");
    EXPECT_EQ(ReadText(system_ + L"shared.dll"), L"new shared");
    EXPECT_EQ(ReadRegistry(JournalPointerRoot(), kPointerKey, appName_.c_str()), L"<none>");
}

// An extension that asks to stop while the phase runs does not stop it:
// the phase ends, and nothing is undone.
TEST_F(Rollback, AStopAskedForDuringThePhaseUndoesNothing) {
    PrepareMachine();
    // The flag is global, so it is cleared right after the run, before any check can fail.
    AbortRequested = 1;
    EXPECT_EQ(RunPhase(), 1);
    AbortRequested = 0;
    EXPECT_EQ(ReadText(dest_ + L"app.txt"), L"the new app");
    EXPECT_EQ(ReadText(dest_ + L"Docs\\d.txt"), L"doc");
}

// A run killed in the middle of its phase leaves its journal; the next
// start of the product's setup finds it and undoes what it records, here
// unattended, without a question.
TEST_F(Rollback, TheNextStartFinishesWhatAKilledRunLeft) {
    PrepareMachine();
    const Machine before = Snapshot();
    // The killed run: its journal and what it did before it died.
    ASSERT_TRUE(StartRollbackJournal(appName_.c_str(), ProductId().c_str(), dest_.c_str()));
    // Must come before the file is touched, as the old contents can only be kept while they are
    // still there.
    ASSERT_TRUE(JournalBeforeReplace((dest_ + L"app.txt").c_str()));
    // app.txt is hidden and read-only, and would refuse to be overwritten as it is.
    SetFileAttributesW((dest_ + L"app.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(WriteText(dest_ + L"app.txt", "half of the new app"));
    ASSERT_TRUE(CreateDirectoryW((dest_ + L"Docs").c_str(), nullptr));
    // New files and folders are noted right after they are made, replaced files and registry
    // values before the change, since only these have an earlier state to keep.
    JournalFolderCreated((dest_ + L"Docs").c_str());
    ASSERT_TRUE(WriteText(dest_ + L"Docs\\d.txt", "doc"));
    JournalFileCreated((dest_ + L"Docs\\d.txt").c_str());
    JournalBeforeRegistryWrite(HKEY_CURRENT_USER, (L"Software\\" + appName_ + L"\\Settings").c_str(), L"Existing");
    // Changes the type along with the data, from REG_EXPAND_SZ to REG_SZ. The 8 bytes are three
    // characters and the zero.
    ASSERT_EQ(SetValue(HKEY_CURRENT_USER, L"Software\\" + appName_ + L"\\Settings", L"Existing", REG_SZ, L"new", 8),
              ERROR_SUCCESS);
    JournalBeforeRegistryWrite(HKEY_CURRENT_USER, (L"Software\\" + appName_ + L"\\Fresh\\Deeper").c_str(), L"Count");
    DWORD seven = 7;
    ASSERT_EQ(SetValue(HKEY_CURRENT_USER, L"Software\\" + appName_ + L"\\Fresh\\Deeper", L"Count", REG_DWORD, &seven,
                       sizeof seven),
              ERROR_SUCCESS);
    // Taken before the journal is let go, to compare with the number of records read back from the
    // disk.
    const size_t written = JournalRecords().Records.size();
    // Lets go of the journal without undoing or finishing it, which leaves the state a killed
    // process leaves: the folder and its pointer remain, as the next checks confirm.
    AbandonRollbackJournal();
    WCHAR folder[MAX_PATH];
    ASSERT_TRUE(FindUnfinishedJournal(appName_.c_str(), folder));
    // Killed: the journal on disk is all that is left of it.
    JournalContents onDisk;
    ASSERT_TRUE(ReadJournalFolder(folder, onDisk));
    EXPECT_EQ(onDisk.Records.size(), written);

    // Kept where only the administrators can write, when the run is one of
    // theirs.
    if (JournalPointerRoot() == HKEY_LOCAL_MACHINE) {
        WCHAR machineTemp[MAX_PATH];
        ASSERT_TRUE(PrivateFolderParent(FolderHome::Machine, machineTemp));
        // Compares only the start of the path and ignores letter case, as Windows paths do.
        EXPECT_EQ(_wcsnicmp(folder, machineTemp, wcslen(machineTemp)), 0) << folder;
    }

    FinishUnfinishedRollback(nullptr, Options, true);

    EXPECT_TRUE(Snapshot() == before);
    EXPECT_EQ(ReadText(dest_ + L"app.txt"), L"the older app");
    // This check comes before the next one because FindUnfinishedJournal is given the same buffer
    // and may write to it.
    EXPECT_EQ(GetFileAttributesW(folder), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(FindUnfinishedJournal(appName_.c_str(), folder));
}

// A journal is undone only as far as its records keep to the places the
// product's setup writes: a journal written (or edited) by someone else
// can name any file to delete, any copy to put over a system file, any
// value to remove. What lies within is undone; the rest is left and told.
TEST_F(Rollback, OnlyWhatLiesWhereTheProductWritesIsUndone) {
    PrepareMachine();
    ASSERT_TRUE(WriteText(root_ + L"important.txt", "precious"));
    ASSERT_TRUE(WriteText(root_ + L"evil.bak", "planted content"));
    ASSERT_TRUE(WriteText(dest_ + L"made.txt", "made by the killed run"));
    const std::wstring run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    // A value outside the product's own keys, named after the product so that parallel test runs
    // do not meet. The 10 bytes are four characters and the zero.
    ASSERT_EQ(SetValue(HKEY_CURRENT_USER, run, appName_.c_str(), REG_SZ, L"keep", 10), ERROR_SUCCESS);

    WCHAR folder[MAX_PATH];
    // The journal's folder must be of the home that fits the root its pointer is under; otherwise
    // the whole journal would be passed over and the single records never tested.
    ASSERT_TRUE(CreatePrivateFolder(folder, JournalPointerRoot() == HKEY_LOCAL_MACHINE ? FolderHome::Machine
                                                                                        : FolderHome::User));
    auto record = [](JournalKind kind, const std::wstring& path, const std::wstring& other = {}) {
        JournalRecord r;
        r.Kind = kind;
        r.Path = AsU16(path.c_str());
        r.Other = AsU16(other.c_str());
        return r;
    };
    JournalRecord runValue = record(JournalKind::RegistryValue, run);
    runValue.Root = 1;
    runValue.Name = AsU16(appName_.c_str());
    // Only the last record lies within bounds. important.txt is outside the destination;
    // shared.dll is in the system folder, but its copy is not from the journal's folder; the third
    // path starts with the destination yet climbs two levels back to root_; and the Run key is not
    // the product's. The valid record comes last, so it also shows that refused ones do not end
    // the undoing.
    const std::vector<JournalRecord> records = {
        Begin(appName_, ProductId()),
        record(JournalKind::FileCreated, root_ + L"important.txt"),
        record(JournalKind::FileReplaced, system_ + L"shared.dll", root_ + L"evil.bak"),
        record(JournalKind::FileCreated, dest_ + L"..\\..\\important.txt"),
        runValue,
        record(JournalKind::FileCreated, dest_ + L"made.txt"),
    };
    Plant(JournalPointerRoot(), folder, &records);

    FinishUnfinishedRollback(nullptr, Options, true);

    EXPECT_EQ(ReadText(root_ + L"important.txt"), L"precious");
    // The planted copy was not put over the library, although the library itself is a place the
    // setup writes to.
    EXPECT_EQ(ReadText(system_ + L"shared.dll"), L"the older shared library");
    EXPECT_EQ(ReadRegistry(HKEY_CURRENT_USER, run, appName_.c_str()), L"keep");
    EXPECT_EQ(GetFileAttributesW((dest_ + L"made.txt").c_str()), INVALID_FILE_ATTRIBUTES) << "within: undone";
    // The journal is finished even though some of its records were refused, so the next start does
    // not meet it again.
    EXPECT_EQ(ReadRegistry(JournalPointerRoot(), kPointerKey, appName_.c_str()), L"<none>");
    EXPECT_EQ(GetFileAttributesW(folder), INVALID_FILE_ATTRIBUTES);
    DeleteValue(HKEY_CURRENT_USER, run, appName_.c_str());
    DeleteFileW((root_ + L"important.txt").c_str());
    DeleteFileW((root_ + L"evil.bak").c_str());
}

// Nothing is read from, or removed in, a folder that is not a journal's
// folder of this run's home, nor a journal of another product: the name of
// it goes, the folder stays as it is.
TEST_F(Rollback, AJournalFromElsewhereOrOfAnotherProductIsNotActedOn) {
    // The home that belongs to this run's pointer root, so that a case differs from a valid
    // journal only in what its table row says.
    const FolderHome home = JournalPointerRoot() == HKEY_LOCAL_MACHINE ? FolderHome::Machine : FolderHome::User;
    struct Case {
        const char* name;
        bool otherRoot;        // named where this run keeps no journals
        bool privateFolder;    // a journal folder of the run's home, else a folder of the user's
        bool journal;          // the folder holds a journal
        const wchar_t* product;
        bool otherId;
        bool pointerDropped;  // the name goes (one this run does not read is not its own to remove)
    };
    // Each row breaks one condition: the root, the folder, the presence of a journal, the product
    // name or the product id. Only the first keeps its pointer, as it stands under a root this run
    // does not read.
    const Case cases[] = {
        {"named where this run keeps no journals", true, true, true, nullptr, false, false},
        {"a folder that is no journal's", false, false, true, nullptr, false, true},
        {"a journal folder without a journal", false, true, false, nullptr, false, true},
        {"another product's journal", false, true, true, L"Another Product", false, true},
        {"another publisher's product of that name", false, true, true, nullptr, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareMachine();
        ASSERT_TRUE(WriteText(root_ + L"important.txt", "precious"));
        std::wstring folder;
        if (c.privateFolder) {
            WCHAR made[MAX_PATH];
            ASSERT_TRUE(CreatePrivateFolder(made, home));
            folder = made;
        } else {
            folder = root_ + L"victim\\";
            ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        }
        ASSERT_TRUE(WriteText(folder + L"theirs.txt", "a file of the folder's owner"));
        ASSERT_TRUE(WriteText(folder + L"B00001.BAK", "a copy of the folder's owner"));
        // Names app.txt inside the destination, a place the setup may well write to. So the check
        // of places would not stop it; if the file survives, the journal as a whole was refused.
        JournalRecord deleting;
        deleting.Kind = JournalKind::FileCreated;
        deleting.Path = AsU16((dest_ + L"app.txt").c_str());
        const std::vector<JournalRecord> records = {
            Begin(c.product != nullptr ? c.product : appName_, c.otherId ? L"Software\\Else\\" + appName_ : ProductId()),
            deleting};
        Plant(c.otherRoot ? OtherPointerRoot() : JournalPointerRoot(), folder, c.journal ? &records : nullptr);

        FinishUnfinishedRollback(nullptr, Options, true);

        EXPECT_EQ(ReadText(dest_ + L"app.txt"), L"the older app");
        EXPECT_EQ(ReadText(folder + L"theirs.txt"), L"a file of the folder's owner");
        // Left out for the journal folder that holds no journal: there the test makes no demand on
        // the .BAK file, only on theirs.txt.
        if (!c.privateFolder || c.journal) {
            EXPECT_EQ(ReadText(folder + L"B00001.BAK"), L"a copy of the folder's owner");
        }
        const HKEY planted = c.otherRoot ? OtherPointerRoot() : JournalPointerRoot();
        EXPECT_EQ(ReadRegistry(planted, kPointerKey, appName_.c_str()) == L"<none>", c.pointerDropped);

        // Both roots are cleared, as the pointer of the first case is expected to be still there.
        DeleteValue(HKEY_CURRENT_USER, kPointerKey, appName_.c_str());
        DeleteValue(HKEY_LOCAL_MACHINE, kPointerKey, appName_.c_str());
        // A folder made by CreatePrivateFolder is not one of the trees TearDown removes, so it is
        // deleted here.
        RemoveTree(folder);
        DeleteFileW((root_ + L"important.txt").c_str());
        Catalog.Close();
        TearDown();
        SetUp();
    }
}

// A killed run raised a shared library's count and replaced a file;
// another product's setup then raised the count again and wrote the file
// anew. The undoing leaves both as the other product left them: putting
// the killed run's "before" back would take the other product's change
// away.
TEST_F(Rollback, WhatAnotherProgramChangedSinceIsLeftAsItIs) {
    PrepareMachine();
    const std::wstring shared = system_ + L"shared.dll";
    ASSERT_TRUE(StartRollbackJournal(appName_.c_str(), ProductId().c_str(), dest_.c_str()));
    // Each change is noted twice, before and after the write. The second note holds what the
    // killed run left, and that is what tells its own value from one changed later.
    JournalBeforeRegistryWrite(HKEY_LOCAL_MACHINE, kShared, shared.c_str());
    // PrepareMachine set the count to 3, the killed run raises it to 4 and the other product to 5.
    DWORD four = 4;
    ASSERT_EQ(SetValue(HKEY_LOCAL_MACHINE, kShared, shared.c_str(), REG_DWORD, &four, sizeof four), ERROR_SUCCESS);
    JournalRegistryWritten(HKEY_LOCAL_MACHINE, kShared, shared.c_str());
    ASSERT_TRUE(JournalBeforeReplace((dest_ + L"app.txt").c_str()));
    SetFileAttributesW((dest_ + L"app.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(WriteText(dest_ + L"app.txt", "the new app"));
    // The time and attributes are set before the file is noted as written, so the note describes
    // its final state.
    SetTimesAndAttributes(dest_ + L"app.txt", TimeOf(2005, 1, 1), FILE_ATTRIBUTE_ARCHIVE);
    JournalFileWritten((dest_ + L"app.txt").c_str());
    AbandonRollbackJournal();

    DWORD five = 5;
    ASSERT_EQ(SetValue(HKEY_LOCAL_MACHINE, kShared, shared.c_str(), REG_DWORD, &five, sizeof five), ERROR_SUCCESS);
    ASSERT_TRUE(WriteText(dest_ + L"app.txt", "the other product's app"));
    // Differs from the killed run's file in contents and in date, 2006 instead of 2005.
    SetTimesAndAttributes(dest_ + L"app.txt", TimeOf(2006, 1, 1), FILE_ATTRIBUTE_ARCHIVE);

    FinishUnfinishedRollback(nullptr, Options, true);

    DWORD count = 0;
    ASSERT_TRUE(ReadDword(HKEY_LOCAL_MACHINE, kShared, shared.c_str(), count));
    // Neither 3, the count before the killed run, nor 4, which that run wrote: the present value
    // no longer matches the journal's, so it stays.
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(ReadText(dest_ + L"app.txt"), L"the other product's app");
    // The journal counts as dealt with although nothing in it was undone.
    EXPECT_EQ(ReadRegistry(JournalPointerRoot(), kPointerKey, appName_.c_str()), L"<none>");
}

}  // namespace
