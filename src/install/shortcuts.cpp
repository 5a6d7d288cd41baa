#include "install/shortcuts.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/handle.h"
#include "platform/sys.h"

namespace {

// The published identifiers of the link object and its interfaces, spelled
// out so that no import library of uuids is needed.
constexpr CLSID kClsidShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

const WCHAR* LastBackslash(const WCHAR* text) {
    const WCHAR* found = nullptr;
    for (const WCHAR* p = text; *p != 0; ++p)
        if (*p == L'\\') found = p;
    return found;
}

bool IsFound(const WCHAR* name) {
    WCHAR found[MAX_PATH];
    return SysSearchPath(nullptr, name, nullptr, MAX_PATH, found, nullptr) != 0;
}

// The properties of the link, in the text form of one interface.
template <typename Char>
struct LinkTexts {
    const Char* Path;
    const Char* Description;
    const Char* WorkingFolder;
    const Char* Arguments;
    const Char* IconFile;
};

// The system's error behind a failed COM call: the storage and Win32
// facilities carry one (STG_E_MEDIUMFULL is ERROR_DISK_FULL,
// STG_E_ACCESSDENIED ERROR_ACCESS_DENIED).
DWORD ErrorOf(HRESULT result) {
    const int facility = HRESULT_FACILITY(result);
    if (facility == FACILITY_WIN32 || facility == FACILITY_STORAGE) return HRESULT_CODE(result);
    return ERROR_WRITE_FAULT;
}

template <typename Link, typename Char>
int SaveLink(Link* link, const LinkTexts<Char>& texts, int iconIndex, const WCHAR* linkFile, InstallWrites* writes) {
    ComPtr<IPersistFile> file;
    HRESULT result = link->QueryInterface(kIidPersistFile, file.put_void());
    if (FAILED(result)) {
        FailWrite(writes, {linkFile}, ErrorOf(result));
        return 0;
    }
    link->SetPath(texts.Path);
    link->SetDescription(texts.Description);
    if (texts.WorkingFolder != nullptr) link->SetWorkingDirectory(texts.WorkingFolder);
    if (texts.Arguments != nullptr) link->SetArguments(texts.Arguments);
    if (texts.IconFile != nullptr && texts.IconFile[0] != 0) link->SetIconLocation(texts.IconFile, iconIndex);
    link->Resolve(nullptr, SLR_NO_UI);
    SysDeleteFile(linkFile);
    result = CallsOf(writes).SaveLink(file.get(), linkFile);
    if (FAILED(result)) {
        FailWrite(writes, {linkFile}, ErrorOf(result));
        return 0;
    }
    // A save that reports success leaves the file; one that does not was
    // no save.
    if (SysGetFileAttributes(linkFile) == INVALID_FILE_ATTRIBUTES) {
        FailWrite(writes, {linkFile}, ERROR_WRITE_FAULT);
        return 0;
    }
    return 1;
}

template <typename Link>
bool MakeLinkObject(const IID& iid, ComPtr<Link>& link, const WCHAR* linkFile, InstallWrites* writes) {
    const HRESULT result = CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, iid, link.put_void());
    if (SUCCEEDED(result)) return true;
    FailWrite(writes, {linkFile}, ErrorOf(result));
    return false;
}

}  // namespace

int CreateShortcut(const WCHAR* linkFile, const WCHAR* description, const WCHAR* path, const WCHAR* arguments,
                   const WCHAR* workingFolder, const WCHAR* iconFile, int iconIndex, InstallWrites* writes) {
    if (linkFile == nullptr || path == nullptr) return 0;
    if (description == nullptr) description = L"";

    // A target that is not on this machine as given may still be a program
    // the shell finds by name (one from the system folder, say).
    const WCHAR* linkPath = path;
    if (wcsstr(path, L"://") == nullptr && !IsFound(path)) {
        const WCHAR* slash = LastBackslash(path);
        if (slash == nullptr || !IsFound(slash + 1)) return 0;
        linkPath = slash + 1;
    }
    const WCHAR* slash = LastBackslash(description);
    const WCHAR* shownDescription = slash != nullptr ? slash + 1 : description;

    if (IsUnicodePlatform()) {
        ComPtr<IShellLinkW> link;
        if (!MakeLinkObject(kIidShellLinkW, link, linkFile, writes)) return 0;
        return SaveLink(link.get(), LinkTexts<WCHAR>{linkPath, shownDescription, workingFolder, arguments, iconFile},
                        iconIndex, linkFile, writes);
    }

    const AnsiText pathCopy(linkPath);
    const AnsiText descriptionCopy(shownDescription);
    const AnsiText folderCopy(workingFolder);
    const AnsiText argumentsCopy(arguments);
    const AnsiText iconCopy(iconFile);
    // A text without its copy would leave a property out: the link would
    // start something else than was asked for.
    for (const AnsiText* copy : {&pathCopy, &descriptionCopy, &folderCopy, &argumentsCopy, &iconCopy})
        if (copy->failed()) return 0;
    const LinkTexts<char> texts{pathCopy.get(), descriptionCopy.get(), folderCopy.get(), argumentsCopy.get(),
                                iconCopy.get()};
    ComPtr<IShellLinkA> link;
    if (!MakeLinkObject(kIidShellLinkA, link, linkFile, writes)) return 0;
    return SaveLink(link.get(), texts, iconIndex, linkFile, writes);
}
