"""A small drive on both Windows families: a tmpfs of 256 KiB mounted for
the test and linked as a Wine drive letter. A payload that does not fit is
refused before anything is written (the destination page's figures, the
unattended exit code 112); a drive that fills while the run goes on (the
extension takes the space when the installation phase is announced) ends
with the disk-full message, exit code 1603 and the drive as it was; an
installation log on a drive that fills ends there, and an unattended run
without boxes says so by exit code 1622; a read-only drive gives "Access
denied." with the file that could not be written.

Mounting needs root, or sudo without a password (which the setup script
needs as well); without either the scenarios fail and say so."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from test_setup_run import CAPTION, IDOK, NO_PAGES, build, family, forget, options_for, place_setup  # noqa: F401
from test_unattended import log_lines
from wauto import quote_arg, win_path

DRIVE_SIZE = 256 * 1024
NEXT, CANCEL = 1002, 1003
ABORT_EXIT = 10  # "Exit Setup" in the abort question
SPACE_TEXT = 108  # the destination page's figures


def _run_root(*args: str) -> subprocess.CompletedProcess:
    command = list(args) if os.geteuid() == 0 else ["sudo", "-n", *args]
    return subprocess.run(command, capture_output=True, text=True)


@pytest.fixture
def small_drive(e2e, tmp_path):
    """(letter, folder): the drive letter of a fresh 256 KiB tmpfs and where
    it is mounted. Both are undone at the end."""
    mount_point = tmp_path / "small drive"
    mount_point.mkdir()
    result = _run_root("mount", "-t", "tmpfs", "-o", f"size={DRIVE_SIZE},mode=0777", "tmpfs", str(mount_point))
    if result.returncode != 0:
        pytest.fail("a small drive needs a tmpfs mount (root, or sudo without a password): " + result.stderr)
    devices = e2e.wine_dir / "prefix" / "dosdevices"
    letter = next(c for c in "tsrqponmlkj" if not (devices / f"{c}:").exists() and not (devices / f"{c}:").is_symlink())
    link = devices / f"{letter}:"
    link.symlink_to(mount_point)
    try:
        yield letter.upper() + ":", mount_point
    finally:
        link.unlink()
        # Wine may still hold a file of the drive open for a moment.
        for _ in range(50):
            if _run_root("umount", str(mount_point)).returncode == 0:
                break
            time.sleep(0.1)
        else:
            pytest.fail(f"the small drive {mount_point} could not be unmounted")


def tree(folder: Path) -> dict[str, int]:
    return {str(p.relative_to(folder)): (p.stat().st_size if p.is_file() else -1) for p in sorted(folder.rglob("*"))}


def no_space_text(drive: str, needed: str, free: str) -> str:
    return (f"There is not enough space on {drive}\\: {needed} needed, {free} free.\n\n"
            "Free some space on the drive or choose another destination folder, then run Setup again.")


def needed_figure(text: str, free: str) -> int:
    """The needed KB of a message about the drive, whose free figure must be `free`."""
    match = re.fullmatch(r"There is not enough space on .:\\: (\d+) KB needed, (.*) free\.(?:\n\n.*)?", text,
                         re.S)
    assert match is not None, text
    assert match.group(2) == free, text
    return int(match.group(1))


# The payload does not fit: 300 KiB of files on a drive of 256 KiB; what the
# run needs besides (the uninstall log and its language copies) is less
# than 80 KiB.
TOO_BIG = {"app.exe": b"MZ" + bytes(300 * 1024 - 2)}


def test_a_payload_that_does_not_fit_is_refused_unattended_before_anything(e2e, tools, wauto, tmp_path, family,
                                                                             small_drive):
    letter, mount_point = small_drive
    app = f"Full Disk {family}"
    log = tmp_path / "setup log.txt"
    folder = build(tools, tmp_path, options_for(app, tmp_path / "unused", CreateUninstall=True), TOO_BIG)
    command = place_setup(e2e, wauto, folder, family)
    forget(wauto, tmp_path, app, f"{app} Publisher")
    try:
        wauto.start(" ".join([command, "/VERYSILENT", "/SUPPRESSMSGBOXES", f"/DIR={letter}\\App",
                              "/LOG=" + quote_arg(win_path(log))]), cwd=folder)
        assert wauto.wait_exit(timeout=90) == 112
        lines = log_lines(log)
        boxes = [line.split("): ", 1)[1] for line in lines if line.startswith("message (not shown")]
        assert len(boxes) == 1, lines
        needed = needed_figure(boxes[0].replace(" | ", "\n"), "256 KB")
        assert 300 < needed < 380, boxes[0]
        assert lines[-1] == "exit code 112"
        # Nothing was written: not even the destination folder.
        assert tree(mount_point) == {}
        assert not wauto.reg_read("HKCU", f"Software\\{app} Publisher\\{app}", "Last InstPath")["exists"]
    finally:
        forget(wauto, tmp_path, app, f"{app} Publisher")


def test_the_destination_page_shows_the_figures_and_refuses_a_drive_too_small(e2e, tools, wauto, tmp_path, shot,
                                                                               family, small_drive):
    letter, mount_point = small_drive
    app = f"Full Disk Page {family}"
    options = options_for(app, tmp_path / "unused", CreateUninstall=True, UseChooseDestDlg=True)
    options["DefaultDestPath"] = f"{letter}\\App"
    folder = build(tools, tmp_path, options, TOO_BIG)
    command = place_setup(e2e, wauto, folder, family)
    wauto.start(command, cwd=folder)
    page = wauto.wait_window(caption="Choose Destination Folder", timeout=60)
    shot(page, "destination")
    figures = re.fullmatch(r"Space needed: (\d+) KB    Space free: (.*)", wauto.text(page, SPACE_TEXT))
    assert figures is not None, wauto.text(page, SPACE_TEXT)
    assert figures.group(2) == "256 KB"
    assert 300 < int(figures.group(1)) < 380
    wauto.click(page, NEXT)
    box = wauto.wait_window(caption=CAPTION, cls="#32770", timeout=30)
    shot(box, "no-space")
    texts = [c.text for c in wauto.children(box) if c.visible and c.cls.lower() == "static" and c.text]
    assert texts[-1] == no_space_text(letter, figures.group(1) + " KB", "256 KB"), texts
    wauto.click(box, IDOK)
    wauto.wait_gone(box)
    # The page stays; nothing was written.
    assert wauto.wait_window(caption="Choose Destination Folder", timeout=10) == page
    assert tree(mount_point) == {}
    wauto.click(page, CANCEL)
    question = wauto.wait_window(caption="Exit Setup", timeout=30)
    wauto.click(question, ABORT_EXIT)
    assert wauto.wait_exit(timeout=60) == -1


def test_a_drive_that_fills_during_the_run_is_told_and_undone(e2e, tools, wauto, tmp_path, family, small_drive):
    letter, mount_point = small_drive
    app = f"Filled Disk {family}"
    log = tmp_path / "setup log.txt"
    folder = build(tools, tmp_path, options_for(app, tmp_path / "unused", CreateUninstall=True),
                   {"app.exe": b"MZ" + bytes(40 * 1024)})
    # Another program takes the drive's space when the phase begins.
    shutil.copy2(e2e.pnex_trace_dll, folder / "PNEX.DLL")
    (folder / "pnex.cfg").write_text(f"fill_on_state 110 {letter}\\filler.bin\n", encoding="ascii")
    command = place_setup(e2e, wauto, folder, family)
    forget(wauto, tmp_path, app, f"{app} Publisher")
    try:
        wauto.start(" ".join([command, "/VERYSILENT", "/SUPPRESSMSGBOXES", f"/DIR={letter}\\App",
                              "/LOG=" + quote_arg(win_path(log))]), cwd=folder)
        assert wauto.wait_exit(timeout=90) == 1603
        lines = log_lines(log)
        boxes = [line.split("): ", 1)[1] for line in lines if line.startswith("message (not shown")]
        assert boxes[0] == ("Setup could not write to this computer, so it undid everything it had changed. |  | "
                            f"{letter}\\App\\UILANG1.UDB | Disk full."), boxes
        assert boxes[1] == f"The installation of {app} was not completed.", boxes
        assert lines[-1] == "exit code 1603"
        # The drive holds what the other program wrote, and nothing of the run.
        assert list(tree(mount_point)) == ["filler.bin"]
        assert not wauto.reg_read("HKLM", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + app,
                                  "UninstallString")["exists"]
    finally:
        forget(wauto, tmp_path, app, f"{app} Publisher")


def test_an_installation_log_that_cannot_be_written_to_its_end_is_told_by_the_exit_code(e2e, tools, wauto, tmp_path,
                                                                                        family, small_drive):
    letter, mount_point = small_drive
    app = f"Cut Log {family}"
    dest = tmp_path / "installed"
    # A line for every file: more than the log's last page holds.
    payload = {"app.exe": b"MZ cut log", **{f"f{i}.txt": b"x" for i in range(80)}}
    folder = build(tools, tmp_path, options_for(app, dest), payload)
    shutil.copy2(e2e.pnex_trace_dll, folder / "PNEX.DLL")
    (folder / "pnex.cfg").write_text(f"fill_on_state 110 {letter}\\filler.bin\n", encoding="ascii")
    command = place_setup(e2e, wauto, folder, family)
    forget(wauto, tmp_path, app, f"{app} Publisher")
    try:
        wauto.start(" ".join([command, "/VERYSILENT", "/SUPPRESSMSGBOXES", f"/LOG={letter}\\setup.log"]), cwd=folder)
        assert wauto.wait_exit(timeout=90) == 1622
        # Installed all the same; the log holds whole lines up to the point
        # where the drive filled.
        assert (dest / "app.exe").read_bytes() == b"MZ cut log"
        lines = log_lines(mount_point / "setup.log")
        assert "installation phase: into " + win_path(dest) + "\\" in lines
        assert "exit code 1622" not in lines and len(lines) < 80 + 20
    finally:
        forget(wauto, tmp_path, app, f"{app} Publisher")


def test_a_drive_that_refuses_writes_names_the_file_and_why(e2e, tools, wauto, tmp_path, family, small_drive):
    letter, mount_point = small_drive
    app = f"Read-only Drive {family}"
    log = tmp_path / "setup log.txt"
    folder = build(tools, tmp_path, options_for(app, tmp_path / "unused"), {"app.exe": b"MZ never placed"})
    command = place_setup(e2e, wauto, folder, family)
    # The destination is there, on a drive that takes no writes.
    (mount_point / "App").mkdir()
    result = _run_root("mount", "-o", "remount,ro", str(mount_point))
    assert result.returncode == 0, result.stderr
    forget(wauto, tmp_path, app, f"{app} Publisher")
    try:
        wauto.start(" ".join([command, "/VERYSILENT", "/SUPPRESSMSGBOXES", f"/DIR={letter}\\App",
                              "/LOG=" + quote_arg(win_path(log))]), cwd=folder)
        assert wauto.wait_exit(timeout=90) == 1603
        lines = log_lines(log)
        boxes = [line.split("): ", 1)[1] for line in lines if line.startswith("message (not shown")]
        # The file and the system's reason (Wine's words; Windows says
        # "Access is denied."), never the temporary folder's message.
        assert boxes[0] == f"The installation of {app} was not completed. |  | {letter}\\App\\app.exe | Access denied.", \
            boxes
        assert tree(mount_point) == {"App": -1}
    finally:
        forget(wauto, tmp_path, app, f"{app} Publisher")
