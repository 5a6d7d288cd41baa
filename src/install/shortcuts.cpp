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

template <typename Link, typename Char>
void SaveLink(Link* link, const LinkTexts<Char>& texts, int iconIndex, const WCHAR* linkFile) {
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(kIidPersistFile, file.put_void()))) return;
    link->SetPath(texts.Path);
    link->SetDescription(texts.Description);
    if (texts.WorkingFolder != nullptr) link->SetWorkingDirectory(texts.WorkingFolder);
    if (texts.Arguments != nullptr) link->SetArguments(texts.Arguments);
    if (texts.IconFile != nullptr && texts.IconFile[0] != 0) link->SetIconLocation(texts.IconFile, iconIndex);
    link->Resolve(nullptr, SLR_NO_UI);
    SysDeleteFile(linkFile);
    file->Save(linkFile, TRUE);
}

}  // namespace

int CreateShortcut(const WCHAR* linkFile, const WCHAR* description, const WCHAR* path, const WCHAR* arguments,
                   const WCHAR* workingFolder, const WCHAR* iconFile, int iconIndex) {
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
        if (FAILED(CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkW, link.put_void())))
            return 0;
        SaveLink(link.get(), LinkTexts<WCHAR>{linkPath, shownDescription, workingFolder, arguments, iconFile},
                 iconIndex, linkFile);
        return 1;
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
    if (FAILED(CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkA, link.put_void())))
        return 0;
    SaveLink(link.get(), texts, iconIndex, linkFile);
    return 1;
}
