"""What the real SETUP.EXE trusts of what others can write, on the NT
family (where an administrator's run and a user's programs differ):
journals of unfinished runs named where a user's programs could name them,
or kept where they could be planted, are never undone; a destination given
with "..", doubled or trailing separators is installed in its plain form,
which the uninstaller then accepts; an installation log that cannot be made
is told by the exit code, without a box, when boxes are suppressed.

Wine keeps no access lists, so a standard user's write is modelled by
writing where Windows would let that user write: HKEY_CURRENT_USER, the
user's temporary folder, a folder under C:\\."""

from __future__ import annotations

import struct
import zlib
from pathlib import Path

from test_setup_run import quote_arg, win_path
from test_unattended import log_lines, run_watching
from test_uninstall import UNINSTALL_KEY, Machine, build, machine, uninstaller_exe  # noqa: F401
from target import TARGET

ROLLBACK_KEY = "Software\\PNSetup\\Rollback"


def journal(records: list[dict]) -> bytes:
    """A rollback journal as the runtime writes one: "PNRBJRNL", version 2,
    then records (kind, reserved, payload length, CRC-32 of the head's
    first 8 bytes and the payload) of three numbers, four texts and data."""
    out = b"PNRBJRNL" + struct.pack("<II", 2, 0)
    for r in records:
        payload = struct.pack("<III", r.get("root", 0), r.get("existed", 0), r.get("number", 0))
        for field in ("path", "other", "name", "value"):
            text = r.get(field, "").encode("utf-16-le")
            payload += struct.pack("<I", len(text) // 2) + text
        payload += struct.pack("<I", 0)
        head = struct.pack("<HHI", r["kind"], 0, len(payload))
        out += head + struct.pack("<I", zlib.crc32(payload, zlib.crc32(head))) + payload
    return out


def pointer(machine: Machine, root: str, app: str, folder: str | None) -> None:
    key = ROLLBACK_KEY if root == "HKEY_CURRENT_USER" else TARGET.machine_key(ROLLBACK_KEY)
    value = "-" if folder is None else '"' + folder.replace("\\", "\\\\") + '"'
    machine.reg_import(f'[{root}\\{key}]\n"{app}"={value}')


def test_journals_others_could_write_are_not_undone(e2e, tools, uninstaller_exe, wauto, machine, tmp_path):
    app, tag = "Trust Journal", "trj"
    product = build(tools, uninstaller_exe, tmp_path, app, tag, {}, {"normal/app.exe": b"MZ trust\r\n"})
    machine.forget(product)
    # What the planted journals would delete if they were undone: an INI
    # file of the Windows folder (a place the product's runs may write) and
    # the files of a folder of the user's.
    ini = machine.linux(f"C:\\windows\\{tag}.ini")
    ini.write_bytes(b"[Keep]\r\nk=1\r\n")
    victim = tmp_path / "victim"
    victim.mkdir()
    (victim / "mine.txt").write_bytes(b"the user's own\r\n")
    begin = {"kind": 1, "path": product.destination, "name": app, "value": f"Software\\{product.publisher}\\{app}"}
    deleting = journal([begin, {"kind": 3, "path": f"C:\\windows\\{tag}.ini"}])
    (victim / "JOURNAL.DAT").write_bytes(deleting)
    # A journal folder of the right form, named under HKEY_CURRENT_USER:
    # both are the user's programs' to write.
    planted = tmp_path / ("~PNS" + "0A" * 12)
    planted.mkdir()
    (planted / "JOURNAL.DAT").write_bytes(deleting)
    log = tmp_path / "setup.log"
    try:
        pointer(machine, "HKEY_CURRENT_USER", app, win_path(planted) + "\\")
        # Named where only administrators write, but a folder that is no
        # journal folder of theirs.
        pointer(machine, "HKEY_LOCAL_MACHINE", app, win_path(victim) + "\\")

        command = quote_arg(win_path(product.folder / "SETUP.EXE"))
        code, windows = run_watching(wauto, f"{command} /VERYSILENT /SUPPRESSMSGBOXES /LOG={quote_arg(win_path(log))}",
                                     product.folder)
        assert (code, windows) == (0, [])
        assert ini.read_bytes() == b"[Keep]\r\nk=1\r\n"
        assert sorted(p.name for p in victim.iterdir()) == ["JOURNAL.DAT", "mine.txt"]
        assert (planted / "JOURNAL.DAT").read_bytes() == deleting
        lines = log_lines(log)
        assert (f"rollback: the journal named for {app} ({win_path(victim)}\\) is not used: it does not lie where "
                "this run keeps its journals") in lines
        assert not any(line.startswith("rollback: undoing") for line in lines), lines
        # The administrator's name of it is dropped; the user's is not this
        # run's to read or remove.
        assert not wauto.reg_read("HKLM", TARGET.machine_key(ROLLBACK_KEY), app)["exists"]
        assert wauto.reg_read("HKCU", ROLLBACK_KEY, app)["data"] == win_path(planted) + "\\"
    finally:
        pointer(machine, "HKEY_CURRENT_USER", app, None)
        pointer(machine, "HKEY_LOCAL_MACHINE", app, None)
        ini.unlink(missing_ok=True)
        machine.forget(product)


# How /DIR may be written, and the plain folder each one is.
DESTINATIONS = [
    ("{root}\\Apps\\..\\Plain", "{root}\\Plain\\"),
    ("{root}\\Apps\\\\Plain", "{root}\\Apps\\Plain\\"),
    ("{root}\\Apps\\.\\Plain. ", "{root}\\Apps\\Plain\\"),
]


def test_a_destination_is_installed_in_its_plain_form_which_the_uninstaller_accepts(e2e, tools, uninstaller_exe,
                                                                                     wauto, machine, tmp_path):
    app, tag = "Trust Destination", "trd"
    product = build(tools, uninstaller_exe, tmp_path, app, tag, {}, {"normal/app.exe": b"MZ plain\r\n"})
    root = win_path(tmp_path / "dest")
    command = quote_arg(win_path(product.folder / "SETUP.EXE"))
    for given, plain in DESTINATIONS:
        given, plain = given.format(root=root), plain.format(root=root)
        machine.forget(product)
        try:
            # A quoted folder that ends in a backslash is written with two,
            # as Windows' own argument rules ask.
            wauto.start(f'{command} /VERYSILENT /SUPPRESSMSGBOXES "/DIR={given}\\\\"', cwd=product.folder)
            assert wauto.wait_exit(timeout=120) == 0, given
            assert machine.exists(plain + "app.exe"), given
            entry = wauto.reg_read("HKLM", TARGET.machine_key(UNINSTALL_KEY + app), "UninstallString")["data"]
            assert plain + "Uninstall" in entry, (given, entry)
            log = tmp_path / "removal.log"
            wauto.start(f"{entry} /VERYSILENT /LOG={quote_arg(win_path(log))}")
            assert wauto.wait_exit(timeout=120) == 0, (given, log.read_text(encoding="utf-8"))
            assert not machine.exists(plain.rstrip("\\")), given
        finally:
            machine.forget(product)


def test_a_log_that_cannot_be_made_is_told_by_the_exit_code(e2e, tools, uninstaller_exe, wauto, machine, tmp_path):
    app, tag = "Trust Log", "trl"
    product = build(tools, uninstaller_exe, tmp_path, app, tag, {}, {"normal/app.exe": b"MZ log\r\n"})
    machine.forget(product)
    command = quote_arg(win_path(product.folder / "SETUP.EXE"))
    nowhere = win_path(tmp_path / "no such folder" / "setup.log")
    code, windows = run_watching(wauto, f"{command} /VERYSILENT /SUPPRESSMSGBOXES /LOG={quote_arg(nowhere)}",
                                 product.folder)
    assert (code, windows) == (-1, [])
    assert not machine.exists(product.destination.rstrip("\\"))
