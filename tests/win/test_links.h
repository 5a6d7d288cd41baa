// Shell links read back through the shell's own link object, for the
// Windows tests. COM must be initialised on the calling thread.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

struct LoadedLink {
    bool Loaded = false;
    std::wstring Path, Arguments, WorkingFolder, Description, IconFile;
    int IconIndex = -1;
};

// The link's fields as saved (the raw path, not a resolved one); Loaded is
// false when the file is missing or not a link.
inline LoadedLink LoadLink(const std::wstring& file) {
    LoadedLink out;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return out;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
            out.Loaded = true;
            WCHAR text[MAX_PATH] = {};
            link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
            out.Path = text;
            text[0] = 0;
            link->GetArguments(text, MAX_PATH);
            out.Arguments = text;
            text[0] = 0;
            link->GetWorkingDirectory(text, MAX_PATH);
            out.WorkingFolder = text;
            text[0] = 0;
            link->GetDescription(text, MAX_PATH);
            out.Description = text;
            text[0] = 0;
            link->GetIconLocation(text, MAX_PATH, &out.IconIndex);
            out.IconFile = text;
        }
        persist->Release();
    }
    link->Release();
    return out;
}
