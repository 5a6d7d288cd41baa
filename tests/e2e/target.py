"""The architecture under test and where its programs put things on 64-bit
Windows, by the names a 64-bit program finds them under: the shell, Windows'
list of installed programs and the scenarios' own 64-bit automation helper.

The prefix is always 64-bit Windows. The x86_64 tree (SETUP_ARCH=x64) tests
the 64-bit SETUP.EXE on the NT family; the i686 tree (x86) tests the 32-bit
one, which 64-bit Windows runs through WOW64, on both families. A 32-bit
program's "system32" is SysWOW64 and its HKEY_LOCAL_MACHINE\\Software the
32-bit view below Wow6432Node; HKEY_CURRENT_USER\\Software and
HKEY_LOCAL_MACHINE\\System are the same for both. The paths are written out
here, not asked of the system, so that a run that puts a file or a value in
the other view's place fails."""

from __future__ import annotations

import os
from dataclasses import dataclass


@dataclass(frozen=True)
class Target:
    arch: str                # "x86" or "x64": the package's [build] architecture
    families: tuple          # the Windows families the tree tests
    system: str              # the folder of WINSYSDIR, with its backslash
    program_files: str       # PROGRAMFILESDIR, with its backslash
    hklm_software: str       # where the program's HKLM\Software lies

    @property
    def build_args(self) -> list:
        """What every `pkgtool build` of a scenario passes: the package's
        architecture is the tree's."""
        return ["--architecture", self.arch]

    def machine_key(self, key: str) -> str:
        """An HKLM key as the program under test names it ("Software\\A\\B"),
        as it lies for a 64-bit reader."""
        head, _, rest = key.partition("\\")
        if head.lower() != "software":
            return key
        return self.hklm_software + ("\\" + rest if rest else "")

    def key(self, root: str, key: str) -> str:
        """The key under `root` ("HKLM", "HKCU", or their long names) as a
        64-bit reader finds it."""
        return self.machine_key(key) if root.upper() in ("HKLM", "HKEY_LOCAL_MACHINE") else key


X64 = Target("x64", ("nt",), "C:\\windows\\system32\\", "C:\\Program Files\\", "Software")
X86 = Target("x86", ("nt", "9x"), "C:\\windows\\syswow64\\", "C:\\Program Files (x86)\\", "Software\\Wow6432Node")

TARGET = {"x64": X64, "x86": X86}[os.environ.get("SETUP_ARCH", "x64")]
