"""Whole installations of packages made by the builder, on both Windows
families: setup_probe.exe (SETUP.EXE's own code, its restart written down
and its Windows family checked) runs in the package folder and every page it
shows is passed with Next; the scenario then checks in the prefix every file
with its time and attributes, the registry values, INI lines, links and
SharedDLLs counts, and reads the uninstall log back through the inspector,
record by record and in order."""

from __future__ import annotations

import calendar
import json
import os
import re
import shutil
import struct
import subprocess
import time
import zlib
from dataclasses import dataclass
from pathlib import Path, PureWindowsPath

import pytest

from target import TARGET
from wauto import Wauto, pass_pages, quote_arg, win_path

REG_SZ, REG_DWORD = 1, 4
READONLY, HIDDEN, DIRECTORY, ARCHIVE = 0x01, 0x02, 0x10, 0x20
# Kinds of uninstall records.
APPLICATION, FILE, SHARED, FOLDER, REGISTRY, INI, RUN = 2, 3, 4, 5, 7, 8, 9
ROOTS = {1: "HKCU", 2: "HKLM"}
UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
SHARED_DLLS = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs"
SHELL_FOLDERS = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"

# The time the manifest gives the read-only file, as a FILETIME.
FIXED_TIME = "2004-03-01T12:30:00Z"
FIXED_FILETIME = (calendar.timegm((2004, 3, 1, 12, 30, 0)) * 10_000_000) + 116444736000000000

MANIFEST = """
[package]
options_file = "SETUP.OP_"

[options]
AppName = "{app}"
Publisher = "{publisher}"
AppVersion = "2.5"
ProgramGroup = "{app}"
DefaultDestPath = "{dest}"
IgnoreLastInstPath = true
UrlInfoAbout = "https://example.com/phase"
CreateUninstall = {uninstall}
UseProgManDlg = {shortcuts}
AllUsers = {allusers}
UninstallRunEnabled = true
UninstallRunProgram = "%SEL_DESTPATH%cleanup.exe"
UninstallRunParams = "/quiet"
UseWelcomeDlg = false
UseChooseDestDlg = false
UseSetupTypeDlg = false
UseStartCopyDlg = false
UseFinishDlg = false

{types}
[[registry]]
root = "PROFILE"
key = "Software\\\\{app}\\\\Settings"
name = "Where"
type = "string"
data = "%SEL_DESTPATH%app.exe"
remove_on_uninstall = true

[[registry]]
root = "HKLM"
key = "Software\\\\{app}"
name = "Count"
type = "dword"
data = 42
remove_on_uninstall = false

[[ini]]
location = "destination"
file = "phase.ini"
section = "Paths"
key = "Home"
value = "%SEL_DESTPATH%"
remove_on_uninstall = true

[[ini]]
location = "destination"
file = "phase.ini"
section = "Paths"
key = "Kept"
value = "yes"
remove_on_uninstall = false

[[shortcut]]
location = "group"
name = "Phase App"
target = "app.exe"
arguments = "--run"
icon_file = "app.exe"
icon_index = 1

[[shortcut]]
location = "group"
name = "Docs\\\\Guide"
target = "docs\\\\guide.txt"

[[shortcut]]
location = "desktop"
name = "{app} docs"
target = "docs"

[payload]
NORMAL = "normal"
SYSTEM = "system"
OPT1 = "opt1"
OPT2 = "opt2"
OPT3 = "opt3"

[[file]]
path = "data.bin"
attributes = ["archive", "readonly"]
time = {time}

[[file]]
path = "scratch.tmp"
no_uninstall = true

[languages]
sources = [{sources}]
"""

PAYLOAD = {
    "normal/app.exe": b"MZ not really a program\r\n",
    "normal/README.TXT": b"Read me.\r\n",
    "normal/data.bin": bytes(range(256)) * 300,  # more than one copy buffer
    "normal/scratch.tmp": b"placed, never removed\r\n",
    "normal/docs/guide.txt": b"The guide.\r\n",
    "normal/docs/deep/notes.txt": b"Notes.\r\n",
    # The tree's own uninstaller, of the package's architecture.
    "system/PNUNS20.EXE": Path(os.environ["UNINSTALLER_EXE"]).read_bytes(),
    "system/{tag}phase.dat": b"shared data\r\n",
    "opt1/extra1.txt": b"one\r\n",
    "opt2/extra2.txt": b"two\r\n",
    "opt3/extra3.txt": b"three\r\n",
}


@dataclass
class Package:
    folder: Path
    exe: str          # the program's name in the folder
    app: str
    publisher: str
    tag: str


def inspect(pkgtool: Path, path: Path) -> dict:
    result = subprocess.run([str(pkgtool), "inspect", str(path), "--json"], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return json.loads(result.stdout)


def reg_exe(wauto: Wauto, *args: str) -> int:
    wauto.start(" ".join(["reg.exe", *(quote_arg(a) for a in args)]))
    return wauto.wait_exit()


TYPICAL = """
[[setup_type]]
caption = "Typical"
components = ["OPT1", "OPT3"]
"""
MINIMAL = """
[[setup_type]]
caption = "Minimal"
"""


def build(tools, work: Path, tag: str, uninstall: bool = True, shortcuts: bool = True, dest: str | None = None,
          allusers: bool = False, minimal_first: bool = False) -> Package:
    """A package of the payload above. Without pages the setup takes the
    first setup type and installs into `dest` (the package's default, in
    the Program Files folder, when none is given)."""
    app = f"Phase Test {tag}"
    publisher = f"Phase Publisher {tag}"
    source = work / "source"
    for name, data in PAYLOAD.items():
        path = source / name.format(tag=tag)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    # English alone: a package of two languages asks for one first.
    sources = ", ".join(f'"{(tools.languages / n).as_posix()}"' for n in ("english.toml",))
    manifest = source / "setup.toml"
    destination = (dest or "%PROGRAMFILESDIR%" + app).replace("\\", "\\\\")
    types = MINIMAL + TYPICAL if minimal_first else TYPICAL + MINIMAL
    manifest.write_text(MANIFEST.format(app=app, publisher=publisher, uninstall=str(uninstall).lower(),
                                        shortcuts=str(shortcuts).lower(), time=FIXED_TIME, sources=sources,
                                        dest=destination, allusers=str(allusers).lower(), types=types),
                        encoding="utf-8")
    folder = work / "package"
    result = subprocess.run([str(tools.pkgtool), "build", str(manifest), str(folder), *TARGET.build_args],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return Package(folder, "", app, publisher, tag)


class Prefix:
    """Windows paths of the prefix as Linux paths (drive C: is the
    prefix's drive_c, whose folder names Wine matches without case)."""

    def __init__(self, wine_dir: Path):
        self.drive_c = wine_dir / "prefix" / "drive_c"

    def linux(self, windows: str) -> Path:
        parts = PureWindowsPath(windows).parts
        drive = parts[0].upper()
        if drive.startswith("Z:"):
            return Path("/", *parts[1:])
        assert drive.startswith("C:"), windows
        path = self.drive_c
        for part in parts[1:]:
            exact = path / part
            if not exact.exists() and path.is_dir():
                match = [p for p in path.iterdir() if p.name.lower() == part.lower()]
                exact = match[0] if match else exact
            path = exact
        return path


@pytest.fixture(params=["nt", "9x"])
def family(request) -> str:
    return request.param


@pytest.fixture
def prefix(e2e) -> Prefix:
    return Prefix(e2e.wine_dir)


def place_program(e2e, wauto: Wauto, package: Package, family: str) -> None:
    """Puts setup_probe.exe into the package folder; the 9x copy runs
    under a name whose Wine version is Windows 98."""
    package.exe = "INSTALL.EXE" if family == "nt" else "INSTALL9X.EXE"
    shutil.copy2(e2e.setup_probe_exe, package.folder / package.exe)
    if family == "9x":
        assert reg_exe(wauto, "add", "HKCU\\Software\\Wine\\AppDefaults\\INSTALL9X.EXE", "/v", "Version",
                       "/t", "REG_SZ", "/d", "win98", "/f") == 0


def start_phase(wauto: Wauto, package: Package) -> None:
    family = "9x" if package.exe == "INSTALL9X.EXE" else "nt"
    line = " ".join([quote_arg(win_path(package.folder / package.exe)), f"family={family}"])
    wauto.start(line, cwd=package.folder)


def run_phase(wauto: Wauto, package: Package) -> int:
    """Runs the package's setup, passing every page with Next."""
    start_phase(wauto, package)
    return pass_pages(wauto)


def shell_folder(wauto: Wauto, name: str) -> str:
    value = wauto.reg_read("HKCU", SHELL_FOLDERS, name)
    assert value["exists"], name
    return value["data"].rstrip("\\") + "\\"


def record_key(record: dict) -> tuple:
    """A log record as (kind, what it names[, root]) for comparison."""
    kind = record["Kind"]
    if kind in (FILE, SHARED, FOLDER):
        return (kind, record["Path"])
    if kind == REGISTRY:
        return (kind, ROOTS.get(record["RootKey"], record["RootKey"]), record["KeyPath"], record["ValueName"])
    if kind == INI:
        return (kind, record["FileName"], record["Section"], record["Key"])
    if kind == RUN:
        return (kind, record["Program"], record["Params"])
    if kind == APPLICATION:
        return (kind, record["AppName"], record["DestinationPath"])
    raise AssertionError(f"unknown record {record}")


def cleanup(wauto: Wauto, prefix: Prefix, package: Package, destination: str, system: str,
            programs: str, desktop: str) -> None:
    for key in (f"HKCU\\Software\\{package.publisher}", f"HKCU\\Software\\{package.app}",
                "HKLM\\" + TARGET.machine_key(f"Software\\{package.publisher}"),
                "HKLM\\" + TARGET.machine_key(f"Software\\{package.app}"),
                "HKLM\\" + TARGET.machine_key(UNINSTALL_KEY + package.app)):
        reg_exe(wauto, "delete", key, "/f")
    for name in ("PNUNS20.EXE", f"{package.tag}phase.dat"):
        reg_exe(wauto, "delete", "HKLM\\" + TARGET.machine_key(SHARED_DLLS), "/v", system + name, "/f")
        prefix.linux(system + name).unlink(missing_ok=True)
    for folder in (destination, programs + package.app):
        path = prefix.linux(folder)
        if path.exists():
            for item in path.rglob("*"):
                item.chmod(0o700 if item.is_dir() else 0o600)
            shutil.rmtree(path)
    prefix.linux(desktop + f"{package.app} docs.lnk").unlink(missing_ok=True)
    prefix.linux(desktop + f"{package.app} docs.pif").unlink(missing_ok=True)


def test_installs_a_built_package_and_logs_every_step(e2e, tools, wauto, prefix, tmp_path, family):
    package = build(tools, tmp_path, family)
    place_program(e2e, wauto, package, family)
    dest = TARGET.program_files + package.app + "\\"
    programs = shell_folder(wauto, "Programs")
    desktop = shell_folder(wauto, "Desktop")
    version_key = f"Software\\{package.publisher}\\{package.app}\\2.5"
    system = TARGET.system
    # A run stopped half-way may have left its traces.
    cleanup(wauto, prefix, package, dest, system, programs, desktop)
    logs: dict[int, tuple[str, dict]] = {}
    try:
        # Twice: the second run finds everything in place and counts the
        # shared files once more.
        for run in (1, 2):
            if run == 1:
                assert run_phase(wauto, package) == 0, f"run {run}"
            else:
                # The first run is found and its removal offered; the user
                # keeps it and installs over it.
                start_phase(wauto, package)
                question = wauto.wait_window(caption="Setup V2.41", cls="#32770")
                texts = [c.text for c in wauto.children(question)
                         if c.visible and c.cls.lower() == "static" and c.text]
                assert texts == ["A previous version of this program is installed. Do you want to remove it before "
                                 "you continue?"]
                wauto.click(question, 7)  # No
                assert pass_pages(wauto) == 0, f"run {run}"
            uninst_exe = wauto.reg_read("HKCU", version_key, "UninstEXE")
            assert uninst_exe["exists"]
            # Where a 64-bit program finds the uninstaller, written out.
            assert uninst_exe["data"] == TARGET.system + "PNUNS20.EXE", uninst_exe
            for name in ("PNUNS20.EXE", f"{family}phase.dat"):
                count = wauto.reg_read("HKLM", TARGET.machine_key(SHARED_DLLS), system + name)
                assert (count["type"], count["data"]) == (REG_DWORD, run), name
            # Each run leaves its own log; the registration names the last.
            uninst_file = wauto.reg_read("HKCU", version_key, "UninstFile")
            assert uninst_file["type"] == REG_SZ and uninst_file["data"].startswith(dest), uninst_file
            log_name = uninst_file["data"][len(dest):]
            assert re.fullmatch(r"Uninstall[0-9A-F]{4}\.DAT", log_name), log_name
            logs[run] = (log_name, inspect(tools.pkgtool, prefix.linux(dest + log_name)))

        # Files of NORMAL, SYSTEM, OPT1 and OPT3 with their contents; OPT2
        # is not part of setup type 0.
        for name, data in PAYLOAD.items():
            group, _, rel = name.format(tag=family).partition("/")
            where = (system if group == "system" else dest) + rel.replace("/", "\\")
            info = wauto.file_info(where)
            assert info["exists"] == (group != "opt2"), where
            if info["exists"]:
                assert prefix.linux(where).read_bytes() == data, where
                assert info["attributes"] & ARCHIVE, where
        data_bin = wauto.file_info(dest + "data.bin")
        assert data_bin["attributes"] & READONLY
        assert data_bin["last_write"] == FIXED_FILETIME
        # A file without a time of its own in the manifest keeps its source
        # file's time, to the 100 ns.
        source_time = (tmp_path / "source" / "normal" / "app.exe").stat().st_mtime_ns // 100 + 116444736000000000
        app_info = wauto.file_info(dest + "app.exe")
        assert not app_info["attributes"] & READONLY
        assert app_info["last_write"] == source_time
        assert wauto.file_info(dest + "docs\\deep")["attributes"] & DIRECTORY

        # Registry: the package's entries (expanded), the application
        # values, the uninstall registration.
        def value(root, key, name):
            v = wauto.reg_read(root, key, name)
            return (v["type"], v["data"]) if v["exists"] else None

        assert value("HKCU", f"Software\\{package.app}\\Settings", "Where") == (REG_SZ, dest + "app.exe")
        assert value("HKLM", TARGET.machine_key(f"Software\\{package.app}"), "Count") == (REG_DWORD, 42)
        assert value("HKCU", version_key, "InstPath") == (REG_SZ, dest)
        assert value("HKCU", version_key, "SourcePath") == (REG_SZ, win_path(package.folder) + "\\")
        install_date = value("HKCU", version_key, "InstallDate")
        assert install_date[0] == REG_SZ and install_date[1].isdigit()
        product_key = f"Software\\{package.publisher}\\{package.app}"
        assert value("HKCU", product_key, "Last InstPath") == (REG_SZ, dest)
        assert value("HKCU", product_key, "Last Installed Version") == (REG_SZ, "2.5")
        log_name = logs[2][0]
        uninstall = wauto.reg_values("HKLM", TARGET.machine_key(UNINSTALL_KEY + package.app))
        uninstall_values = {v["name"]: v["data"] for v in uninstall["values"]}
        assert uninstall_values == {
            "DisplayName": package.app,
            "DisplayVersion": "2.5",
            "Publisher": package.publisher,
            "URLInfoAbout": "https://example.com/phase",
            "Readme": dest + "README.TXT",
            "StartMenuFolder": package.app,
            # Both paths quoted where they hold a blank.
            "UninstallString": f'{system}PNUNS20.EXE "{dest}{log_name}"',
            "QuietUninstallString": f'{system}PNUNS20.EXE "{dest}{log_name}" /VERYSILENT /SUPPRESSMSGBOXES',
            # What Windows' list shows and deployment tools read.
            "InstallLocation": dest,
            "InstallDate": time.strftime("%Y%m%d"),
            "DisplayIcon": dest + "app.exe,1",  # the first link's icon
            "NoModify": 1,
            "NoRepair": 1,
            "VersionMajor": 2,
            "VersionMinor": 5,
            "EstimatedSize": uninstall_values.get("EstimatedSize"),
        }
        # KiB of what was placed: at least the package's own files, the
        # uninstaller and the system folder's files aside.
        payload_kib = (sum(len(data) for name, data in PAYLOAD.items() if name.startswith("normal/")) + 1023) // 1024
        assert isinstance(uninstall_values["EstimatedSize"], int)
        assert uninstall_values["EstimatedSize"] >= payload_kib

        # INI lines.
        ini = dest + "phase.ini"
        assert wauto.ini_read(ini, "Paths", "Home") == {"exists": True, "value": dest}
        assert wauto.ini_read(ini, "Paths", "Kept") == {"exists": True, "value": "yes"}

        # Links.
        group = programs + package.app + "\\"
        link = wauto.link_read(group + "Phase App.lnk")
        assert (link["path"], link["arguments"], link["working_dir"], link["icon_file"], link["icon_index"]) == \
            (dest + "app.exe", "--run", dest.rstrip("\\"), dest + "app.exe", 1)
        assert link["description"] == "Phase App"
        guide = wauto.link_read(group + "Docs\\Guide.lnk")
        assert (guide["path"], guide["working_dir"]) == (dest + "docs\\guide.txt", dest + "docs")
        docs = wauto.link_read(desktop + f"{package.app} docs.lnk")
        assert (docs["path"], docs["arguments"], docs["working_dir"]) == (dest + "docs\\", "", "")
        remove = wauto.link_read(group + "Uninstall.lnk")
        assert (remove["path"], remove["arguments"], remove["working_dir"]) == \
            (system + "PNUNS20.EXE", f'"{dest}{log_name}"', system)
        assert package.app in remove["description"]

        # The log of the second run, through the inspector.
        # The logs through the inspector. The first run made the program
        # group and the shortcut's sub-folder and logs them; the second
        # found them and does not.
        for run, (name, log) in logs.items():
            header = log["Header"]
            assert (header["Signature"], header["FormatVersion"], header["Flags"], header["LanguageCopies"]) == \
                ("QZ", 512, 4, 3)
            assert header["Banner"] == "This is a binary data file. Keep out !"
            made = run == 1
            app_key = f"Software\\{package.app}\\Settings"
            # The builder stores a folder's items sorted by name (upper case
            # first); the walk logs each file as it is placed and each
            # folder after everything in it; scratch.tmp is not logged.
            system_files = ["PNUNS20.EXE", "ntphase.dat"] if family == "nt" else ["9xphase.dat", "PNUNS20.EXE"]
            expected = (
                [(FILE, dest + "README.TXT"), (FILE, dest + "app.exe"), (FILE, dest + "data.bin"),
                 (FILE, dest + "docs\\deep\\notes.txt"), (FOLDER, dest + "docs\\deep"),
                 (FILE, dest + "docs\\guide.txt"), (FOLDER, dest + "docs")]
                + [(SHARED, system + name) for name in system_files]
                + [(FILE, dest + "extra1.txt"), (FILE, dest + "extra3.txt")]
                # The folders the shortcut step made: a link's sub-folder when
                # it is made, before the link; the program group after the
                # last link of the list, before the uninstaller's.
                + [(FILE, group + "Phase App.pif"), (FILE, group + "Phase App.lnk")]
                + [(FOLDER, group + "Docs")] * made
                + [(FILE, group + "Docs\\Guide.pif"), (FILE, group + "Docs\\Guide.lnk"),
                   (FILE, desktop + f"{package.app} docs.pif"), (FILE, desktop + f"{package.app} docs.lnk")]
                + [(FOLDER, programs + package.app)] * made
                + [(FILE, group + "Uninstall.lnk")]
                + [(RUN, dest + "cleanup.exe", "/quiet"),
                   (REGISTRY, "HKCU", app_key, "Where"),
                   (INI, "phase.ini", "Paths", "Home"),
                   (REGISTRY, "HKCU", version_key, "InstPath"),
                   (REGISTRY, "HKCU", version_key, "SourcePath"),
                   (REGISTRY, "HKCU", version_key, "InstallDate")]
                # The destination, which the first run made.
                + [(FOLDER, dest.rstrip("\\"))] * made
                + [(APPLICATION, package.app, dest)]
                + [(REGISTRY, "HKLM", UNINSTALL_KEY + package.app, value_name)
                   for value_name in ("DisplayName", "DisplayVersion", "Publisher", "URLInfoAbout", "Readme",
                                      "StartMenuFolder", "InstallLocation", "InstallDate", "DisplayIcon",
                                      "EstimatedSize", "NoModify", "NoRepair", "VersionMajor", "VersionMinor",
                                      "UninstallString", "QuietUninstallString")]
                + [(REGISTRY, "HKCU", version_key, "UninstEXE"), (REGISTRY, "HKCU", version_key, "UninstFile")]
            )
            assert [record_key(r) for r in log["Records"]] == expected, f"log of run {run}"
            application = next(r for r in log["Records"] if r["Kind"] == APPLICATION)
            assert (application["Reserved"], application["AdminFlag"]) == (0, 1)
            where = next(r for r in log["Records"] if r["Kind"] == REGISTRY and r["ValueName"] == "Where")
            assert (where["IsString"], where["ValueData"]) == (1, dest + "app.exe")
            last = log["Records"][-1]
            assert last["ValueData"] == dest + name
        for copy in ("UILANG1.UDB", "UILANG2.UDB"):
            assert inspect(tools.pkgtool, prefix.linux(dest + copy))["Kind"] == "language file"
        assert not prefix.linux(dest + "UIEXT.DAT").exists()
    finally:
        cleanup(wauto, prefix, package, dest, system, programs, desktop)


def test_without_uninstall_support_or_shortcuts(e2e, tools, wauto, prefix, tmp_path, family):
    dest = win_path(tmp_path / "dest") + "\\"
    package = build(tools, tmp_path, family, uninstall=False, shortcuts=False, dest=dest, minimal_first=True)
    place_program(e2e, wauto, package, family)
    programs = shell_folder(wauto, "Programs")
    desktop = shell_folder(wauto, "Desktop")
    version_key = f"Software\\{package.publisher}\\{package.app}\\2.5"
    system = TARGET.system
    cleanup(wauto, prefix, package, dest, system, programs, desktop)
    try:
        # No page at all: not a question. The first setup type takes no
        # optional group; the destination is made with its missing level.
        assert run_phase(wauto, package) == 0
        installed = sorted(p.relative_to(tmp_path / "dest").as_posix()
                           for p in (tmp_path / "dest").rglob("*") if p.is_file())
        assert installed == ["README.TXT", "app.exe", "data.bin", "docs/deep/notes.txt", "docs/guide.txt",
                             "phase.ini", "scratch.tmp"]
        # No log, no language copies, no uninstall registration, no links;
        # the application values are written all the same.
        assert wauto.reg_read("HKCU", version_key, "InstPath")["data"] == dest
        assert not wauto.reg_read("HKCU", version_key, "UninstEXE")["exists"]
        assert not wauto.reg_values("HKLM", TARGET.machine_key(UNINSTALL_KEY + package.app))["exists"]
        assert not wauto.file_info(programs + package.app)["exists"]
        assert not wauto.file_info(desktop + f"{package.app} docs.lnk")["exists"]
    finally:
        cleanup(wauto, prefix, package, dest, system, programs, desktop)


def test_all_users_installation_writes_below_the_machine(e2e, tools, wauto, prefix, tmp_path, family):
    dest = win_path(tmp_path / "dest") + "\\"
    package = build(tools, tmp_path, family, dest=dest, allusers=True, minimal_first=True)
    place_program(e2e, wauto, package, family)
    # The 9x family has no user profiles: there the package's all-users
    # choice is dropped and everything goes to the one user.
    machine = family == "nt"
    if machine:
        programs = wauto.reg_read("HKLM", SHELL_FOLDERS, "Common Programs")["data"].rstrip("\\") + "\\"
        desktop = wauto.reg_read("HKLM", SHELL_FOLDERS, "Common Desktop")["data"].rstrip("\\") + "\\"
    else:
        programs = shell_folder(wauto, "Programs")
        desktop = shell_folder(wauto, "Desktop")
    on, off, code = ("HKLM", "HKCU", 2) if machine else ("HKCU", "HKLM", 1)
    version_key = f"Software\\{package.publisher}\\{package.app}\\2.5"
    system = TARGET.system
    cleanup(wauto, prefix, package, dest, system, programs, desktop)
    try:
        assert run_phase(wauto, package) == 0
        # The profile-dependent entries and the application's own values
        # go below the one root and nothing below the other.
        for key, name in ((f"Software\\{package.app}\\Settings", "Where"), (version_key, "InstPath"),
                          (version_key, "UninstEXE"), (version_key, "UninstFile")):
            assert wauto.reg_read(on, TARGET.key(on, key), name)["exists"], name
            assert not wauto.reg_read(off, TARGET.key(off, key), name)["exists"], name
        assert wauto.link_read(programs + package.app + "\\Uninstall.lnk")["exists"]
        assert wauto.link_read(desktop + f"{package.app} docs.lnk")["path"] == dest + "docs\\"

        log_name = wauto.reg_read(on, TARGET.key(on, version_key), "UninstFile")["data"][len(dest):]
        log = inspect(tools.pkgtool, tmp_path / "dest" / log_name)
        roots = {(r["KeyPath"], r["ValueName"]): r["RootKey"] for r in log["Records"] if r["Kind"] == REGISTRY}
        assert roots[(f"Software\\{package.app}\\Settings", "Where")] == code
        assert roots[(version_key, "InstPath")] == code
        assert roots[(version_key, "UninstFile")] == code
        # The system's list of programs is the machine's either way.
        assert roots[(UNINSTALL_KEY + package.app, "UninstallString")] == 2
    finally:
        cleanup(wauto, prefix, package, dest, system, programs, desktop)


def hand_archive(normal: list[tuple[str, bytes]]) -> bytes:
    """A packed SETUP.DA_ laid out here byte by byte (not by the builder,
    which refuses such names): group NORMAL holds `normal` as files, SYSTEM
    is empty."""
    def entry(name: str, attributes: int, size: int) -> bytes:
        raw = name.encode("utf-16-le")
        assert len(raw) < 520
        record = bytearray(580)
        record[:len(raw)] = raw
        struct.pack_into("<I", record, 520, attributes)
        struct.pack_into("<I", record, 548, size)
        struct.pack_into("<I", record, 560, size)
        return bytes(record)

    terminator = entry("..", 0, 0)
    body = bytearray()
    normal_offset = 554
    total = 0
    for name, data in normal:
        body += entry(name, ARCHIVE, len(data)) + data
        total += len(data)
    body += terminator
    system_offset = 554 + len(body)
    body += terminator
    groups = bytearray(5 * 88)
    for slot, (name, offset, size) in enumerate((("NORMAL", normal_offset, total), ("SYSTEM", system_offset, 0))):
        raw = name.encode("utf-16-le")
        groups[slot * 88: slot * 88 + len(raw)] = raw
        struct.pack_into("<II", groups, slot * 88 + 80, offset, size)
    after_header = bytes(groups) + bytes(body)
    header = bytearray(114)
    header[80:82] = b"QZ"
    struct.pack_into("<I", header, 82, 403)
    # The archive's checksum: reflected CRC-32 with the register starting
    # at 0 and no final inversion.
    struct.pack_into("<I", header, 106, zlib.crc32(after_header, 0xFFFFFFFF) ^ 0xFFFFFFFF)
    struct.pack_into("<I", header, 110, 114 + len(after_header))
    dat = bytes(header) + after_header
    return struct.pack("<II", 0, len(dat)) + zlib.compress(dat)


def dismiss(wauto: Wauto, shot, name: str) -> list[str]:
    """Reads the one message box of the run, saves its picture and presses
    its OK button; returns its texts."""
    box = wauto.wait_window(caption="Setup V2.41", cls="#32770")
    shot(box, name)
    controls = wauto.children(box)
    texts = [c.text for c in controls if c.visible and c.cls.lower() == "static" and c.text]
    ok = [c for c in controls if c.visible and c.cls.lower() == "button" and c.text == "OK"]
    assert ok, "the box has no OK button"
    wauto.click(box, ok[0].id)
    wauto.wait_gone(box)
    return texts


@pytest.mark.parametrize("bad", ["a*b.txt", "CON.txt", "trail."], ids=["reserved-character", "device-name",
                                                                         "trailing-dot"])
def test_a_name_windows_cannot_hold_stops_the_run(e2e, tools, wauto, prefix, tmp_path, family, shot, bad):
    dest = win_path(tmp_path / "dest") + "\\"
    package = build(tools, tmp_path, family, shortcuts=False, dest=dest, minimal_first=True)
    place_program(e2e, wauto, package, family)
    (package.folder / "SETUP.DA_").write_bytes(
        hand_archive([("first.txt", b"1"), (bad, b"never placed"), ("after.txt", b"2")]))
    line = " ".join([quote_arg(win_path(package.folder / package.exe)), f"family={family}"])
    wauto.start(line, cwd=package.folder)
    assert dismiss(wauto, shot, "broken") == [
        "The setup data file is damaged or incomplete. Please obtain a new copy of the setup package.\n[Type 1]"]
    assert dismiss(wauto, shot, "aborted") == [f"The installation of {package.app} was not completed."]
    # The phase had begun: it was undone (ERROR_INSTALL_FAILURE).
    assert wauto.wait_exit(timeout=60) == 1603
    # The run made the destination and placed first.txt, the log and the
    # language copies before the bad name: all of it was undone.
    assert not (tmp_path / "dest").exists(), sorted(p.name for p in (tmp_path / "dest").rglob("*"))
