"""Whole runs of the real SETUP.EXE on packages made by the builder, on both
Windows families: a package without pages installs without a question; the
splash and the background gradient are on screen; the programs of the
package run after the installation; an earlier installation of the product
is found and its uninstaller run or not, as the package and the user say;
the prepare step's failures each give their box and exit code -1. The
restart path runs setup_probe.exe (SETUP.EXE's own code with the restart
written down) instead, since a real restart request would make Wine close
every program of the prefix.

The 9x family is chosen per program name (Wine's AppDefaults); the refusal
of a package whose target systems leave out the running family shows that a
copy under that name really runs as Windows 98."""

from __future__ import annotations

import calendar
import json
import shutil
import struct
import subprocess
import zlib
from dataclasses import dataclass
from pathlib import Path, PureWindowsPath

import pytest

from target import TARGET
from wauto import Picture, Wauto, pass_pages, quote_arg, win_path, write_bmp

CAPTION = "Setup V2.41"
IDOK, IDYES, IDNO = 1, 6, 7
REG_SZ = 1
READONLY, HIDDEN, ARCHIVE = 0x01, 0x02, 0x20
UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
SESSION_MANAGER = "System\\CurrentControlSet\\Control\\Session Manager"

# The programs that run as Windows 98 (Wine's AppDefaults Version win98).
SETUP_NAME = {"nt": "SETUP.EXE", "9x": "SETUP9X.EXE"}
PROBE_NAME = {"nt": "INSTALL.EXE", "9x": "INSTALL9X.EXE"}

# Offsets in the unpacked options stream: 4 lead bytes, then the main
# record; the licence and readme blocks follow the record.
LEAD = 4
RECORD_SIZE = 14416
USE_LICENSE_DLG = LEAD + 3464
USE_README_DLG = LEAD + 3468
TARGET_OS_MASK = LEAD + 3272

FIXED_TIME = "2003-07-14T08:15:00Z"
FIXED_FILETIME = calendar.timegm((2003, 7, 14, 8, 15, 0)) * 10_000_000 + 116444736000000000


@pytest.fixture(params=["nt", "9x"])
def family(request) -> str:
    return request.param


# -- packages -----------------------------------------------------------------

def toml_value(value) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, str):
        return json.dumps(value)  # a JSON string is a TOML basic string
    if isinstance(value, list):
        return "[" + ", ".join(toml_value(v) for v in value) + "]"
    raise TypeError(value)


def options_for(app: str, dest: Path, **more) -> dict:
    """Options of a small package that installs into `dest` and leaves no
    uninstall registration unless asked to."""
    return {"AppName": app, "Publisher": f"{app} Publisher", "AppVersion": "1.0",
            "DefaultDestPath": win_path(dest), "IgnoreLastInstPath": True, "CreateUninstall": False,
            **NO_PAGES, **more}


def build(tools, work: Path, options: dict, payload: dict[str, bytes] | None = None, extra: str = "") -> Path:
    """Builds a package with the builder into work/package; `payload` goes
    into the NORMAL group; `extra` is more manifest text (tables)."""
    source = work / "source"
    source.mkdir(parents=True, exist_ok=True)
    lines = ["[options]"] + [f"{key} = {toml_value(value)}" for key, value in options.items()]
    if payload:
        for name, data in payload.items():
            path = source / "normal" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
        lines += ["", "[payload]", 'NORMAL = "normal"']
    lines += ["", "[languages]", f"sources = [{toml_value((tools.languages / 'english.toml').as_posix())}]", extra]
    if options.get("CreateUninstall") and "[uninstaller]" not in extra:
        # These runs do not look at the uninstaller: a package that
        # registers it leaves it out.
        lines += ["[uninstaller]", "include = false"]
    manifest = source / "setup.toml"
    manifest.write_text("\n".join(lines) + "\n", encoding="utf-8")
    folder = work / "package"
    result = subprocess.run([str(tools.pkgtool), "build", str(manifest), str(folder), *TARGET.build_args],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return folder


def unpack(packed: bytes) -> bytes:
    """The content of a packed file: 8 header bytes, then one zlib stream."""
    return zlib.decompress(packed[8:])


def pack(content: bytes) -> bytes:
    return struct.pack("<II", 0, len(content)) + zlib.compress(content)


# -- programs under Wine ------------------------------------------------------

_win98_names: set[str] = set()


def run_windows_program(wauto: Wauto, *args: str) -> int:
    wauto.start(" ".join([args[0], *(quote_arg(a) for a in args[1:])]))
    return wauto.wait_exit(timeout=60)


def as_family(wauto: Wauto, name: str, family: str) -> None:
    """Makes Wine report Windows 98 to the program `name` on the 9x family."""
    if family == "9x" and name not in _win98_names:
        assert run_windows_program(wauto, "reg.exe", "add", f"HKCU\\Software\\Wine\\AppDefaults\\{name}",
                                   "/v", "Version", "/t", "REG_SZ", "/d", "win98", "/f") == 0
        _win98_names.add(name)


def place_setup(e2e, wauto: Wauto, folder: Path, family: str) -> str:
    """Runs the package's SETUP.EXE, which the builder put there (a copy
    under the 9x name for that family); returns its command line."""
    name = SETUP_NAME[family]
    if name != "SETUP.EXE":
        shutil.copy2(folder / "SETUP.EXE", folder / name)
    as_family(wauto, name, family)
    return quote_arg(win_path(folder / name))


def place_probe(e2e, wauto: Wauto, folder: Path, family: str) -> str:
    """Puts setup_probe.exe into the package folder; it refuses to run
    (exit code 3) on the other family."""
    name = PROBE_NAME[family]
    shutil.copy2(e2e.setup_probe_exe, folder / name)
    as_family(wauto, name, family)
    return quote_arg(win_path(folder / name)) + f" family={family}"


def reg_import(wauto: Wauto, work: Path, body: str) -> None:
    """Applies a .reg text ("[-KEY]" deletes a key, "name"=- a value)."""
    file = work / "change.reg"
    file.write_bytes(("Windows Registry Editor Version 5.00\r\n\r\n" + body.replace("\n", "\r\n") + "\r\n")
                     .encode("utf-16"))
    assert run_windows_program(wauto, "reg.exe", "import", win_path(file)) == 0


def reg_text(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def forget(wauto: Wauto, work: Path, app: str, publisher: str) -> None:
    """Removes what a run of the package may have written to the registry."""
    reg_import(wauto, work, "\n".join(f"[-{key}]" for key in (
        f"HKEY_CURRENT_USER\\Software\\{publisher}",
        "HKEY_LOCAL_MACHINE\\" + TARGET.machine_key(f"Software\\{publisher}"),
        f"HKEY_CURRENT_USER\\Software\\{app}", "HKEY_LOCAL_MACHINE\\" + TARGET.machine_key(UNINSTALL_KEY + app))))


@dataclass
class Box:
    texts: list[str]
    buttons: dict[str, int]  # text -> identifier
    has_icon: bool


def shows_icon(picture: Picture, origin: tuple[int, int], buttons: list[tuple[int, int, int, int]]) -> bool:
    """Whether a message box shows an icon. Wine's box keeps its icon
    control when there is none, so this is seen in the picture: below the
    caption bar (rows mostly of one strong colour) the box is grey, white
    and black, and every standard icon is strongly coloured. The buttons
    (screen rectangles; the picture starts at `origin`) are left out: the
    common controls draw the default one with a coloured frame."""
    def on_button(x: int, y: int) -> bool:
        return any(left <= x + origin[0] < right and top <= y + origin[1] < bottom
                   for left, top, right, bottom in buttons)

    colourful = 0
    for y in range(picture.height):
        row = [max(picture.pixel(x, y)) - min(picture.pixel(x, y)) > 80 for x in range(picture.width)]
        if sum(row) < picture.width // 2:
            colourful += sum(1 for x in range(picture.width) if row[x] and not on_button(x, y))
    return colourful > 50


def answer_box(wauto: Wauto, shot, name: str, button: int = IDOK, timeout: float = 30.0) -> Box:
    """Waits for the run's message box, saves its picture, reads it and
    presses `button`."""
    window = wauto.wait_window(caption=CAPTION, cls="#32770", timeout=timeout)
    picture = shot.picture(window, name)
    controls = [c for c in wauto.children(window) if c.visible]
    buttons = [c for c in controls if c.cls.lower() == "button"]
    box = Box([c.text for c in controls if c.cls.lower() == "static" and c.text],
              {c.text: c.id for c in buttons}, shows_icon(picture, window.rect[:2], [c.rect for c in buttons]))
    assert button in box.buttons.values(), f"{name}: no button {button} in {box.buttons}"
    wauto.click(window, button)
    wauto.wait_gone(window)
    return box


# -- no page at all -----------------------------------------------------------

NO_PAGES = {"UseWelcomeDlg": False, "UseUserInfoDlg": False, "UseProfileSelDlg": False, "UseChooseDestDlg": False,
            "UseSetupTypeDlg": False, "UseProgManDlg": False, "UseStartCopyDlg": False, "UseFinishDlg": False,
            "ShowSplash": False}


def test_a_package_without_pages_installs_without_a_question(e2e, tools, wauto, tmp_path, family):
    dest = tmp_path / "installed here"
    app = f"Quiet Run {family}"
    publisher = f"{app} Publisher"
    payload = {"app.exe": b"MZ quiet\r\n", "docs/guide.txt": b"The guide.\r\n", "data.bin": bytes(range(256)) * 40}
    settings_key = toml_value(f"Software\\{app}\\Settings")
    extra = f"""
[[file]]
path = "data.bin"
attributes = ["archive", "readonly", "hidden"]
time = {FIXED_TIME}

[[registry]]
root = "HKCU"
key = {settings_key}
name = "Where"
type = "string"
data = "%SEL_DESTPATH%app.exe"
remove_on_uninstall = true
"""
    folder = build(tools, tmp_path, options_for(app, dest, CreateUninstall=True, **NO_PAGES), payload, extra)
    command = place_setup(e2e, wauto, folder, family)
    forget(wauto, tmp_path, app, publisher)
    try:
        wauto.start(command, cwd=folder)
        # Nobody answers anything: the run must end by itself.
        assert wauto.wait_exit(timeout=60) == 0

        for name, data in payload.items():
            assert (dest / name).read_bytes() == data, name
        info = wauto.file_info(dest / "data.bin")
        assert info["attributes"] & (READONLY | HIDDEN | ARCHIVE) == READONLY | HIDDEN | ARCHIVE
        assert info["last_write"] == FIXED_FILETIME
        destination = win_path(dest) + "\\"
        where = wauto.reg_read("HKCU", f"Software\\{app}\\Settings", "Where")
        assert (where["type"], where["data"]) == (REG_SZ, destination + "app.exe")

        logs = sorted(p.name for p in dest.glob("Uninstall*.DAT"))
        assert len(logs) == 1, logs
        uninstaller = wauto.reg_read("HKCU", f"Software\\{publisher}\\{app}\\1.0", "UninstEXE")["data"]
        assert uninstaller == TARGET.system + "PNUNS20.EXE"
        entry = {v["name"]: v["data"] for v in wauto.reg_values("HKLM", TARGET.machine_key(UNINSTALL_KEY + app))["values"]}
        assert entry["DisplayName"] == app
        assert entry["DisplayVersion"] == "1.0"
        # The log's path holds a blank: quoted.
        assert entry["UninstallString"] == f'{uninstaller} "{destination}{logs[0]}"'
    finally:
        forget(wauto, tmp_path, app, publisher)


# -- splash and background ----------------------------------------------------

SPLASH_SIZE = (240, 150)
SPLASH_COLOR = (200, 40, 90)
# The gradient's colour number per family, so that two colour rules are seen.
BACKGROUND_COLOR = {"nt": 6, "9x": 5}


def band_color(color: int, band: int) -> tuple[int, int, int]:
    """The colour of band 0..255 (top to bottom) of the background gradient."""
    v = 255 - band
    t = 128 - band // 2
    return {0: (0, 0, v), 1: (v, 0, 0), 2: (0, v, 0), 3: (v, v, 0), 4: (0, 0, v), 5: (v, 0, v), 6: (0, t, t),
            7: (0, 0, 0)}[color]


def f32(value: float) -> float:
    return struct.unpack("<f", struct.pack("<f", value))[0]


def band_of_row(row: int, height: int) -> int:
    """The band that paints client row `row`: bands are height / 256 high
    (single precision), their edges truncated."""
    band_height = f32(height / 256)
    for band in range(256):
        if int(f32(band * band_height)) <= row < int(f32((band + 1) * band_height)):
            return band
    raise AssertionError(f"row {row} of {height} lies in no band")


def near(actual: tuple[int, int, int], expected: tuple[int, int, int], tolerance: int = 3) -> bool:
    return all(abs(a - e) <= tolerance for a, e in zip(actual, expected))


def check_gradient(picture: Picture, color: int) -> None:
    """The background window's picture (frame and all) shows the gradient
    in its client area. The client area is found from the picture: the
    first row of the top band's colour in the right-hand column (below the
    caption), and the frame's width on the left, which the right and bottom
    edges share."""
    x = picture.width - 10  # right of the centred page and of the title
    top_color = band_color(color, 0)
    top = next((y for y in range(picture.height) if near(picture.pixel(x, y), top_color)), None)
    assert top is not None, f"no row of {top_color} in column {x}"
    frame = next(x for x in range(picture.width) if near(picture.pixel(x, top), top_color))
    assert frame < 10, frame
    height = picture.height - top - frame
    width = picture.width - 2 * frame
    assert height > 256, height
    expected = [band_color(color, band_of_row(row, height)) for row in range(height)]
    actual = [picture.pixel(x, top + row) for row in range(height)]
    wrong = [(row, a, e) for row, (a, e) in enumerate(zip(actual, expected)) if not near(a, e)]
    assert not wrong, f"{len(wrong)} rows off the gradient, first {wrong[:5]}"
    # The colour changes exactly where the bands meet (a band one row off
    # would still be near in colour).
    edges = [row for row in range(1, height) if expected[row] != expected[row - 1]]
    assert [row for row in range(1, height) if actual[row] != actual[row - 1]] == edges
    # Every column is painted, the last one too.
    for row in (0, height // 2, height - 1):
        colour = band_color(color, band_of_row(row, height))
        assert near(picture.pixel(frame, top + row), colour), ("left", row)
        assert near(picture.pixel(frame + width - 1, top + row), colour), ("right", row)
    # The title "<name> <version> Setup" in white over its black shadow,
    # at the top left of the client area.
    title = [picture.pixel(frame + x, top + y) for y in range(5, 45) for x in range(15, 250)]
    assert sum(p == (255, 255, 255) for p in title) > 50
    assert sum(p == (0, 0, 0) for p in title) > 50


def check_picture(shot, window, name: str, check) -> None:
    """Takes the window's picture and checks it; two more tries when it
    fails, since a window of another test on the same display may cover
    part of it for a moment."""
    for attempt in range(3):
        picture = shot.picture(window, name)
        try:
            check(picture)
            return
        except AssertionError:
            if attempt == 2:
                raise


def check_splash(picture: Picture) -> None:
    assert (picture.width, picture.height) == SPLASH_SIZE
    cx, cy = picture.width // 2, picture.height // 2
    for x, y in ((cx, cy), (cx - 40, cy - 30), (cx + 40, cy + 30)):
        assert near(picture.pixel(x, y), SPLASH_COLOR), (x, y, picture.pixel(x, y))


def test_splash_then_background_with_the_first_page(e2e, tools, wauto, tmp_path, shot, family):
    dest = tmp_path / "dest"
    app = f"Splash Run {family}"
    splash = tmp_path / "splash.bmp"
    write_bmp(splash, *SPLASH_SIZE, SPLASH_COLOR)
    color = BACKGROUND_COLOR[family]
    extra = f"\n[pictures]\nSPLASH = {toml_value(splash.as_posix())}\n"
    options = options_for(app, dest, ShowSplash=True, UseWelcomeDlg=True, BackgroundColor=color)
    folder = build(tools, tmp_path, options, extra=extra)
    command = place_setup(e2e, wauto, folder, family)
    try:
        wauto.start(command, cwd=folder)
        # The splash stays at least two seconds: long enough to be seen.
        check_picture(shot, wauto.wait_window(cls="SPLASHWND"), "splash", check_splash)

        page = wauto.wait_window(caption="Welcome", cls="#32770", timeout=30)
        shown = wauto.windows()
        assert not [w for w in shown if w.cls == "SPLASHWND"], "the splash outlived the preparation"
        background = [w for w in shown if w.cls == "PNWNSETUP"]
        assert len(background) == 1, shown
        check_picture(shot, background[0], "background", lambda picture: check_gradient(picture, color))
        assert any(c.id == 1002 and c.visible and c.enabled for c in wauto.children(page))

        assert pass_pages(wauto, shot) == 0
    finally:
        forget(wauto, tmp_path, app, f"{app} Publisher")


# -- programs run after the installation --------------------------------------

@pytest.mark.parametrize("family, enabled", [("nt", True), ("9x", True), ("nt", False)],
                         ids=["nt", "9x", "nt-not-enabled"])
def test_programs_run_after_the_installation(e2e, tools, wauto, tmp_path, family, enabled):
    dest = tmp_path / "dest dir"
    app = f"After Run {family}"
    recorder = e2e.recorder_exe.read_bytes()
    options = options_for(
        app, dest, RunAfterEnabled=enabled,
        # Entry 1 is empty and skipped. Entry 3 names a program that lies in
        # the package folder (setup's current folder), not in the
        # destination: a relative name means the destination only.
        RunAfterProgram=["first.exe", "", "%SEL_DESTPATH%third.exe", "elsewhere.exe"],
        RunAfterParams=['one "two words"', "never", "%APPNAME%", "x"])
    folder = build(tools, tmp_path, options, {"first.exe": recorder, "third.exe": recorder})
    shutil.copy2(e2e.recorder_exe, folder / "elsewhere.exe")
    command = place_setup(e2e, wauto, folder, family)
    try:
        wauto.start(command, cwd=folder)
        assert wauto.wait_exit(timeout=60) == 0
        destination = win_path(dest)
        recorded = dest / "recorded.txt"
        if enabled:
            assert recorded.read_text(encoding="utf-8").splitlines() == [
                f'"{destination}\\first.exe" one "two words"',
                f'"{destination}\\third.exe" {app}',
            ]
        else:
            assert not recorded.exists()
        assert not (folder / "recorded.txt").exists()
    finally:
        forget(wauto, tmp_path, app, f"{app} Publisher")


# -- a previous version -------------------------------------------------------

OLD_VERSION = "0.9"
QUESTION = {
    0: "A previous version of this program is installed. Do you want to remove it before you continue?",
    2: "A previous version of this program is installed and must be removed before Setup can continue. Remove it "
       "now?",
}
# The log each root's record names (both in the old uninstaller's folder).
OLD_LOG = {"HKCU": "Uninstall0001.DAT", "HKLM": "Uninstall0002.DAT"}
# The folder each root's record names as the earlier destination.
OLD_FOLDER = {"HKCU": "old user", "HKLM": "old machine"}
DEFAULT_FOLDER = "default dest"
REG_ROOT = {"HKCU": "HKEY_CURRENT_USER", "HKLM": "HKEY_LOCAL_MACHINE"}


@dataclass(frozen=True)
class PreviousCase:
    mode: int                  # PreviousVersionMode
    roots: tuple[str, ...]     # where the earlier installation is recorded
    answers: tuple[int, ...]   # to the questions, in the order they come
    removed: tuple[str, ...]   # roots whose uninstaller runs, in order
    exit_code: int
    installed_in: str | None   # the folder the package goes to
    stale: bool = False        # the log the record names is gone


def previous_cases() -> list:
    cases = []
    for root in ("HKCU", "HKLM"):
        old = OLD_FOLDER[root]
        table = {
            "ask-yes": PreviousCase(0, (root,), (IDYES,), (root,), 0, old),
            # No keeps the earlier installation and installs over it.
            "ask-no": PreviousCase(0, (root,), (IDNO,), (), 0, old),
            "required-yes": PreviousCase(2, (root,), (IDYES,), (root,), 0, old),
            "required-no": PreviousCase(2, (root,), (IDNO,), (), -1, None),
            # No detection: only the user's earlier folder is still taken.
            "not-looked-for": PreviousCase(1, (root,), (), (), 0, old if root == "HKCU" else DEFAULT_FOLDER),
            # The record of a removed installation is dropped without a word.
            "stale": PreviousCase(0, (root,), (), (), 0, old, stale=True),
        }
        cases += [pytest.param("nt", case, id=f"nt-{root}-{name}") for name, case in table.items()]
        cases += [pytest.param("9x", table[name], id=f"9x-{root}-{name}") for name in ("ask-yes", "required-no")]
    # Both records: the user's is asked first, the machine's after it, and
    # the machine's earlier folder wins.
    both = ("HKCU", "HKLM")
    for family in ("nt", "9x"):
        cases.append(pytest.param(family, PreviousCase(0, both, (IDYES, IDYES), both, 0, OLD_FOLDER["HKLM"]),
                                  id=f"{family}-both-ask-yes-yes"))
    cases.append(pytest.param("nt", PreviousCase(2, both, (IDYES, IDNO), ("HKCU",), -1, None),
                              id="nt-both-required-yes-no"))
    cases.append(pytest.param("9x", PreviousCase(0, ("HKLM",), (), (), 0, OLD_FOLDER["HKLM"], stale=True),
                              id="9x-HKLM-stale"))
    return cases


@pytest.mark.parametrize("family, case", previous_cases())
def test_previous_version(e2e, tools, wauto, tmp_path, shot, family, case):
    app = f"Previous Run {family}"
    publisher = f"{app} Publisher"
    old = tmp_path / "old version"
    old.mkdir()
    # The earlier version's uninstaller is the one this runtime places: in
    # the system folder, with its version resource (a stand-in that writes
    # down how it was started). The real one, if there, comes back after.
    system = e2e.wine_dir / "prefix" / "drive_c" / "windows" / PureWindowsPath(TARGET.system).parts[-1].lower()
    placed = system / "PNUNS20.EXE"
    kept = tmp_path / "PNUNS20.EXE.real"
    if placed.exists():
        shutil.move(placed, kept)
    shutil.copy2(e2e.uninstaller_stand_in_exe, placed)
    records = []
    for root in case.roots:
        if not case.stale:
            (old / OLD_LOG[root]).write_bytes(b"QZ an earlier log")
        product = f"{REG_ROOT[root]}\\" + TARGET.key(root, f"Software\\{publisher}\\{app}")
        last_path = reg_text(win_path(tmp_path / OLD_FOLDER[root]) + "\\")
        records += [f"[{product}]", f'"Last InstPath"={last_path}', f'"Last Installed Version"="{OLD_VERSION}"',
                    f"[{product}\\{OLD_VERSION}]", f'"UninstEXE"={reg_text(TARGET.system + "PNUNS20.EXE")}',
                    f'"UninstFile"={reg_text(win_path(old / OLD_LOG[root]))}']
    options = options_for(app, tmp_path / DEFAULT_FOLDER, IgnoreLastInstPath=False, PreviousVersionMode=case.mode,
                          **NO_PAGES)
    folder = build(tools, tmp_path, options, {"app.exe": b"MZ the new version\r\n"})
    command = place_setup(e2e, wauto, folder, family)
    forget(wauto, tmp_path, app, publisher)
    try:
        reg_import(wauto, tmp_path, "\n".join(records))
        version_key = f"Software\\{publisher}\\{app}\\{OLD_VERSION}"
        for root in case.roots:
            assert wauto.reg_read(root, TARGET.key(root, version_key), "UninstEXE")["exists"], root
        wauto.start(command, cwd=folder)
        for number, answer in enumerate(case.answers, 1):
            box = answer_box(wauto, shot, f"question-{number}", answer)
            assert box.texts == [QUESTION[case.mode]]
            assert sorted(box.buttons.values()) == [IDYES, IDNO]
        assert wauto.wait_exit(timeout=60) == case.exit_code

        recorded = system / "recorded.txt"
        uninstaller = TARGET.system + "PNUNS20.EXE"
        expected = [f'"{uninstaller}" "{win_path(old / OLD_LOG[root])}" -YES -UPDATE' for root in case.removed]
        assert (recorded.read_text(encoding="utf-8").splitlines() if recorded.exists() else []) == expected
        for name in (OLD_FOLDER["HKCU"], OLD_FOLDER["HKLM"], DEFAULT_FOLDER):
            assert (tmp_path / name / "app.exe").exists() == (name == case.installed_in), name
        if case.stale:
            for root in case.roots:
                # Its two values gone, the key went with them.
                assert not wauto.reg_read(root, TARGET.key(root, version_key), "UninstEXE")["key_exists"], root
    finally:
        forget(wauto, tmp_path, app, publisher)
        (system / "recorded.txt").unlink(missing_ok=True)
        placed.unlink(missing_ok=True)
        if kept.exists():
            shutil.move(kept, placed)


# -- the restart (setup_probe) ------------------------------------------------

RESTART_REQUEST = b"flags=2 reason=0\r\n"  # EWX_REBOOT and nothing else, reason 0
RESTART_NOW = 25
FILES_LOCKED = ("Some files could not be replaced because they are in use. They will be replaced when Windows "
                "restarts.")


@dataclass(frozen=True)
class RestartCase:
    restart_mode: int
    finish_page: bool
    locked: bool          # the package replaces a program that is running
    clear_box: bool       # the user clears the restart box before Finish
    offered: bool         # the finish page shows the restart box, ticked
    restarts: bool


RESTART_CASES = {
    "mode1-finish": RestartCase(1, True, False, False, True, True),
    "mode1-finish-box-cleared": RestartCase(1, True, False, True, True, False),
    "mode1-no-finish-page": RestartCase(1, False, False, False, False, False),
    "locked-file-mode0": RestartCase(0, True, True, False, True, True),
    "locked-file-mode2": RestartCase(2, True, True, False, False, False),
}


def queued_moves(wauto: Wauto) -> list[str] | None:
    value = wauto.reg_read("HKLM", SESSION_MANAGER, "PendingFileRenameOperations")
    return value["data"] if value["exists"] else None


def drop_queued_moves(wauto: Wauto, work: Path, drive_c: Path, target: str) -> None:
    """Takes back the moves at restart queued for `target`, with their
    temporary files; moves queued for other files stay."""
    moves = queued_moves(wauto)
    if not moves:
        return
    pairs = list(zip(moves[0::2], moves[1::2]))
    kept = [pair for pair in pairs if not pair[1].lower().endswith(target.lower())]
    if len(kept) == len(pairs):
        return
    for source, _ in set(pairs) - set(kept):
        windows = source.removeprefix("\\??\\")
        if windows[:2].upper() == "C:":
            path = drive_c
            for part in windows[3:].split("\\"):
                match = [p for p in path.iterdir() if p.name.lower() == part.lower()] if path.is_dir() else []
                path = match[0] if match else path / part
            path.unlink(missing_ok=True)
    if kept:
        data = "".join(f"{text}\0" for pair in kept for text in pair) + "\0"
        value = "hex(7):" + ",".join(f"{b:02x}" for b in data.encode("utf-16-le"))
    else:
        value = "-"
    reg_import(wauto, work, f"[HKEY_LOCAL_MACHINE\\{SESSION_MANAGER}]\n\"PendingFileRenameOperations\"={value}")


@pytest.mark.parametrize("case", list(RESTART_CASES.values()), ids=list(RESTART_CASES))
def test_restart_after_the_finish_page(e2e, tools, wauto, tmp_path, shot, family, case):
    dest = tmp_path / "dest"
    dest.mkdir()
    app = f"Restart Run {family}"
    running = e2e.setup_exe.read_bytes()
    if case.locked:
        # A running program is in use: a copy of SETUP.EXE that waits on its
        # "no options" box.
        (dest / "app.exe").write_bytes(running)
    options = options_for(app, dest, RestartMode=case.restart_mode, UseFinishDlg=case.finish_page,
                          OverwriteMode=1)
    folder = build(tools, tmp_path, options, {"app.exe": b"MZ the new app\r\n"})
    command = place_probe(e2e, wauto, folder, family)
    target = win_path(dest / "app.exe")
    holder = Wauto(str(e2e.wine_run), str(e2e.wauto_exe), str(e2e.wine_dir), tmp_path / "holder.log")
    try:
        if case.locked:
            holder.start(quote_arg(target), cwd=dest)
            holder.wait_window(caption=CAPTION, cls="#32770")
        wauto.start(command, cwd=folder)
        if case.finish_page:
            page = wauto.wait_window(caption="Setup Complete", cls="#32770", timeout=60)
            shot(page, "finish")
            box = next(c for c in wauto.children(page) if c.id == RESTART_NOW)
            assert (box.visible, box.checked) == ((True, 1) if case.offered else (False, 0))
            if case.clear_box:
                wauto.click(page, RESTART_NOW)
                shot(page, "finish-box-cleared")
            wauto.click(page, 1002)
        else:
            # Nobody asks for the restart; the user still learns that it is
            # needed.
            box = answer_box(wauto, shot, "files-locked")
            assert box.texts == [FILES_LOCKED]
            assert box.has_icon
        assert wauto.wait_exit(timeout=60) == 0
        restart = folder / "restart.txt"
        assert (restart.read_bytes() if restart.exists() else None) == (RESTART_REQUEST if case.restarts else None)
        if case.locked:
            # Not replaced now, but at the restart (Wine has the delayed
            # move on both families).
            assert (dest / "app.exe").read_bytes() == running
            assert any(to.lower().endswith(target.lower()) for to in (queued_moves(wauto) or [])[1::2])
        else:
            assert (dest / "app.exe").read_bytes() == b"MZ the new app\r\n"
    finally:
        holder.close()
        drop_queued_moves(wauto, tmp_path, e2e.wine_dir / "prefix" / "drive_c", target)
        forget(wauto, tmp_path, app, f"{app} Publisher")


# -- the prepare step's failures ----------------------------------------------

BROKEN_DAT = "The setup data file is damaged or incomplete. Please obtain a new copy of the setup package."
BROKEN_OPT = "The setup options file is damaged or incomplete."
NOT_TARGET_OS = "This program cannot be installed on this version of Windows."
# The target systems of each family (bit values of the target mask).
NINE_X_SYSTEMS = 1 | 2 | 16 | 32
NT_SYSTEMS = 4 | 8 | 64 | 128 | 256 | 512 | 1024 | 2048 | 4096 | 8192


def remove_archive(folder: Path, family: str) -> None:
    (folder / "SETUP.DA_").unlink()


def damage_archive(folder: Path, family: str) -> None:
    data = bytearray((folder / "SETUP.DA_").read_bytes())
    middle = 8 + (len(data) - 8) // 2
    for i in range(middle, middle + 4):
        data[i] ^= 0xA5
    (folder / "SETUP.DA_").write_bytes(bytes(data))


def other_family_only(folder: Path, family: str) -> None:
    set_option(folder, TARGET_OS_MASK, NINE_X_SYSTEMS if family == "nt" else NT_SYSTEMS)


def set_option(folder: Path, offset: int, value: int, insert: bytes = b"") -> None:
    """Changes one number of the options record; `insert` goes right after
    the record."""
    stream = bytearray(unpack((folder / "SETUP.OP_").read_bytes()))
    assert struct.unpack_from("<I", stream, LEAD)[0] == 512
    struct.pack_into("<I", stream, offset, value)
    stream[LEAD + RECORD_SIZE:LEAD + RECORD_SIZE] = insert
    (folder / "SETUP.OP_").write_bytes(pack(bytes(stream)))


def licence_without_text(folder: Path, family: str) -> None:
    # The builder turns the licence page on only with a licence text, which
    # lives in the options file: the page is switched on here, with a byte
    # in the place of the text block's marker that is not the marker.
    set_option(folder, USE_LICENSE_DLG, 1, insert=b"\x00")


def readme_without_text(folder: Path, family: str) -> None:
    set_option(folder, USE_README_DLG, 1, insert=b"\x00")


# Administrator rights cannot be missing under Wine, whose user is an
# administrator: that failure is left to the Windows tests.
PREPARE_FAILURES = {
    "no-archive": (remove_archive, BROKEN_DAT + "\n[SETUP.DA_ not found]", True),
    "damaged-archive": (damage_archive, BROKEN_DAT + "\n[SETUP.DA_ decompression failed]", True),
    "not-a-target-system": (other_family_only, NOT_TARGET_OS, False),
    "licence-without-text": (licence_without_text, BROKEN_OPT + "\n[No License Text found]", True),
    "readme-without-text": (readme_without_text, BROKEN_OPT + "\n[No Readme Text found]", True),
}


@pytest.mark.parametrize("failure", list(PREPARE_FAILURES))
def test_prepare_failure_stops_with_its_message(e2e, tools, wauto, tmp_path, shot, family, failure):
    change, text, icon = PREPARE_FAILURES[failure]
    dest = tmp_path / "dest"
    app = f"Prepare Run {family}"
    folder = build(tools, tmp_path, options_for(app, dest, UseWelcomeDlg=True), {"app.exe": b"MZ\r\n" * 500})
    change(folder, family)
    command = place_setup(e2e, wauto, folder, family)
    wauto.start(command, cwd=folder)
    box = answer_box(wauto, shot, failure)
    assert box.texts == [text]
    assert box.buttons == {"OK": IDOK}
    assert box.has_icon == icon
    assert wauto.wait_exit(timeout=30) == -1
    assert not dest.exists()


# -- an extension that stops the run in its initialisation --------------------

def test_an_extension_stopping_in_its_initialisation_ends_the_run_before_anything(e2e, tools, wauto, tmp_path,
                                                                                   family):
    """PNEX_Init asks to abandon the setup without a question
    (AbortSetup(1)) and still returns 1. Each later step would hold the run
    with a window of its own: the archive is damaged (its unpacking would
    report it in a box), an earlier installation is recorded (its
    detection would ask), and the welcome page is on. So a run that ends by
    itself with -1 and never ran the earlier uninstaller did none of them."""
    app = f"Extension Stop {family}"
    publisher = f"{app} Publisher"
    dest = tmp_path / "dest"
    options = options_for(app, dest, IgnoreLastInstPath=False, PreviousVersionMode=0, UseWelcomeDlg=True)
    folder = build(tools, tmp_path, options, {"app.exe": b"MZ\r\n" * 500})
    damage_archive(folder, family)
    shutil.copy2(e2e.pnex_trace_dll, folder / "PNEX.DLL")
    (folder / "pnex.cfg").write_text("abort_in_init 1\n", encoding="ascii")

    old = tmp_path / "old version"
    old.mkdir()
    shutil.copy2(e2e.recorder_exe, old / "PNUNS20.EXE")
    (old / "Uninstall0001.DAT").write_bytes(b"QZ an earlier log")
    product = f"HKEY_CURRENT_USER\\Software\\{publisher}\\{app}"
    command = place_setup(e2e, wauto, folder, family)
    forget(wauto, tmp_path, app, publisher)
    try:
        reg_import(wauto, tmp_path, "\n".join([
            f"[{product}]", f'"Last InstPath"={reg_text(win_path(tmp_path / "old folder") + chr(92))}',
            '"Last Installed Version"="0.9"', f"[{product}\\0.9]",
            f'"UninstEXE"={reg_text(win_path(old / "PNUNS20.EXE"))}',
            f'"UninstFile"={reg_text(win_path(old / "Uninstall0001.DAT"))}']))
        wauto.start(command, cwd=folder)
        assert wauto.wait_exit(timeout=60) == -1
    finally:
        forget(wauto, tmp_path, app, publisher)

    assert not (old / "recorded.txt").exists(), "the earlier uninstaller ran"
    assert not dest.exists()
    trace = (folder / "pnex.txt").read_text(encoding="utf-8").splitlines()
    assert trace[0] == "Attach"
    assert trace[trace.index("EnterState 199"):] == ["EnterState 199", "AbortSetup 1 -> 1", "Init returns 1",
                                                     "Unload", "Detach"]
