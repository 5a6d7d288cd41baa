"""Removals by PNUNS20.EXE on both Windows families. Packages made by the
builder, which puts the uninstaller into the SYSTEM group, are installed by
the real SETUP.EXE; the removal is started with the command the uninstall
entry holds, as the list of installed programs starts it, and the machine
is then looked at: nothing the installation made is left, shared files
keep their users' counts, and files that were there before stay. Also: two
products that share a file, a file in use, damaged logs, an upgrade that
removes the earlier version first, links inside the destination, and the
demo package.

Every expected state is written out here; the machine is read back through
the automation helper. The 9x family is chosen per program name (Wine's
AppDefaults); the uninstaller's own log says which family it ran on."""

from __future__ import annotations

import os
import shutil
import struct
import subprocess
from dataclasses import dataclass
from pathlib import Path, PureWindowsPath

import pytest

from target import TARGET
from wauto import Wauto, WautoError, quote_arg, win_path

CAPTION = "Uninstall"
IDOK, IDYES, IDNO = 1, 6, 7
BS_DEFPUSHBUTTON = 1
UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
SHARED_DLLS = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs"
SESSION_MANAGER = "System\\CurrentControlSet\\Control\\Session Manager"
SHELL_FOLDERS = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"
WINDOWS = "C:\\windows\\"
SETUP_NAME = {"nt": "SETUP.EXE", "9x": "SETUP9X.EXE"}
FAMILY_LINE = {"nt": "Windows NT family; administrator: yes", "9x": "Windows 95/98 family"}

REMOVED = "{app} was removed from your computer."
CONFIRM = "Remove {app} and all of its components?"
LEFT = "These items were left:"
SHARED_QUESTION = ("The shared file\n\n{path}\n\nis no longer used by any program that registered its use. Other "
                   "programs may still need it.\n\nDo you want to remove it?")
RESTART = "Some files are in use. They will be removed when Windows restarts."
BAD_LOG = "The uninstall log\n\n{path}\n\nis damaged or was not written by this setup. Nothing was removed."
NO_LOG = "The uninstall log\n\n{path}\n\ncannot be read. Nothing was removed."

NO_PAGES = {"UseWelcomeDlg": False, "UseUserInfoDlg": False, "UseProfileSelDlg": False, "UseChooseDestDlg": False,
            "UseSetupTypeDlg": False, "UseStartCopyDlg": False, "UseFinishDlg": False, "ShowSplash": False}


@pytest.fixture(params=["nt", "9x"])
def family(request) -> str:
    return request.param


def built(variable: str) -> Path:
    """A program of the build tree that ctest names in the environment."""
    path = Path(os.environ.get(variable, ""))
    if not path.is_file():
        pytest.fail(f"run the scenarios through ctest ({variable} is missing)")
    return path


@pytest.fixture(scope="session")
def uninstaller_exe() -> Path:
    return built("UNINSTALLER_EXE")


# -- the machine --------------------------------------------------------------

class Machine:
    """The prefix as Windows programs see it, and the clean-up of what the
    scenarios' products leave behind."""

    def __init__(self, wauto: Wauto, work: Path, wine_dir: Path):
        self.wauto = wauto
        self.work = work
        self.drive_c = wine_dir / "prefix" / "drive_c"
        self.system = TARGET.system

    def run(self, *args: str) -> int:
        self.wauto.start(" ".join([args[0], *(quote_arg(a) for a in args[1:])]))
        return self.wauto.wait_exit(timeout=60)

    def reg_import(self, body: str) -> None:
        file = self.work / "change.reg"
        file.write_bytes(("Windows Registry Editor Version 5.00\r\n\r\n" + body.replace("\n", "\r\n") + "\r\n")
                         .encode("utf-16"))
        assert self.run("reg.exe", "import", win_path(file)) == 0

    def as_family(self, name: str, family: str) -> None:
        """Wine reports Windows 98 to the program `name` on the 9x family,
        the NT family's own version otherwise."""
        key = f"HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\{name}"
        self.reg_import(f'[{key}]\n"Version"="win98"' if family == "9x" else f"[-{key}]")

    def linux(self, windows: str) -> Path:
        """A Windows path of drive C: or Z: as a Linux path (folder names
        matched without case, as Wine does)."""
        parts = PureWindowsPath(windows).parts
        if parts[0].upper().startswith("Z:"):
            return Path("/", *parts[1:])
        path = self.drive_c
        for part in parts[1:]:
            exact = path / part
            if not exact.exists() and path.is_dir():
                match = [p for p in path.iterdir() if p.name.lower() == part.lower()]
                exact = match[0] if match else exact
            path = exact
        return path

    def exists(self, windows: str) -> bool:
        return self.wauto.file_info(windows)["exists"]

    def shell_folder(self, name: str) -> str:
        return self.wauto.reg_read("HKCU", SHELL_FOLDERS, name)["data"].rstrip("\\") + "\\"

    def values(self, root: str, key: str) -> dict | None:
        """The key's values by name and its subkeys, or None without the key
        (a key as the program under test names it: an HKLM\\Software key of
        the 32-bit program is looked for in its view)."""
        answer = self.wauto.reg_values(root, TARGET.key(root, key))
        if not answer["exists"]:
            return None
        return {"values": {v["name"]: v["data"] for v in answer["values"]}, "keys": sorted(answer["keys"])}

    def shared_count(self, path: str) -> int | None:
        value = self.wauto.reg_read("HKLM", TARGET.machine_key(SHARED_DLLS), path)
        return value["data"] if value["exists"] else None

    def queued_moves(self) -> list[tuple[str, str]]:
        """The restart queue as (from, to) pairs; an empty "to" is a
        deletion. The helper's registry query ends a REG_MULTI_SZ at its
        first empty string, which every deletion holds: the value is read
        from reg.exe's export instead."""
        export = self.work / "session.reg"
        export.unlink(missing_ok=True)
        assert self.run("reg.exe", "export", f"HKLM\\{SESSION_MANAGER}", win_path(export), "/y") == 0
        text = export.read_bytes().decode("utf-16").replace("\\\r\n", "").replace("\r\n", "\n")
        for line in text.split("\n"):
            name, _, data = line.partition("=")
            if name.strip().strip('"') != "PendingFileRenameOperations" or not data.startswith("hex(7):"):
                continue
            raw = bytes(int(b, 16) for b in data[len("hex(7):"):].replace(" ", "").split(",") if b)
            texts = raw.decode("utf-16-le").split("\0")
            # The list ends with an empty text after the last pair's end.
            texts = texts[: len(texts) - len(texts) % 2]
            pairs = list(zip(texts[0::2], texts[1::2]))
            while pairs and pairs[-1] == ("", ""):
                pairs.pop()
            return pairs
        return []

    def queued_deletions(self) -> list[str]:
        return [source for source, target in self.queued_moves() if target == ""]

    def drop_queued(self, part: str) -> None:
        """Takes the restart queue's entries of the scenario's files out."""
        moves = self.queued_moves()
        kept = [move for move in moves if part.lower() not in move[0].lower()]
        if len(kept) == len(moves):
            return
        if kept:
            data = "".join(f"{text}\0" for move in kept for text in move) + "\0"
            text = "hex(7):" + ",".join(f"{b:02x}" for b in data.encode("utf-16-le"))
        else:
            text = "-"
        self.reg_import(f"[HKEY_LOCAL_MACHINE\\{SESSION_MANAGER}]\n\"PendingFileRenameOperations\"={text}")

    def forget(self, product: Product) -> None:
        """Removes whatever a run of the product may have left."""
        keys = [f"HKEY_CURRENT_USER\\Software\\{product.publisher}",
                "HKEY_LOCAL_MACHINE\\" + TARGET.machine_key(f"Software\\{product.publisher}"),
                f"HKEY_CURRENT_USER\\Software\\{product.app}",
                "HKEY_LOCAL_MACHINE\\" + TARGET.machine_key(f"Software\\{product.app}"),
                "HKEY_LOCAL_MACHINE\\" + TARGET.machine_key(UNINSTALL_KEY + product.app)]
        lines = [f"[-{key}]" for key in keys]
        lines += [f"[HKEY_LOCAL_MACHINE\\{TARGET.machine_key(SHARED_DLLS)}]"]
        lines += [f"{reg_text(self.system + name)}=-" for name in product.system_files + ["PNUNS20.EXE"]]
        self.reg_import("\n".join(lines))
        for name in product.system_files + ["PNUNS20.EXE"]:
            for path in (self.linux(self.system + name), self.linux(self.system + name + ".trace")):
                path.unlink(missing_ok=True)
        for folder in (self.shell_folder("Programs") + product.app, product.destination):
            path = self.linux(folder)
            if path.is_symlink():
                path.unlink()
            elif path.exists():
                for item in path.rglob("*"):
                    if not item.is_symlink():
                        item.chmod(0o700 if item.is_dir() else 0o600)
                shutil.rmtree(path)
        for name in (f"{product.app}.lnk", f"{product.app}.pif", f"{product.app} docs.lnk", f"{product.app} docs.pif"):
            self.linux(self.shell_folder("Desktop") + name).unlink(missing_ok=True)
        if product.windows_ini:
            self.linux(WINDOWS + product.windows_ini).unlink(missing_ok=True)
        self.drop_queued(product.tag)


def reg_text(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def toml(value) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


# -- products -----------------------------------------------------------------

@dataclass
class Product:
    app: str
    publisher: str
    tag: str              # in every name the product puts on the machine
    destination: str      # Windows form, with its backslash
    folder: Path          # the package
    system_files: list[str]
    windows_ini: str = ""


def build(tools, uninstaller_exe: Path, work: Path, app: str, tag: str, options: dict,
          files: dict[str, bytes], extra: str = "", system_files: list[str] | None = None,
          languages: tuple[str, ...] = ("english", "german")) -> Product:
    """A package of `files` ("normal/..." and "system/..." paths), with the
    uninstaller, installing into work/"installed <tag>" without pages."""
    source = work / f"source {tag}"
    for name, data in files.items():
        path = source / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    destination = win_path(work / f"installed {tag}") + "\\"
    publisher = f"{app} Publisher"
    all_options = {"AppName": app, "Publisher": publisher, "AppVersion": "1.0", "ProgramGroup": app,
                   "DefaultDestPath": destination, "IgnoreLastInstPath": True, "CreateUninstall": True,
                   "UseProgManDlg": False, **NO_PAGES, **options}
    groups = sorted({name.split("/")[0] for name in files})
    lines = ["[options]"] + [f"{key} = {toml(value)}" for key, value in all_options.items()]
    lines += ["", "[payload]"] + [f'{group.upper()} = "{group}"' for group in groups]
    lines += ["", "[uninstaller]", f"program = {toml(uninstaller_exe.as_posix())}", extra, "",
              "[languages]", "sources = [" + ", ".join(toml((tools.languages / f"{name}.toml").as_posix())
                                                       for name in languages) + "]"]
    manifest = source / "setup.toml"
    manifest.write_text("\n".join(lines) + "\n", encoding="utf-8")
    folder = work / f"package {tag}"
    result = subprocess.run([str(tools.pkgtool), "build", str(manifest), str(folder), *TARGET.build_args],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    system = system_files if system_files is not None else [n.split("/", 1)[1] for n in files if n.startswith("system/")]
    return Product(app, publisher, tag, all_options["DefaultDestPath"], folder, system)


def install(e2e, machine: Machine, product: Product, family: str) -> None:
    name = SETUP_NAME[family]
    if name != "SETUP.EXE":
        shutil.copy2(product.folder / "SETUP.EXE", product.folder / name)
    machine.as_family(name, family)
    machine.as_family("PNUNS20.EXE", family)
    machine.wauto.start(quote_arg(win_path(product.folder / name)) + " /VERYSILENT /SUPPRESSMSGBOXES",
                        cwd=product.folder)
    assert machine.wauto.wait_exit(timeout=120) == 0


def uninstall_string(machine: Machine, product: Product) -> str:
    value = machine.wauto.reg_read("HKLM", TARGET.machine_key(UNINSTALL_KEY + product.app), "UninstallString")
    assert value["exists"], product.app
    return value["data"]


def log_path(machine: Machine, product: Product) -> str:
    return machine.wauto.reg_read("HKCU", f"Software\\{product.publisher}\\{product.app}\\1.0", "UninstFile")["data"]


@dataclass
class Box:
    texts: list[str]
    buttons: dict[str, int]
    default: int | None  # the button Enter presses


def answer_box(wauto: Wauto, shot, name: str, button: int, caption: str = CAPTION) -> Box:
    window = wauto.wait_window(caption=caption, cls="#32770", timeout=60)
    shot(window, name)
    controls = [c for c in wauto.children(window) if c.visible]
    buttons = [c for c in controls if c.cls.lower() == "button"]
    default = next((c.id for c in buttons if c.style & 0xF == BS_DEFPUSHBUTTON), None)
    box = Box([c.text for c in controls if c.cls.lower() == "static" and c.text], {c.text: c.id for c in buttons},
              default)
    assert button in box.buttons.values(), f"{name}: no button {button} in {box.buttons}"
    wauto.click(window, button)
    wauto.wait_gone(window)
    return box


def run_quietly(machine: Machine, command: str, log: Path, switches: str = "/VERYSILENT /SUPPRESSMSGBOXES") -> int:
    """Runs the uninstaller unattended with a log of the removal; returns
    its exit code."""
    machine.wauto.start(f"{command} {switches} /LOG={quote_arg(win_path(log))}")
    return machine.wauto.wait_exit(timeout=120)


def log_lines(log: Path) -> list[str]:
    """The removal log's lines without their time stamps."""
    return [line[24:] for line in log.read_text(encoding="utf-8").splitlines()]


@pytest.fixture
def machine(e2e, wauto, tmp_path) -> Machine:
    m = Machine(wauto, tmp_path, e2e.wine_dir)
    yield m
    m.as_family("PNUNS20.EXE", "nt")


# -- a whole removal ------------------------------------------------------------

def probe_argument(tools: str, destination: str) -> str:
    # ran.txt and go.txt are in tools\, outside the installation.
    return f"{tools}\\ran.txt|{destination}app.exe|{tools}\\go.txt"


def complete_product(tools, uninstaller_exe, work: Path, family: str, probe_folder: str) -> Product:
    """A product with something of every kind the log records. The
    program its removal runs first (run_probe, installed with the product:
    a removal runs nothing from elsewhere) writes down its argument and
    whether app.exe was still there, and ends once go.txt exists; both files
    are in `probe_folder` (short: the program's parameters hold 255
    characters)."""
    tag = f"rm{family}"
    app = f"Removal Test {family}"
    files = {
        "normal/app.exe": b"MZ app\r\n",
        "normal/cleanup.exe": built("RUN_PROBE_EXE").read_bytes(),
        "normal/README.TXT": b"Read me.\r\n",
        "normal/data.bin": bytes(range(256)) * 100,
        "normal/docs/guide.txt": b"The guide.\r\n",
        "normal/docs/deep/notes.txt": b"Notes.\r\n",
        f"system/{tag}new.dat": b"a shared file only this product uses\r\n",
        f"system/{tag}old.dat": b"the package's copy of a shared file another product uses\r\n",
    }
    options = {"UseProgManDlg": True, "UninstallRunEnabled": True, "UninstallRunProgram": "%SEL_DESTPATH%cleanup.exe",
               "UninstallRunParams": probe_argument(probe_folder, win_path(work / f"installed {tag}") + "\\")}
    settings_key = toml(f"Software\\{app}\\Settings")
    count_key = toml(f"Software\\{app}")
    extra = f"""
[[file]]
path = "data.bin"
attributes = ["archive", "readonly"]

[[registry]]
root = "PROFILE"
key = {settings_key}
name = "Where"
type = "string"
data = "%SEL_DESTPATH%app.exe"
remove_on_uninstall = true

[[registry]]
root = "HKLM"
key = {count_key}
name = "Count"
type = "dword"
data = 42
remove_on_uninstall = false

[[ini]]
location = "destination"
file = "app.ini"
section = "Paths"
key = "Home"
value = "%SEL_DESTPATH%"
remove_on_uninstall = true

[[ini]]
location = "windows"
file = "{tag}.ini"
section = "Removal"
key = "Home"
value = "%SEL_DESTPATH%"
remove_on_uninstall = true

[[shortcut]]
location = "group"
name = "App"
target = "app.exe"

[[shortcut]]
location = "group"
name = "Docs\\\\Guide"
target = "docs\\\\guide.txt"

[[shortcut]]
location = "desktop"
name = "{app} docs"
target = "docs"
"""
    product = build(tools, uninstaller_exe, work, app, tag, options, files, extra)
    product.windows_ini = f"{tag}.ini"
    return product


def test_the_uninstall_entry_removes_the_installation(e2e, tools, uninstaller_exe, wauto, machine, tmp_path, shot,
                                                      family):
    probe_folder = f"C:\\rm{family}probe"
    probe = machine.linux(probe_folder)
    probe.mkdir(exist_ok=True)
    product = complete_product(tools, uninstaller_exe, tmp_path, family, probe_folder)
    tag, app = product.tag, product.app
    system = machine.system
    programs = machine.shell_folder("Programs")
    desktop = machine.shell_folder("Desktop")
    machine.forget(product)
    try:
        # Before: another product's copy of a shared file, counted once,
        # and a profile file of the Windows folder with a section of its own.
        old_copy = b"another product's copy\r\n"
        machine.linux(system + f"{tag}old.dat").write_bytes(old_copy)
        machine.reg_import(f"[HKEY_LOCAL_MACHINE\\{TARGET.machine_key(SHARED_DLLS)}]\n"
                           f"{reg_text(system + tag + 'old.dat')}=dword:00000001")
        machine.linux(WINDOWS + product.windows_ini).write_bytes(b"[Other]\r\nkeep=1\r\n")

        install(e2e, machine, product, family)
        dest = product.destination
        assert machine.exists(dest + "docs\\deep\\notes.txt")
        assert machine.shared_count(system + "PNUNS20.EXE") == 1
        assert machine.shared_count(system + f"{tag}old.dat") == 2
        command = uninstall_string(machine, product)
        log_name = log_path(machine, product)[len(dest):]
        assert command == f'{system}PNUNS20.EXE "{dest}{log_name}"'

        # As the list of installed programs does: the command as it is.
        wauto.start(command)
        confirm = answer_box(wauto, shot, "confirm", IDYES)
        assert confirm.texts == [CONFIRM.format(app=app)]
        assert sorted(confirm.buttons.values()) == [IDYES, IDNO]
        # While the package's program runs, the progress window shows it,
        # and nothing is removed yet.
        progress = wauto.wait_window(caption=f"Uninstall {app}", cls="#32770", timeout=60)
        texts = [c.text for c in wauto.children(progress) if c.visible and c.cls.lower() == "static"]
        assert texts == [f"Removing {app} from your computer...", dest + "cleanup.exe"]
        shot(progress, "progress")
        (probe / "go.txt").write_bytes(b"")
        # The shared file no other product counts: asked, No the default.
        question = answer_box(wauto, shot, "shared-question", IDYES)
        assert question.texts == [SHARED_QUESTION.format(path=system + f"{tag}new.dat")]
        assert question.default == IDNO
        done = answer_box(wauto, shot, "removed", IDOK)
        assert done.texts == [REMOVED.format(app=app) + "\n\n" + LEFT + "\n" + system + f"{tag}old.dat"
                              " (shared file, still used by other programs)"]
        assert wauto.wait_exit(timeout=60) == 0

        # The program the package runs before the removal ran first, with
        # its parameters.
        ran = (probe / "ran.txt").read_text(encoding="utf-8").splitlines()
        assert ran == [probe_argument(probe_folder, product.destination), "present"]
        # Files, folders, links.
        assert not machine.exists(dest.rstrip("\\"))
        assert not machine.exists(programs + app)
        assert not machine.exists(desktop + f"{app} docs.lnk")
        assert not machine.exists(system + f"{tag}new.dat")
        # The other product's copy, which the installation found newer and
        # kept, is still there.
        assert machine.linux(system + f"{tag}old.dat").read_bytes() == old_copy
        # The uninstaller stays for the other installations of this
        # runtime; no installation counts it any more.
        assert machine.exists(system + "PNUNS20.EXE")
        assert machine.shared_count(system + "PNUNS20.EXE") is None
        assert machine.shared_count(system + f"{tag}new.dat") is None
        assert machine.shared_count(system + f"{tag}old.dat") == 1
        # Registry: the product's keys are gone but for the two values the
        # setup keeps for a later installation, and a value the package
        # asked to keep.
        assert machine.values("HKCU", f"Software\\{app}") is None
        assert machine.values("HKCU", f"Software\\{product.publisher}\\{app}") == {
            "values": {"Last InstPath": dest, "Last Installed Version": "1.0"}, "keys": []}
        assert machine.values("HKLM", UNINSTALL_KEY + app) is None
        assert machine.values("HKLM", f"Software\\{app}") == {"values": {"Count": 42}, "keys": []}
        # The profile file of the Windows folder has its own section only.
        ini = WINDOWS + product.windows_ini
        assert wauto.ini_read(ini, "Removal", "Home") == {"exists": False}
        assert wauto.ini_read(ini, "Other", "keep") == {"exists": True, "value": "1"}
    finally:
        machine.forget(product)
        machine.linux(system + f"{tag}old.dat").unlink(missing_ok=True)
        shutil.rmtree(probe, ignore_errors=True)


# -- two products, one shared file ---------------------------------------------------------

# The removal of the file's last product: its switches, the answer to the
# question (None: nobody is asked), whether the file stays, and the trace
# of the library's registration exports (R at each installation, U when
# it is unregistered before it goes).
SHARE_CASES = {
    "asked-yes": ("-YES", IDYES, False, "RRU"),
    "asked-no": ("-YES", IDNO, True, "RR"),
    "quiet": ("/VERYSILENT /SUPPRESSMSGBOXES", None, True, "RR"),
}


@pytest.mark.parametrize("family, case", [("nt", "asked-yes"), ("nt", "asked-no"), ("nt", "quiet"),
                                          ("9x", "asked-yes"), ("9x", "quiet")])
def test_two_products_share_a_file(e2e, tools, uninstaller_exe, wauto, machine, tmp_path, shot, family, case):
    switches, answer, stays, trace = SHARE_CASES[case]
    tag = f"sh{family}"
    # A library whose registration exports leave a trace beside it.
    library = built("SERVER_TRACE_DLL")
    shared = f"{tag}common.dll"
    products = [build(tools, uninstaller_exe, tmp_path, f"Share {name} {family}", f"{tag}{name}", {},
                      {"normal/app.exe": b"MZ " + name.encode() + b"\r\n",
                       f"system/{shared}": library.read_bytes()}, system_files=[shared])
                for name in ("A", "B")]
    system = machine.system
    dll = system + shared
    for product in products:
        machine.forget(product)
    try:
        for product in products:
            install(e2e, machine, product, family)
        assert machine.shared_count(dll) == 2
        # Each installation registered the library.
        assert machine.linux(dll + ".trace").read_bytes() == b"RR"

        # The first removal keeps it for the other product, without a question.
        log = tmp_path / "first.txt"
        assert run_quietly(machine, uninstall_string(machine, products[0]), log, "-YES /SILENT") == 0
        assert FAMILY_LINE[family] in log_lines(log)
        assert machine.exists(dll)
        assert machine.shared_count(dll) == 1
        assert machine.linux(dll + ".trace").read_bytes() == b"RR"

        # The second: the file's last user goes.
        command = uninstall_string(machine, products[1])
        if answer is None:
            log = tmp_path / "second.txt"
            assert run_quietly(machine, command, log, switches) == 0
            assert (f"shared file {dll}: no program counts it; kept without a question (the safe answer)"
                    in log_lines(log))
        else:
            wauto.start(f"{command} {switches}")
            progress = wauto.wait_window(caption=f"Uninstall {products[1].app}", cls="#32770", timeout=60)
            # The progress window stays while the question waits.
            wauto.wait_window(caption=CAPTION, cls="#32770", timeout=60)
            shot(progress, f"progress-{case}")
            box = answer_box(wauto, shot, f"shared-{case}", answer)
            assert box.texts == [SHARED_QUESTION.format(path=dll)]
            final = answer_box(wauto, shot, f"final-{case}", IDOK)
            expected = REMOVED.format(app=products[1].app)
            if stays:
                expected += f"\n\n{LEFT}\n{dll} (shared file, kept)"
            assert final.texts == [expected]
            assert wauto.wait_exit(timeout=60) == 0
        assert machine.exists(dll) == stays
        assert machine.shared_count(dll) is None
        assert machine.linux(dll + ".trace").read_bytes() == trace.encode()
    finally:
        for product in products:
            machine.forget(product)


# -- a file in use --------------------------------------------------------------------------

@pytest.mark.parametrize("quiet", [True, False], ids=["quiet", "asked"])
def test_a_file_in_use_is_removed_at_the_restart(e2e, tools, uninstaller_exe, wauto, machine, tmp_path, shot, family,
                                                 quiet):
    tag = f"use{family}{'q' if quiet else 'a'}"
    # The program in use is a copy of SETUP.EXE: started in a folder
    # without a package, it waits on its "no options" box.
    product = build(tools, uninstaller_exe, tmp_path, f"In Use {tag}", tag, {},
                    {"normal/running.exe": e2e.setup_exe.read_bytes(), "normal/other.txt": b"other\r\n"})
    machine.forget(product)
    holder = Wauto(str(e2e.wine_run), str(e2e.wauto_exe), str(e2e.wine_dir), tmp_path / "holder.log")
    try:
        install(e2e, machine, product, family)
        dest = product.destination
        running = dest + "running.exe"
        holder.start(quote_arg(running), cwd=machine.linux(dest))
        holder.wait_window(caption="Setup V2.41", cls="#32770")
        command = uninstall_string(machine, product)
        uninstall_log = log_path(machine, product)
        log = tmp_path / "removal.txt"
        if quiet:
            assert run_quietly(machine, command, log) == 3010
        else:
            wauto.start(f"{command} -YES /LOG={quote_arg(win_path(log))}")
            box = answer_box(wauto, shot, "restart", IDOK)
            assert box.texts == [REMOVED.format(app=product.app) + f"\n\n{LEFT}\n"
                                 f"{running} (in use; removed when Windows restarts)\n"
                                 f"{dest.rstrip(chr(92))} (in use; removed when Windows restarts)\n\n{RESTART}"]
            assert wauto.wait_exit(timeout=60) == 3010
        lines = log_lines(log)
        assert FAMILY_LINE[family] in lines
        assert f"{running}: left, in use; removed when Windows restarts" in lines
        assert lines[-1] == "exit code 3010"
        # Everything else is gone now; the program and the destination,
        # which holds nothing else, go at the restart, in that order.
        assert machine.exists(running)
        assert not machine.exists(dest + "other.txt")
        assert not machine.exists(uninstall_log)
        queued = [q.lower() for q in machine.queued_deletions() if tag in q.lower()]
        assert queued == ["\\??\\" + running.lower(), "\\??\\" + dest.rstrip("\\").lower()]
        assert machine.values("HKLM", UNINSTALL_KEY + product.app) is None
    finally:
        holder.close()
        machine.forget(product)


# -- damaged logs -------------------------------------------------------------------------------

def records(log: bytes) -> list[tuple[int, int, int]]:
    """(offset, kind, payload size) of every record after the header."""
    out, at = [], 116
    while at + 8 <= len(log):
        kind, size = log[at], struct.unpack_from("<I", log, at + 4)[0]
        out.append((at, kind, size))
        at += 8 + size
    return out


def truncated_header(log: bytes) -> bytes:
    return log[:100]


def truncated_record(log: bytes) -> bytes:
    return log[:-300]


def unknown_kind(log: bytes) -> bytes:
    data = bytearray(log)
    data[116] = 6
    return bytes(data)


def wrong_payload_size(log: bytes) -> bytes:
    data = bytearray(log)
    struct.pack_into("<I", data, 120, struct.unpack_from("<I", data, 120)[0] + 2)
    return bytes(data)


def bad_signature(log: bytes) -> bytes:
    return log[:80] + b"QX" + log[82:]


def bad_version(log: bytes) -> bytes:
    return log[:84] + struct.pack("<I", 511) + log[88:]


def foreign_flags(log: bytes) -> bytes:
    return log[:88] + struct.pack("<I", 5) + log[92:]


def without_application(log: bytes) -> bytes:
    at = next(offset for offset, kind, _ in records(log) if kind == 2)
    return log[:at]


def appended(kind: int, *fields: str):
    """The log with one more record, as someone who can write the log's
    folder would add it: `fields` fill 260-character path fields."""
    def change(log: bytes) -> bytes:
        payload = b"".join(field.encode("utf-16-le").ljust(520, b"\0") for field in fields)
        return log + struct.pack("<B3xI", kind, len(payload)) + payload
    return change


# A file no installation put there, which an edited log names.
PLANTED_VICTIM = "C:\\planted-victim.txt"
OUTSIDE = "a record of the log leads outside the installation"

DAMAGES = {
    "truncated-header": (truncated_header, "the uninstall log is damaged"),
    "truncated-record": (truncated_record, "the uninstall log is damaged"),
    "unknown-kind": (unknown_kind, "the uninstall log is damaged"),
    "wrong-payload-size": (wrong_payload_size, "the uninstall log is damaged"),
    "bad-signature": (bad_signature, "the uninstall log is damaged"),
    "bad-version": (bad_version, "the uninstall log is damaged"),
    "foreign-flags": (foreign_flags, "the uninstall log is not one of this setup"),
    "no-application-record": (without_application, "the uninstall log is not one of this setup"),
    # Edited: a file, a shared file or a program outside the installation.
    "file-outside": (appended(3, PLANTED_VICTIM), OUTSIDE),
    "shared-file-outside": (appended(4, PLANTED_VICTIM), OUTSIDE),
    "program-outside": (appended(9, "C:\\windows\\system32\\cmd.exe", "/c del " + PLANTED_VICTIM), OUTSIDE),
}


def test_a_damaged_log_is_refused_before_anything_is_removed(e2e, tools, uninstaller_exe, wauto, machine, tmp_path,
                                                             shot, family):
    tag = f"dmg{family}"
    product = build(tools, uninstaller_exe, tmp_path, f"Damage {family}", tag, {},
                    {"normal/app.exe": b"MZ app\r\n", "normal/sub/data.txt": b"data\r\n"})
    machine.forget(product)
    try:
        install(e2e, machine, product, family)
        dest = product.destination
        real_log = machine.linux(log_path(machine, product))
        original = real_log.read_bytes()
        kinds = [kind for _, kind, _ in records(original)]
        assert kinds.count(2) == 1 and kinds[0] == 3, kinds
        damaged = tmp_path / "damaged logs"
        damaged.mkdir()

        victim = machine.linux(PLANTED_VICTIM)
        victim.write_bytes(b"not the installation's\r\n")

        def intact() -> None:
            assert victim.read_bytes() == b"not the installation's\r\n"
            assert machine.exists(dest + "app.exe") and machine.exists(dest + "sub\\data.txt")
            assert machine.values("HKLM", UNINSTALL_KEY + product.app) is not None
            assert real_log.read_bytes() == original

        uninstaller = machine.system + "PNUNS20.EXE"
        for name, (damage, why) in DAMAGES.items():
            copy = damaged / f"{name}.dat"
            copy.write_bytes(damage(original))
            log = tmp_path / f"{name}.txt"
            assert run_quietly(machine, f"{uninstaller} {quote_arg(win_path(copy))}", log) == -1, name
            lines = log_lines(log)
            assert f"refused: {why}" in lines, (name, lines)
            assert lines[-1] == "exit code -1", name
            intact()

        # Asked in person, the refusal is a box, in the installation's
        # language or the built-in English when there is no copy beside it.
        copy = damaged / "unknown-kind.dat"
        wauto.start(f"{uninstaller} {quote_arg(win_path(copy))}")
        box = answer_box(wauto, shot, "bad-log", IDOK)
        assert box.texts == [BAD_LOG.format(path=win_path(copy))]
        assert wauto.wait_exit(timeout=60) == -1
        missing = damaged / "missing.dat"
        wauto.start(f"{uninstaller} {quote_arg(win_path(missing))}")
        box = answer_box(wauto, shot, "no-log", IDOK)
        assert box.texts == [NO_LOG.format(path=win_path(missing))]
        assert wauto.wait_exit(timeout=60) == -1
        intact()

        # The real log still removes the installation.
        log = tmp_path / "real.txt"
        assert run_quietly(machine, uninstall_string(machine, product), log) == 0
        assert not machine.exists(dest.rstrip("\\"))
    finally:
        machine.linux(PLANTED_VICTIM).unlink(missing_ok=True)
        machine.forget(product)


# -- an upgrade -----------------------------------------------------------------------------------

def test_an_upgrade_removes_the_earlier_version_first(e2e, tools, uninstaller_exe, wauto, machine, tmp_path, shot,
                                                      family):
    tag = f"up{family}"
    app = f"Upgrade {family}"
    destination = tmp_path / f"installed {tag}"
    common = {"DefaultDestPath": win_path(destination) + "\\"}
    old = build(tools, uninstaller_exe, tmp_path / "v1", app, tag, common,
                {"normal/app.exe": b"MZ version 1\r\n", "normal/old-only.txt": b"only in 1.0\r\n",
                 f"system/{tag}v1.dat": b"a shared file of version 1 only\r\n"}, languages=("english",))
    new_options = {**common, "AppVersion": "2.0", "IgnoreLastInstPath": False, "PreviousVersionMode": 0}
    new_files = {"normal/app.exe": b"MZ version 2\r\n", "normal/new-only.txt": b"only in 2.0\r\n"}
    # English alone: the interactive run goes straight to the question.
    new = build(tools, uninstaller_exe, tmp_path / "v2", app, tag, new_options, new_files, languages=("english",))
    # The same, asking for a company name, which an unattended run must give.
    needs_company = build(tools, uninstaller_exe, tmp_path / "v2 company", app, tag,
                          {**new_options, "UseUserInfoDlg": True, "AskCompany": True, "CompanyRequired": True},
                          new_files)
    machine.forget(old)
    try:
        install(e2e, machine, old, family)
        dest = old.destination
        old_log = log_path(machine, old)
        old_log_bytes = machine.linux(old_log).read_bytes()
        system = machine.system
        assert machine.shared_count(system + f"{tag}v1.dat") == 1

        # Refused for the missing /COMPANY before the earlier version is
        # touched: a refused run changes nothing.
        name = SETUP_NAME[family]
        if name != "SETUP.EXE":
            shutil.copy2(needs_company.folder / "SETUP.EXE", needs_company.folder / name)
        refused_log = tmp_path / "refused.txt"
        wauto.start(f"{quote_arg(win_path(needs_company.folder / name))} /VERYSILENT /SUPPRESSMSGBOXES "
                    f"/LOG={quote_arg(win_path(refused_log))}", cwd=needs_company.folder)
        assert wauto.wait_exit(timeout=60) == -1
        assert 'refused: The package needs a company name: /COMPANY="...".' in log_lines(refused_log)
        assert machine.linux(old_log).read_bytes() == old_log_bytes
        assert machine.exists(dest + "old-only.txt")
        assert machine.values("HKLM", UNINSTALL_KEY + app)["values"]["DisplayVersion"] == "1.0"

        if name != "SETUP.EXE":
            shutil.copy2(new.folder / "SETUP.EXE", new.folder / name)
        wauto.start(quote_arg(win_path(new.folder / name)), cwd=new.folder)
        window = wauto.wait_window(caption="Setup V2.41", cls="#32770", timeout=60)
        shot(window, "previous-version")
        texts = [c.text for c in wauto.children(window) if c.visible and c.cls.lower() == "static" and c.text]
        assert texts == ["A previous version of this program is installed. Do you want to remove it before you "
                         "continue?"]
        wauto.click(window, IDYES)
        # The earlier uninstaller runs with -YES -UPDATE: no question, not
        # even for the shared file it keeps, and no final box; the setup
        # waits for it and ends by itself.
        assert wauto.wait_exit(timeout=120) == 0

        # Version 1 is gone: its log (version 2's may have taken its name,
        # when both runs started within one second), its own file, its
        # registration; its shared file stays, uncounted, as an unattended
        # removal keeps it.
        logs = sorted(p.name for p in machine.linux(dest).glob("Uninstall*.DAT"))
        new_log = machine.wauto.reg_read("HKCU", f"Software\\{new.publisher}\\{app}\\2.0", "UninstFile")["data"]
        assert [dest + name for name in logs] == [new_log]
        assert machine.linux(new_log).read_bytes() != old_log_bytes
        assert not machine.exists(dest + "old-only.txt")
        assert machine.values("HKCU", f"Software\\{old.publisher}\\{app}\\1.0") is None
        assert machine.exists(system + f"{tag}v1.dat")
        assert machine.shared_count(system + f"{tag}v1.dat") is None
        # Version 2 is complete.
        assert machine.linux(dest + "app.exe").read_bytes() == b"MZ version 2\r\n"
        assert machine.exists(dest + "new-only.txt")
        assert uninstall_string(machine, new) == f'{system}PNUNS20.EXE "{new_log}"'
        assert machine.values("HKLM", UNINSTALL_KEY + app)["values"]["DisplayVersion"] == "2.0"
        for copy in ("UILANG1.UDB", "UILANG2.UDB"):
            assert machine.exists(dest + copy)
        assert machine.shared_count(system + "PNUNS20.EXE") == 1
    finally:
        machine.forget(old)
        machine.linux(machine.system + f"{tag}v1.dat").unlink(missing_ok=True)


# -- a removal that dies on the way ---------------------------------------------------------------

@pytest.mark.parametrize("point", ["at-a-file", "after-the-log", "an-installation-killed"])
def test_a_removal_killed_on_the_way_is_finished_from_the_entry(e2e, tools, uninstaller_exe, wauto, machine, tmp_path,
                                                                family, point):
    """The uninstall entry goes last of all: a removal killed at a file, or
    one that died just after deleting its log (its companions and folders
    still there), is finished by starting the entry again. An entry whose
    log is still under its temporary name belongs to an installation that
    was killed before its end, which the next start of its setup undoes:
    the uninstaller refuses it and removes nothing."""
    tag = f"kill{family}"
    files = {f"normal/d{i}/sub/f{i}.txt": b"x\r\n" for i in range(8)}
    product = build(tools, uninstaller_exe, tmp_path, f"Killed Removal {family}", tag, {},
                    {"normal/app.exe": b"MZ app\r\n", **files})
    machine.forget(product)
    try:
        install(e2e, machine, product, family)
        dest = product.destination
        command = uninstall_string(machine, product)
        if point == "at-a-file":
            log = tmp_path / "killed.txt"
            wauto.start(f"{command} /VERYSILENT /SUPPRESSMSGBOXES /LOG={quote_arg(win_path(log))}")
            assert wauto.stop_at(log, f"file {dest}app.exe: removed")["found"]
        elif point == "after-the-log":
            # As a removal that died right after its log went: the files
            # and the log gone, the language copies and the folders left.
            for name in ["app.exe", *(n[len("normal/"):].replace("/", "\\") for n in files)]:
                machine.linux(dest + name).unlink()
            machine.linux(log_path(machine, product)).unlink()
            assert machine.exists(dest + "UILANG1.UDB")
        else:
            written = machine.linux(log_path(machine, product))
            written.rename(written.with_suffix(".TMP"))
            log = tmp_path / "refused.txt"
            assert run_quietly(machine, command, log) == -1
            assert "refused: the uninstall log cannot be read" in log_lines(log)
            assert machine.exists(dest + "app.exe")
            assert uninstall_string(machine, product) == command
            return
        assert uninstall_string(machine, product) == command
        log = tmp_path / "finished.txt"
        assert run_quietly(machine, command, log) == 0, log.read_text(encoding="utf-8")
        assert not machine.exists(dest.rstrip("\\"))
        assert machine.values("HKLM", UNINSTALL_KEY + product.app) is None
    finally:
        machine.forget(product)


# -- links inside the destination -----------------------------------------------------------------

def test_links_inside_the_destination_are_not_followed(e2e, tools, uninstaller_exe, wauto, machine, tmp_path, family):
    tag = f"lnk{family}"
    product = build(tools, uninstaller_exe, tmp_path, f"Links {family}", tag, {},
                    {"normal/app.exe": b"MZ app\r\n", "normal/docs/guide.txt": b"guide\r\n",
                     "normal/docs/more.txt": b"more\r\n", "normal/data.txt": b"data\r\n"})
    # What a user who can write into the destination points the links at.
    outside = tmp_path / "outside"
    outside.mkdir()
    for name in ("guide.txt", "more.txt", "data.txt"):
        (outside / name).write_bytes(b"not the installation's\r\n")
    machine.forget(product)
    try:
        install(e2e, machine, product, family)
        dest = product.destination
        docs = machine.linux(dest + "docs")
        shutil.rmtree(docs)
        docs.symlink_to(outside, target_is_directory=True)
        data = machine.linux(dest + "data.txt")
        data.unlink()
        data.symlink_to(outside / "data.txt")
        log = tmp_path / "removal.txt"
        assert run_quietly(machine, uninstall_string(machine, product), log) == 0
        lines = log_lines(log)
        link = "it is, or is reached through, a link (reparse point); not followed"
        for path in (dest + "docs\\guide.txt", dest + "docs\\more.txt", dest + "data.txt", dest + "docs"):
            assert f"{path}: left, {link}" in lines, path
        for name in ("guide.txt", "more.txt", "data.txt"):
            assert (outside / name).read_bytes() == b"not the installation's\r\n", name
        assert docs.is_symlink() and data.is_symlink()
        assert not machine.exists(dest + "app.exe")
        assert machine.values("HKLM", UNINSTALL_KEY + product.app) is None
    finally:
        machine.forget(product)


# -- the installation's language --------------------------------------------------------------

def test_the_texts_are_the_installations_language(e2e, tools, uninstaller_exe, wauto, machine, tmp_path, shot, family):
    """A package that installs in German leaves German language copies:
    the removal speaks German whatever the user's language is."""
    app = f"Sprache {family}"
    product = build(tools, uninstaller_exe, tmp_path, app, f"de{family}", {"LanguageFile": "!lng0407.udb"},
                    {"normal/app.exe": b"MZ app\r\n"})
    machine.forget(product)
    try:
        install(e2e, machine, product, family)
        wauto.start(uninstall_string(machine, product))
        confirm = answer_box(wauto, shot, "confirm-de", IDYES, caption="Deinstallation")
        assert confirm.texts == [f"Möchten Sie {app} und alle zugehörigen Komponenten entfernen?"]
        done = answer_box(wauto, shot, "removed-de", IDOK, caption="Deinstallation")
        assert done.texts == [f"{app} wurde von Ihrem Computer entfernt."]
        assert wauto.wait_exit(timeout=60) == 0
        assert not machine.exists(product.destination.rstrip("\\"))
    finally:
        machine.forget(product)


# -- the demo -------------------------------------------------------------------------------------

def test_the_demo_is_removed_by_its_uninstall_entry(e2e, tools, uninstaller_exe, wauto, machine, tmp_path, shot,
                                                    family):
    root = Path(__file__).resolve().parents[2]
    folder = tmp_path / "demo package"
    demo_exe = built("DEMO_APP_EXE")
    result = subprocess.run([str(tools.pkgtool), "build", str(root / "examples" / "demo" / "setup.toml"), str(folder),
                             "-D", f"DEMO_EXE={demo_exe}", "--setup-exe", str(e2e.setup_exe),
                             "--uninstaller", str(uninstaller_exe), *TARGET.build_args],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    app, publisher = "Velmar Demo", "Velmar Software"
    # The demo's own destination, below a folder of its publisher that the
    # installation makes as well.
    velmar = TARGET.program_files + "Velmar"
    product = Product(app, publisher, "velmar", velmar + "\\Demo\\", folder, [])
    programs = machine.shell_folder("Programs")
    desktop = machine.shell_folder("Desktop")
    machine.forget(product)
    try:
        assert not machine.exists(velmar)
        name = SETUP_NAME[family]
        if name != "SETUP.EXE":
            shutil.copy2(folder / "SETUP.EXE", folder / name)
        machine.as_family(name, family)
        machine.as_family("PNUNS20.EXE", family)
        wauto.start(f"{quote_arg(win_path(folder / name))} /VERYSILENT /SUPPRESSMSGBOXES /TYPE=2 /USERNAME=Tester",
                    cwd=folder)
        assert wauto.wait_exit(timeout=120) == 0
        dest = product.destination
        assert machine.exists(dest + "DemoApp.exe")
        assert machine.exists(programs + app + "\\Uninstall.lnk")
        assert machine.exists(desktop + f"{app}.lnk")
        assert machine.values("HKLM", f"Software\\{publisher}\\{app}\\1.0")["values"] == {"Name": "Tester",
                                                                                           "Company": ""}

        wauto.start(uninstall_string(machine, product))
        answer_box(wauto, shot, "demo-confirm", IDYES)
        done = answer_box(wauto, shot, "demo-removed", IDOK)
        assert done.texts == [REMOVED.format(app=app)]
        assert wauto.wait_exit(timeout=60) == 0

        assert not machine.exists(velmar)
        assert not machine.exists(programs + app)
        assert not machine.exists(desktop + f"{app}.lnk")
        assert machine.values("HKLM", UNINSTALL_KEY + app) is None
        assert machine.values("HKLM", f"Software\\{publisher}") is None
        # What the setup keeps on purpose, for a later installation.
        assert machine.values("HKCU", f"Software\\{publisher}") == {"values": {}, "keys": [app]}
        assert machine.values("HKCU", f"Software\\{publisher}\\{app}") == {
            "values": {"Last InstPath": dest, "Last Installed Version": "1.0"}, "keys": []}
    finally:
        machine.forget(product)
        if machine.linux(velmar).is_dir():
            shutil.rmtree(machine.linux(velmar))


# -- what Windows reads -----------------------------------------------------------------------

def demo_state(machine: Machine) -> dict:
    """What the demo puts on the machine, as a 64-bit program finds it."""
    app, publisher = "Velmar Demo", "Velmar Software"
    programs, desktop = machine.shell_folder("Programs"), machine.shell_folder("Desktop")
    velmar = machine.linux(TARGET.program_files + "Velmar")
    return {
        "files": sorted(p.relative_to(velmar).as_posix() for p in velmar.rglob("*")) if velmar.exists() else None,
        "group": machine.exists(programs + app),
        "desktop link": machine.exists(desktop + f"{app}.lnk"),
        "uninstall entry": machine.values("HKLM", UNINSTALL_KEY + app),
        "machine keys": machine.values("HKLM", f"Software\\{publisher}"),
        "user keys": machine.values("HKCU", f"Software\\{publisher}\\{app}"),
        "uninstaller count": machine.shared_count(machine.system + "PNUNS20.EXE"),
    }


@pytest.mark.parametrize("how", ["windows-list", "uninstall-link"])
def test_what_a_64_bit_windows_starts_removes_the_demo(e2e, tools, uninstaller_exe, wauto, machine, tmp_path, shot,
                                                       how):
    """The installation is removed the way 64-bit Windows removes it: its
    list of installed programs (a 64-bit program, here Wine's own
    uninstaller) runs the uninstall entry's command; the shell (64-bit)
    resolves the program group's Uninstall link and starts its target. For
    the 32-bit runtime both must name the uninstaller where a 64-bit program
    finds it, in SysWOW64: a "system32" path leads it to its own 64-bit
    folder, where there is none."""
    root = Path(__file__).resolve().parents[2]
    folder = tmp_path / "demo package"
    result = subprocess.run([str(tools.pkgtool), "build", str(root / "examples" / "demo" / "setup.toml"), str(folder),
                             "-D", f"DEMO_EXE={built('DEMO_APP_EXE')}", "--setup-exe", str(e2e.setup_exe),
                             "--uninstaller", str(uninstaller_exe), *TARGET.build_args],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    app = "Velmar Demo"
    velmar = TARGET.program_files + "Velmar"
    product = Product(app, "Velmar Software", "velmar", velmar + "\\Demo\\", folder, [])
    machine.forget(product)
    try:
        before = demo_state(machine)
        assert before["files"] is None and before["uninstall entry"] is None
        wauto.start(f"{quote_arg(win_path(folder / 'SETUP.EXE'))} /VERYSILENT /SUPPRESSMSGBOXES /TYPE=2 "
                    "/USERNAME=Tester", cwd=folder)
        assert wauto.wait_exit(timeout=120) == 0
        dest = product.destination
        entry = machine.values("HKLM", UNINSTALL_KEY + app)["values"]
        log = machine.wauto.reg_read("HKCU", f"Software\\{product.publisher}\\{app}\\1.0", "UninstFile")["data"]
        # Written out: the uninstaller in the folder a 64-bit program finds
        # the architecture's system files in.
        assert entry["UninstallString"] == f'{TARGET.system}PNUNS20.EXE "{log}"'
        link = wauto.link_read(machine.shell_folder("Programs") + app + "\\Uninstall.lnk")
        assert (link["path"], link["arguments"], link["working_dir"]) == \
            (TARGET.system + "PNUNS20.EXE", f'"{log}"', TARGET.system)
        assert machine.exists(link["path"])

        if how == "windows-list":
            listed = subprocess.run([str(e2e.wine_run), "uninstaller", "--list"], capture_output=True, text=True,
                                    env=dict(os.environ, SETUP_WINE_DIR=str(e2e.wine_dir)))
            assert f"{app}|||{app}" in listed.stdout.replace("\r", "").splitlines(), listed.stdout
            wauto.start(f'uninstaller.exe --remove "{app}"')
        else:
            wauto.start(f"{quote_arg(link['path'])} {link['arguments']}", cwd=link["working_dir"])
        # The uninstaller is a child of the program that started it (Wine's
        # list of programs): its boxes are found by caption in any process.
        confirm = wauto.wait_window(caption=CAPTION, cls="#32770", timeout=60, any_process=True)
        shot(confirm, f"{how}-confirm")
        texts = [c.text for c in wauto.children(confirm) if c.visible and c.cls.lower() == "static" and c.text]
        assert texts == [CONFIRM.format(app=app)]
        wauto.click(confirm, IDYES)
        wauto.wait_gone(confirm)
        done = wauto.wait_window(caption=CAPTION, cls="#32770", timeout=60, any_process=True)
        texts = [c.text for c in wauto.children(done) if c.visible and c.cls.lower() == "static" and c.text]
        assert texts == [REMOVED.format(app=app)]
        wauto.click(done, IDOK)
        wauto.wait_gone(done)
        assert wauto.wait_exit(timeout=60) == 0

        after = demo_state(machine)
        # As before, but for what stays on purpose: the setup's two values
        # for a later installation, and the uninstaller itself, which other
        # installations of this runtime use (no installation counts it).
        assert after.pop("user keys") == {"values": {"Last InstPath": dest, "Last Installed Version": "1.0"},
                                          "keys": []}
        before.pop("user keys")
        assert after == before
        assert machine.exists(TARGET.system + "PNUNS20.EXE")
    finally:
        machine.forget(product)
        if machine.linux(velmar).is_dir():
            shutil.rmtree(machine.linux(velmar))
