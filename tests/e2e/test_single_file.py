"""The single-file installer (pkgtool build ... --single-file) on both
Windows families: the demo package in one file installs very silently with
the same files as its package folder, from a folder that holds nothing
else, reading its archive in place, and leaves no private folder in the
temporary folder; a download cut short or damaged at its start stops with
its message and exit code -1 before anything is unpacked, one damaged in
its archive when that chunk is read, before anything is installed."""

from __future__ import annotations

import os
import random
import struct
import subprocess
from pathlib import Path, PureWindowsPath

import pytest

from test_setup_run import (CAPTION, IDOK, as_family, build, family, forget, options_for,  # noqa: F401
                            place_setup, quote_arg, win_path)
from test_unattended import log_lines
from target import TARGET

ROOT = Path(__file__).resolve().parents[2]
UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
DAMAGED = ("The installer is damaged or incomplete and cannot run. |  | Please download it again.")
UNPACKED = "single-file installer: package proven chunk by chunk (SHA-256) and unpacked into "
IN_PLACE = ("single-file installer: SETUP.DA_ is read in place from the program's file, each chunk proven as it "
            "is read")
# The program names that run as Windows 98 (Wine's AppDefaults).
ONE_FILE_NAME = {"nt": "VelmarSetup.exe", "9x": "VelmarSetup9x.exe"}


def linux(e2e, windows: str) -> Path:
    """A Windows path of drive C: or Z: as a Linux path (names matched
    without case, as Wine does)."""
    parts = PureWindowsPath(windows).parts
    if parts[0].upper().startswith("Z:"):
        return Path("/", *parts[1:])
    path = e2e.wine_dir / "prefix" / "drive_c"
    for part in parts[1:]:
        exact = path / part
        if not exact.exists() and path.is_dir():
            match = [p for p in path.iterdir() if p.name.lower() == part.lower()]
            exact = match[0] if match else exact
        path = exact
    return path


def temp_folders(e2e, wauto) -> set[Path]:
    """The private folders (~PNS...) in both families' temporary folders."""
    found: set[Path] = set()
    for family_temp in ("C:\\windows\\temp", ):
        folder = linux(e2e, family_temp)
        if folder.is_dir():
            found |= {p for p in folder.iterdir() if p.name.upper().startswith("~PNS")}
    users = e2e.wine_dir / "prefix" / "drive_c" / "users"
    for p in users.glob("*/**/[Tt]emp/*"):
        if p.name.upper().startswith("~PNS"):
            found.add(p)
    return found


def pkgtool(tools, *args: str) -> None:
    result = subprocess.run([str(tools.pkgtool), *args], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr


def tree(folder: Path) -> dict[str, bytes]:
    """Every file below `folder` with its bytes, the folder's own path
    (which demo.ini names) written as <DEST>; the uninstall log's name
    carries the time, so it is kept by its kind only."""
    files = {}
    own = win_path(folder).encode("cp1252")
    for p in sorted(folder.rglob("*")):
        if p.is_file():
            name = p.relative_to(folder).as_posix()
            if name.startswith("Uninstall") and name.endswith(".DAT"):
                files["Uninstall*.DAT"] = b""
            else:
                files[name] = p.read_bytes().replace(own, b"<DEST>")
    return files


def uninstall(wauto, family: str, required: bool = True) -> None:
    entry = wauto.reg_read("HKLM", TARGET.machine_key(UNINSTALL_KEY + "Velmar Demo"), "UninstallString")
    if not entry["exists"]:
        assert not required, "the installation registered no uninstaller"
        return
    as_family(wauto, "PNUNS20.EXE", family)
    wauto.start(entry["data"] + " /VERYSILENT")
    assert wauto.wait_exit(timeout=60) in (0, 3010)


def test_the_demo_in_one_file_installs_as_its_folder_does(e2e, tools, wauto, tmp_path, family):
    package = tmp_path / "demo package"
    download = tmp_path / "downloads"
    download.mkdir()
    one_file = download / ONE_FILE_NAME[family]
    pkgtool(tools, "build", str(ROOT / "examples" / "demo" / "setup.toml"), str(package),
            "-D", f"DEMO_EXE={os.environ['DEMO_APP_EXE']}", "--uninstaller", os.environ['UNINSTALLER_EXE'],
            "--single-file", str(one_file), "--setup-exe", str(e2e.setup_exe), *TARGET.build_args)
    assert sorted(p.name for p in download.iterdir()) == [one_file.name]
    as_family(wauto, one_file.name, family)
    app, publisher = "Velmar Demo", "Velmar Software"
    before = temp_folders(e2e, wauto)
    forget(wauto, tmp_path, app, publisher)
    try:
        installed = {}
        for kind, command, cwd in (
                ("one file", quote_arg(win_path(one_file)), download),
                ("folder", place_setup(e2e, wauto, package, family), package)):
            dest = tmp_path / f"dest {kind}"
            log = tmp_path / f"{kind}.log"
            wauto.start(" ".join([command, "/VERYSILENT", "/SUPPRESSMSGBOXES", "/TYPE=2", "/USERNAME=Tester",
                                  "/DIR=" + quote_arg(win_path(dest)), "/LOG=" + quote_arg(win_path(log))]), cwd=cwd)
            assert wauto.wait_exit(timeout=120) == 0, kind
            lines = log_lines(log)
            assert lines[-1] == "exit code 0"
            installed[kind] = tree(dest)
            if kind == "one file":
                unpacked = [line[len(UNPACKED):] for line in lines if line.startswith(UNPACKED)]
                assert len(unpacked) == 1, lines
                private = unpacked[0]
                # A private folder of its own in the temporary folder, gone
                # at the end; the package was read from there.
                assert PureWindowsPath(private).name.upper().startswith("~PNS")
                assert len(PureWindowsPath(private).name) == 4 + 24
                assert any(line.startswith("package folder: " + private) for line in lines), lines
                assert IN_PLACE in lines, lines
                assert not linux(e2e, private).exists()
            uninstall(wauto, family)
            forget(wauto, tmp_path, app, publisher)
        assert "DemoApp.exe" in installed["one file"]
        assert installed["one file"] == installed["folder"]
        assert temp_folders(e2e, wauto) == before
    finally:
        uninstall(wauto, family, required=False)
        forget(wauto, tmp_path, app, publisher)


def appended(data: bytes) -> tuple[int, int]:
    """Where the appended data lies: the trailer's offset and length (80
    bytes at the end of the file, the two at its offsets 16 and 24)."""
    assert data[-80:-72] == b"PNSFX\x1a\r\n"
    return struct.unpack_from("<QQ", data, len(data) - 80 + 16)


def cut_short(data: bytes) -> bytes:
    offset, length = appended(data)
    return data[:offset + length // 2]


def flipped(where):
    def damage(data: bytes) -> bytes:
        offset, length = appended(data)
        bad = bytearray(data)
        bad[offset + where(length)] ^= 0x10
        return bytes(bad)
    return damage


# (what is done to the file, whether the small files were unpacked first)
DAMAGES = {
    "cut-short": (cut_short, False),
    # The header: the first chunk, read before anything is unpacked.
    "flipped-at-the-start": (flipped(lambda length: 9), False),
    # SETUP.DA_ comes last: its chunk is proven when the archive is read.
    "flipped-in-the-archive": (flipped(lambda length: length - 40), True),
}


@pytest.mark.parametrize("damage", list(DAMAGES))
def test_a_damaged_download_is_refused_before_anything_is_installed(e2e, tools, wauto, tmp_path, family, damage):
    change, unpacked_first = DAMAGES[damage]
    app = f"One File {family}"
    dest = tmp_path / "dest"
    package = tmp_path / "package"
    one_file = tmp_path / ONE_FILE_NAME[family]
    # Bytes that do not deflate, so that the archive reaches past the first
    # chunk (256 KiB) of the appended data.
    noise = random.Random(5).randbytes(1_600_000)
    folder = build(tools, tmp_path, options_for(app, dest), {"app.exe": b"MZ one file\r\n" * 5000, "noise.bin": noise})
    assert folder == package
    pkgtool_args = ["--single-file", str(one_file), "--setup-exe", str(e2e.setup_exe), *TARGET.build_args]
    subprocess.run([str(tools.pkgtool), "build", str(tmp_path / "source" / "setup.toml"), str(package),
                    *pkgtool_args], check=True, capture_output=True)
    data = one_file.read_bytes()
    one_file.write_bytes(change(data))
    as_family(wauto, one_file.name, family)
    log = tmp_path / "damaged.log"
    before = temp_folders(e2e, wauto)
    try:
        wauto.start(" ".join([quote_arg(win_path(one_file)), "/VERYSILENT", "/SUPPRESSMSGBOXES",
                              "/LOG=" + quote_arg(win_path(log))]), cwd=tmp_path)
        assert wauto.wait_exit(timeout=60) == -1
        lines = log_lines(log)
        assert "message (not shown, answered OK): " + DAMAGED in lines, lines
        assert lines[-1] == "exit code -1"
        assert any(line.startswith(UNPACKED) for line in lines) == unpacked_first, lines
        assert not dest.exists()
        assert temp_folders(e2e, wauto) == before

        if family == "nt" and damage == "cut-short":
            # With boxes: the box says it, and its OK ends the run.
            wauto.start(quote_arg(win_path(one_file)), cwd=tmp_path)
            box = wauto.wait_window(caption=CAPTION, timeout=30)
            texts = [c.text for c in wauto.children(box) if c.cls.lower() == "static" and c.text]
            assert any("The installer is damaged or incomplete" in t and "download it again" in t for t in texts), texts
            wauto.click(box, IDOK)
            assert wauto.wait_exit(timeout=30) == -1
    finally:
        forget(wauto, tmp_path, app, f"{app} Publisher")


# -- every end of the run --------------------------------------------------------------------------

CANCEL, ABORT_EXIT = 1003, 10


def signed(path: Path) -> None:
    """What a signing tool does to the file: a certificate table (here of
    made-up bytes; Wine does not check it) at the end, 8-aligned, named by
    the security entry of the PE header's data directories."""
    data = bytearray(path.read_bytes())
    data += bytes(-len(data) % 8)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    directories = optional + (112 if struct.unpack_from("<H", data, optional)[0] == 0x20B else 96)
    table = len(data)
    certificate = struct.pack("<IHH", 512, 0x0200, 0x0002) + bytes(range(256)) + bytes(248)
    data += certificate
    struct.pack_into("<II", data, directories + 4 * 8, table, len(certificate))
    path.write_bytes(bytes(data))


def cancelled(wauto, command: str, cwd: Path) -> int:
    wauto.start(command, cwd=cwd)
    welcome = wauto.wait_window(caption="Welcome", timeout=60)
    wauto.click(welcome, CANCEL)
    question = wauto.wait_window(caption="Exit Setup", timeout=30)
    wauto.click(question, ABORT_EXIT)
    return wauto.wait_exit(timeout=60)


def very_silent(more: str):
    def run(wauto, command: str, cwd: Path) -> int:
        wauto.start(f"{command} /VERYSILENT /SUPPRESSMSGBOXES {more}", cwd=cwd)
        return wauto.wait_exit(timeout=60)
    return run


ENDS = {
    # name: (what is done to the file, how it is run, exit code, the file installed)
    "installed": (None, very_silent(""), 0, True),
    "signed-afterwards": (signed, very_silent(""), 0, True),
    "cancelled": (None, cancelled, -1, False),
    "failed": (None, very_silent("/DIR=" + quote_arg("Q:\\nowhere\\app")), -1, False),
}


@pytest.mark.parametrize("end", list(ENDS))
def test_every_end_of_the_run_removes_the_private_folder(e2e, tools, wauto, tmp_path, family, end):
    change, run, expected, installs = ENDS[end]
    app = f"Private Folder {family}"
    dest = tmp_path / "dest"
    one_file = tmp_path / "download" / ONE_FILE_NAME[family]
    one_file.parent.mkdir()
    folder = build(tools, tmp_path, options_for(app, dest, UseWelcomeDlg=True), {"app.exe": b"MZ private\r\n" * 300})
    subprocess.run([str(tools.pkgtool), "build", str(tmp_path / "source" / "setup.toml"), str(folder),
                    "--single-file", str(one_file), "--setup-exe", str(e2e.setup_exe), *TARGET.build_args],
                   check=True, capture_output=True)
    if change is not None:
        change(one_file)
    as_family(wauto, one_file.name, family)
    log = tmp_path / "run.log"
    before = temp_folders(e2e, wauto)
    try:
        code = run(wauto, f"{quote_arg(win_path(one_file))} /LOG={quote_arg(win_path(log))}", one_file.parent)
        assert code == expected
        lines = log_lines(log)
        unpacked = [line[len(UNPACKED):] for line in lines if line.startswith(UNPACKED)]
        assert len(unpacked) == 1, lines
        assert not linux(e2e, unpacked[0]).exists()
        assert temp_folders(e2e, wauto) == before
        assert (dest / "app.exe").exists() == installs
        # SETUPDIR is the private folder, SOURCEDIR the download's folder.
        assert f"package folder: {unpacked[0]}; options read: {app} 1.0" in lines
        if installs:
            source = f'"SourcePath" = {win_path(one_file.parent)}\\: written'
            assert any(line.endswith(source) for line in lines), lines
        assert lines[-1] == f"exit code {expected}"
    finally:
        forget(wauto, tmp_path, app, f"{app} Publisher")


def test_the_restart_path_removes_the_private_folder_first(e2e, tools, wauto, tmp_path, family):
    """setup_probe (SETUP.EXE with its restart written down) as the single
    file's program: the restart the finish page offers is asked for, and
    the private folder is gone by then."""
    app = f"Restart One File {family}"
    dest = tmp_path / "dest"
    download = tmp_path / "download"
    download.mkdir()
    one_file = download / {"nt": "ProbeOne.exe", "9x": "ProbeOne9x.exe"}[family]
    folder = build(tools, tmp_path, options_for(app, dest, RestartMode=1, UseFinishDlg=True),
                   {"app.exe": b"MZ restart\r\n"})
    subprocess.run([str(tools.pkgtool), "build", str(tmp_path / "source" / "setup.toml"), str(folder),
                    "--single-file", str(one_file), "--setup-exe", str(e2e.setup_probe_exe), *TARGET.build_args],
                   check=True, capture_output=True)
    as_family(wauto, one_file.name, family)
    log = tmp_path / "restart.log"
    before = temp_folders(e2e, wauto)
    try:
        wauto.start(f"{quote_arg(win_path(one_file))} family={family} /LOG={quote_arg(win_path(log))}", cwd=download)
        page = wauto.wait_window(caption="Setup Complete", cls="#32770", timeout=60)
        wauto.click(page, 1002)
        assert wauto.wait_exit(timeout=60) == 0
        assert (download / "restart.txt").read_bytes() == b"flags=2 reason=0\r\n"
        lines = log_lines(log)
        unpacked = [line[len(UNPACKED):] for line in lines if line.startswith(UNPACKED)]
        assert len(unpacked) == 1, lines
        assert not linux(e2e, unpacked[0]).exists()
        assert temp_folders(e2e, wauto) == before
        # Removed before the restart is asked for, not at the exit after it.
        removed = f"private folder {unpacked[0].rstrip(chr(92))} removed"
        assert lines.index(removed) < lines.index("restarting Windows"), lines
        assert (dest / "app.exe").read_bytes() == b"MZ restart\r\n"
    finally:
        forget(wauto, tmp_path, app, f"{app} Publisher")
