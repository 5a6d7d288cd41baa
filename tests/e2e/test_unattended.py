"""Unattended runs of the real SETUP.EXE on both Windows families: a very
silent install with a destination and a log shows no window and installs
what an interactive run installs; a silent one shows progress and no page;
failures under /VERYSILENT /SUPPRESSMSGBOXES end with -1, no window and the
reason in the log; a file in use under /NORESTART ends with 3010; switches
that cannot be used are refused before anything is read."""

from __future__ import annotations

import getpass
import time
from pathlib import Path

import pytest

from test_setup_run import (CAPTION, IDOK, UNINSTALL_KEY, build, damage_archive, family, forget,  # noqa: F401
                            options_for, place_setup, quote_arg, toml_value, win_path)
from target import TARGET
from wauto import Wauto, WautoError

PAGES_ON = {"UseWelcomeDlg": True, "UseUserInfoDlg": True, "AskCompany": True, "UserNameRequired": True,
            "UseChooseDestDlg": True, "UseSetupTypeDlg": True, "UseProgManDlg": True, "UseStartCopyDlg": True,
            "UseFinishDlg": True, "ProgramGroup": "Unattended Group"}

BROKEN_DAT = "The setup data file is damaged or incomplete. Please obtain a new copy of the setup package."
CREATE_DIR = "The destination folder could not be created."


def run_watching(wauto: Wauto, command: str, folder: Path, timeout: float = 90.0) -> tuple[int, list[str]]:
    """Starts the command and, until the program ends, lists every visible
    window of it ("caption (class)"), each once."""
    wauto.start(command, cwd=folder)
    seen: list[str] = []
    end = time.monotonic() + timeout
    while True:
        for window in wauto.windows():
            name = f"{window.caption} ({window.cls})"
            if name not in seen:
                seen.append(name)
        try:
            return wauto.wait_exit(timeout=0.05), seen
        except WautoError as error:
            if "time" not in str(error).lower() or time.monotonic() > end:
                raise


def log_lines(path: Path) -> list[str]:
    text = path.read_bytes().decode("utf-8")
    assert text.endswith("\r\n")
    # Each line: "YYYY-MM-DD HH:MM:SS.mmm " and the text.
    lines = text.split("\r\n")[:-1]
    for line in lines:
        assert line[4] == "-" and line[10] == " " and line[19] == "." and line[23] == " ", line
    return [line[24:] for line in lines]


def payload_with_types() -> tuple[dict[str, bytes], str]:
    """Files of NORMAL (in the source's normal folder) and of the second
    setup type's optional group."""
    return ({"app.exe": b"MZ unattended\r\n", "docs/guide.txt": b"The guide.\r\n", "big.bin": bytes(range(256)) * 4096},
            """
[[setup_type]]
caption = "Typical"

[[setup_type]]
caption = "Complete"
components = ["OPT1"]

[[shortcut]]
location = "group"
name = "Unattended App"
target = "%SEL_DESTPATH%app.exe"
""")


def build_with_optional(tools, work: Path, options: dict, payload: dict[str, bytes], extra: str) -> Path:
    """A package whose NORMAL group holds `payload` and whose OPT1 group
    holds extra.txt (installed with the second setup type)."""
    import subprocess
    source = work / "source"
    for name, data in payload.items():
        path = source / "normal" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    (source / "opt1").mkdir(parents=True, exist_ok=True)
    (source / "opt1" / "extra.txt").write_bytes(OPTIONAL_TEXT)
    lines = ["[options]"] + [f"{key} = {toml_value(value)}" for key, value in options.items()]
    lines += ["", "[payload]", 'NORMAL = "normal"', 'OPT1 = "opt1"', "", "[languages]",
              f"sources = [{toml_value((tools.languages / 'english.toml').as_posix())}]", extra]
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


OPTIONAL_TEXT = b"Only with the complete type.\r\n"


def test_very_silent_install_shows_no_window_and_logs_every_file(e2e, tools, wauto, tmp_path, family):
    dest = tmp_path / "very silent"
    log = tmp_path / "setup log.txt"
    app = f"Unattended Run {family}"
    publisher = f"{app} Publisher"
    payload, extra = payload_with_types()
    options = options_for(app, tmp_path / "never used", CreateUninstall=True, **PAGES_ON)
    folder = build_with_optional(tools, tmp_path, options, payload, extra)
    command = place_setup(e2e, wauto, folder, family)
    forget(wauto, tmp_path, app, publisher)
    try:
        code, windows = run_watching(wauto, " ".join([
            command, "/VERYSILENT", "/DIR=" + quote_arg(win_path(dest)), "/LOG=" + quote_arg(win_path(log)),
            "/TYPE=2", "/USERNAME=" + quote_arg("Ada Lovelace"), "/COMPANY=Engines"]), folder)
        assert code == 0
        assert windows == []
        for name, data in payload.items():
            assert (dest / name).read_bytes() == data, name
        assert (dest / "extra.txt").read_bytes() == OPTIONAL_TEXT
        lines = log_lines(log)
        destination = win_path(dest) + "\\"
        for name in [*payload, "extra.txt"]:
            assert f"file {destination}{name.replace('/', chr(92))}: new" in lines, name
        assert lines[-1] == "exit code 0"
        # The 32-bit program says where its system folder and registry view
        # are on 64-bit Windows; the 64-bit one has nothing to say.
        wow64 = ("a 32-bit program on 64-bit Windows (WOW64): its system folder is SysWOW64, its "
                 "HKEY_LOCAL_MACHINE\\Software the 32-bit view")
        assert (wow64 in lines) == (TARGET.arch == "x86")
        assert any(line.startswith("shortcut ") and line.endswith("Unattended App.lnk -> " + destination +
                                                                   "app.exe: made") for line in lines)
        name = wauto.reg_read("HKLM", TARGET.machine_key(f"Software\\{publisher}\\{app}\\1.0"), "Name")
        assert name["data"] == "Ada Lovelace"
        last = wauto.reg_read("HKCU", f"Software\\{publisher}\\{app}", "Last InstPath")
        assert last["data"] == destination
    finally:
        forget(wauto, tmp_path, app, publisher)


# The uninstall entry's owner comes from what the user information page
# shows (the login name unless changed) or from /USERNAME and /COMPANY; a
# package without the page and a run without the switches name nobody.
OWNER_CASES = {
    "no page, no switch": ({}, [], None, None),
    "no page, the switches": ({}, ["/USERNAME=" + quote_arg("Ada Lovelace"), "/COMPANY=Engines"],
                              "Ada Lovelace", "Engines"),
    "the page, no switch": ({"UseUserInfoDlg": True, "AskCompany": True}, [], getpass.getuser(), None),
    "the page, the switches": ({"UseUserInfoDlg": True, "AskCompany": True},
                               ["/USERNAME=Grace", "/COMPANY=" + quote_arg("Navy Labs")], "Grace", "Navy Labs"),
}


@pytest.mark.parametrize("case", OWNER_CASES)
def test_the_uninstall_entry_names_the_owner_the_page_or_the_switches_give(e2e, tools, wauto, tmp_path, family,
                                                                            case):
    options, switches, owner, company = OWNER_CASES[case]
    app = f"Owner Run {family} {len(switches)}{len(options)}"
    publisher = f"{app} Publisher"
    dest = tmp_path / "owner"
    folder = build(tools, tmp_path, options_for(app, dest, CreateUninstall=True, **options), {"app.exe": b"MZ"})
    command = place_setup(e2e, wauto, folder, family)
    forget(wauto, tmp_path, app, publisher)
    try:
        code, _ = run_watching(wauto, " ".join([command, "/VERYSILENT", *switches]), folder)
        assert code == 0
        entry = TARGET.machine_key(UNINSTALL_KEY + app)
        assert wauto.reg_read("HKLM", entry, "UninstallString")["exists"]
        for name, expected in (("RegOwner", owner), ("RegCompany", company)):
            value = wauto.reg_read("HKLM", entry, name)
            assert value["exists"] == (expected is not None), name
            if expected is not None:
                assert value["data"] == expected, name
    finally:
        forget(wauto, tmp_path, app, publisher)


def test_silent_install_shows_progress_and_no_page(e2e, tools, wauto, tmp_path, family):
    dest = tmp_path / "silent"
    app = f"Silent Run {family}"
    # Enough files that the copying dialog stays up for a while (at a few
    # thousand files a second).
    payload = {f"d{i // 500}/f{i}.txt": bytes([65 + i % 26]) * 512 for i in range(4000)}
    payload["data23.bin"] = bytes([23]) * (1 << 20)
    folder = build(tools, tmp_path, options_for(app, dest, **PAGES_ON), payload, '[[setup_type]]\ncaption = "Typical"\n')
    command = place_setup(e2e, wauto, folder, family)
    try:
        code, windows = run_watching(wauto, f"{command} /SILENT /USERNAME=Someone", folder)
        assert code == 0
        assert "Installing (#32770)" in windows, windows
        pages = {"Welcome", "Choose Destination Folder", "Setup Type", "Select Program Folder", "Ready to Install",
                 "User Information", "Setup Complete"}
        assert not [w for w in windows if w.rsplit(" (", 1)[0] in pages], windows
        assert (dest / "data23.bin").stat().st_size == 1 << 20
    finally:
        forget(wauto, tmp_path, app, f"{app} Publisher")


def damaged(folder: Path, family: str, dest: Path) -> str:
    damage_archive(folder, family)
    return ""


def no_language(folder: Path, family: str, dest: Path) -> str:
    for language in folder.glob("lng*.udb"):
        language.unlink()
    return ""


def unreachable(folder: Path, family: str, dest: Path) -> str:
    # A drive that is not there.
    return "/DIR=" + quote_arg("Q:\\nowhere\\app")


FAILURES = {
    "damaged-archive": (damaged, BROKEN_DAT + " | [SETUP.DA_ decompression failed]"),
    "no-language-file": (no_language, None),
    "destination-cannot-be-made": (unreachable, CREATE_DIR + " | Unable to create target directory."),
}


@pytest.mark.parametrize("failure", list(FAILURES))
def test_a_failure_without_boxes_ends_with_its_reason_in_the_log(e2e, tools, wauto, tmp_path, family, failure):
    change, reason = FAILURES[failure]
    dest = tmp_path / "dest"
    log = tmp_path / "failed.log"
    app = f"Failing Run {family}"
    folder = build(tools, tmp_path, options_for(app, dest), {"app.exe": b"MZ\r\n" * 500})
    more = change(folder, family, dest)
    command = place_setup(e2e, wauto, folder, family)
    try:
        code, windows = run_watching(wauto, " ".join(filter(None, [
            command, "/VERYSILENT", "/SUPPRESSMSGBOXES", "/LOG=" + quote_arg(win_path(log)), more])), folder)
        assert code == -1
        assert windows == []
        lines = log_lines(log)
        messages = [line for line in lines if line.startswith("message (not shown, answered OK): ")]
        assert messages, lines
        if reason is not None:
            assert messages[0].endswith(reason), messages
        assert lines[-1] == "exit code -1"
        assert not (dest / "app.exe").exists()
    finally:
        forget(wauto, tmp_path, app, f"{app} Publisher")


def test_a_file_in_use_under_no_restart_ends_with_3010(e2e, tools, wauto, tmp_path, family):
    dest = tmp_path / "dest"
    dest.mkdir()
    log = tmp_path / "in use.log"
    app = f"In Use Run {family}"
    running = e2e.setup_exe.read_bytes()
    # A running program is in use: a copy of SETUP.EXE that waits on its
    # "no options" box.
    (dest / "app.exe").write_bytes(running)
    folder = build(tools, tmp_path, options_for(app, dest, OverwriteMode=1), {"app.exe": b"MZ the new app\r\n"})
    command = place_setup(e2e, wauto, folder, family)
    target = win_path(dest / "app.exe")
    holder = Wauto(str(e2e.wine_run), str(e2e.wauto_exe), str(e2e.wine_dir), tmp_path / "holder.log")
    try:
        holder.start(quote_arg(target), cwd=dest)
        holder.wait_window(caption=CAPTION, cls="#32770")
        code, windows = run_watching(wauto, " ".join([
            command, "/VERYSILENT", "/NORESTART", "/LOG=" + quote_arg(win_path(log))]), folder)
        assert code == 3010
        assert windows == []
        lines = log_lines(log)
        assert f"file {target}: in use; replaced when Windows restarts" in lines
        assert lines[-2:] == ["files wait for a restart of Windows; not restarting (exit code 3010)",
                              "exit code 3010"]
        assert (dest / "app.exe").read_bytes() == running
    finally:
        holder.close()
        from test_setup_run import drop_queued_moves
        drop_queued_moves(wauto, tmp_path, e2e.wine_dir / "prefix" / "drive_c", target)
        forget(wauto, tmp_path, app, f"{app} Publisher")


REFUSALS = {
    "unknown": ("/QUIET", 'Unknown switch "/QUIET".'),
    "relative-dir": ("/DIR=relative\\app", 'The folder of /DIR="relative\\app" cannot be used: give a full path on '
                     'a drive or a share, shorter than 259 characters.'),
    "type-not-offered": ("/TYPE=3", "The package has no setup type 3."),
    # A quote left open would take every switch after it into the value.
    "unclosed-quote": ('/GROUP="Demo /TYPE=1', 'A quote in "/GROUP=Demo /TYPE=1" is not closed, so the rest of the '
                       'line would be its value. A backslash just before a quote makes the quote part of the text: '
                       'end a quoted folder with two backslashes, or with none.'),
    "group-outside": ('/GROUP="..\\Startup"', 'The program group of /GROUP="..\\Startup" cannot be used: it must be '
                      'a folder name below the Programs folder (no leading backslash, no colon, no "..").'),
}


@pytest.mark.parametrize("refusal", list(REFUSALS))
def test_a_switch_that_cannot_be_used_is_refused_before_anything(e2e, tools, wauto, tmp_path, family, refusal):
    switch, reason = REFUSALS[refusal]
    dest = tmp_path / "dest"
    log = tmp_path / "refused.log"
    app = f"Refused Run {family}"
    folder = build(tools, tmp_path, options_for(app, dest), {"app.exe": b"MZ\r\n"})
    command = place_setup(e2e, wauto, folder, family)
    # Shown as a box when boxes are not suppressed.
    wauto.start(f"{command} /SILENT {switch}", cwd=folder)
    box = wauto.wait_window(caption=CAPTION, cls="#32770", timeout=30)
    texts = [c.text for c in wauto.children(box) if c.visible and c.cls.lower() == "static" and c.text]
    assert texts == [reason + "\n\nSetup /? lists the switches."]
    wauto.click(box, IDOK)
    assert wauto.wait_exit(timeout=30) == -1
    # Logged, and no box, when they are.
    code, windows = run_watching(wauto, " ".join([
        command, "/VERYSILENT", "/SUPPRESSMSGBOXES", "/LOG=" + quote_arg(win_path(log)), switch]), folder)
    assert (code, windows) == (-1, [])
    lines = log_lines(log)
    assert f"refused: {reason}" in lines
    assert lines[-1] == "exit code -1"
    assert not dest.exists()


FILES_LOCKED = ("Some files could not be replaced because they are in use. They will be replaced when Windows "
                "restarts.")


def test_no_restart_in_an_interactive_run_says_why_instead_of_offering_it(e2e, tools, wauto, tmp_path, shot,
                                                                           family):
    dest = tmp_path / "dest"
    dest.mkdir()
    app = f"No Restart Page {family}"
    running = e2e.setup_exe.read_bytes()
    (dest / "app.exe").write_bytes(running)
    folder = build(tools, tmp_path, options_for(app, dest, OverwriteMode=1, UseFinishDlg=True),
                   {"app.exe": b"MZ the new app\r\n"})
    command = place_setup(e2e, wauto, folder, family)
    target = win_path(dest / "app.exe")
    holder = Wauto(str(e2e.wine_run), str(e2e.wauto_exe), str(e2e.wine_dir), tmp_path / "holder.log")
    try:
        holder.start(quote_arg(target), cwd=dest)
        holder.wait_window(caption=CAPTION, cls="#32770")
        wauto.start(f"{command} /NORESTART", cwd=folder)
        page = wauto.wait_window(caption="Setup Complete", cls="#32770", timeout=60)
        shot(page, "finish-no-restart")
        controls = {c.id: c for c in wauto.children(page)}
        assert not controls[25].visible  # the restart box
        assert controls[102].visible and controls[102].text == FILES_LOCKED
        wauto.click(page, 1002)
        assert wauto.wait_exit(timeout=60) == 3010
    finally:
        holder.close()
        from test_setup_run import drop_queued_moves
        drop_queued_moves(wauto, tmp_path, e2e.wine_dir / "prefix" / "drive_c", target)
        forget(wauto, tmp_path, app, f"{app} Publisher")
