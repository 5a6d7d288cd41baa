// The package's extension library, PNEX.DLL beside SETUP.EXE: loading it
// from the program's own folder, the interface record it is handed, and
// unloading it at the end of the run. The calls into it during the run are
// the run state's (ExtensionEnterState and the dialog hooks).
#pragma once

class SetupApp;

// Loads PNEX.DLL from the folder of the running program (never through a
// search) into app.ExtensionLibrary and looks up its six entry points into
// the run state's Extension. Without the library, or without PNEX_Init,
// the result is true. Otherwise PNEX_Init is called with the interface
// record and its answer is the result: false (0) means the extension
// refused and the run ends silently. An extension that abandoned the setup
// from PNEX_Init and still answered nonzero gets true: AbortRequested is
// set, and the run stops where it tests it.
bool LoadExtension(SetupApp& app);

// Calls PNEX_Unload if the library has it, clears the entry points and
// frees the library. Safe to call when nothing was loaded.
void UnloadExtension(SetupApp& app);
