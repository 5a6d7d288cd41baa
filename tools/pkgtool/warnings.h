// What a package builds with but will not do what its author meant, seen
// from the manifest and the payload together: shortcuts and programs to
// run that the package does not install, optional groups no setup type
// installs, paths too long for the destination.
#pragma once

#include <string>
#include <vector>

#include "manifest.h"
#include "payload.h"

// The shortest Program Files folder the default destination can be under
// ("C:\Program Files\"), for the length of the installed paths.
inline constexpr const char* kTypicalProgramFiles = "C:\\Program Files\\";

// Adds "file:line: warning: ..." lines to `warnings`.
void AddPayloadWarnings(const Manifest& manifest, const Payload& payload, std::vector<std::string>& warnings);
