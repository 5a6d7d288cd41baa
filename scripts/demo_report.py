#!/usr/bin/env python3
"""Prints what an installation left on the Windows of a Wine prefix.

    demo_report.py MANIFEST PACKAGE_FOLDER

The product's registry keys come from the manifest's [options] (Publisher,
AppName, AppVersion); the package's SETUP.EXE says its architecture. Keys
and folders are shown where a 64-bit program finds them: for the 32-bit
runtime (x86), HKEY_LOCAL_MACHINE\\Software is its view below Wow6432Node
and the system folder is SysWOW64. The uninstall log named there ("UninstFile") lists
what the run installed; every file, folder, registry value, INI line and
link of it is then looked up on the system itself through wauto.exe, so the
report shows what is really there, not only what the log says. Wine is
reached through scripts/wine-run.sh with SETUP_WINE_DIR, WAUTO_EXE and
SETUP_PKGTOOL from the environment.
"""

from __future__ import annotations

import datetime
import json
import os
import subprocess
import sys
import tempfile
import tomllib
from pathlib import Path, PureWindowsPath

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from target import X64, X86  # noqa: E402
from wauto import FILETIME_UNIX_EPOCH, Wauto  # noqa: E402

UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
# Kinds of uninstall log records.
APPLICATION, FILE, SHARED, FOLDER, REGISTRY, INI, RUN = 2, 3, 4, 5, 7, 8, 9
ROOTS = {1: "HKCU", 2: "HKLM"}
ATTRIBUTES = [(0x01, "read-only"), (0x02, "hidden"), (0x04, "system"), (0x20, "archive")]


def when(filetime: int) -> str:
    seconds = (filetime - FILETIME_UNIX_EPOCH) / 10_000_000
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")


def show_value(value: dict) -> str:
    data = value.get("data")
    return repr(data) if isinstance(data, str) else str(data)


def prefix_path(windows_path: str, prefix: Path) -> Path:
    """The Linux path of a C: path inside the prefix."""
    p = PureWindowsPath(windows_path)
    if p.drive.upper() != "C:":
        raise ValueError(f"not on drive C: {windows_path}")
    return prefix / "drive_c" / Path(*p.parts[1:])


def print_key(w: Wauto, root: str, key: str) -> dict:
    key = TARGET.key(root, key)
    answer = w.reg_values(root, key)
    if not answer["exists"]:
        return {}
    print(f"  {root}\\{key}")
    values = {}
    for v in answer["values"]:
        values[v["name"]] = v.get("data")
        print(f"      {v['name'] or '(default)'} = {show_value(v)}")
    return values


TARGET = X86


def report(manifest: Path, package: Path) -> int:
    global TARGET
    options = tomllib.loads(manifest.read_text(encoding="utf-8"))["options"]
    inspected = subprocess.run([os.environ["SETUP_PKGTOOL"], "inspect", "--json", str(package / "SETUP.EXE")],
                               check=True, capture_output=True, text=True)
    TARGET = {"x86": X86, "x64": X64}[json.loads(inspected.stdout)["Architecture"]]
    print(f"== the package is {TARGET.arch}: SETUP.EXE's system folder is {TARGET.system}, "
          f"Program Files {TARGET.program_files}, HKLM\\Software is HKLM\\{TARGET.hklm_software}")
    ini_folders = {0: None, 1: "C:\\windows", 2: TARGET.system.rstrip("\\")}
    product = f"Software\\{options['Publisher']}\\{options['AppName']}"
    version_key = f"{product}\\{options['AppVersion']}"
    wine_dir = Path(os.environ["SETUP_WINE_DIR"])
    wine_run = str(ROOT / "scripts" / "wine-run.sh")
    with tempfile.TemporaryDirectory() as tmp, \
            Wauto(wine_run, os.environ["WAUTO_EXE"], str(wine_dir), Path(tmp) / "wine.log") as w:
        print("== registry: the product's keys and the uninstall entry")
        found = {}
        for root in ("HKCU", "HKLM"):
            print_key(w, root, product)
            found.update(print_key(w, root, version_key))
            print_key(w, root, UNINSTALL_KEY + options["AppName"])
        log_name = found.get("UninstFile")
        if not log_name:
            print("== no uninstall log is registered: nothing was installed")
            return 1

        log = prefix_path(log_name, wine_dir / "prefix")
        inspected = subprocess.run([os.environ["SETUP_PKGTOOL"], "inspect", "--json", str(log)],
                                   check=True, capture_output=True, text=True)
        records = json.loads(inspected.stdout)["Records"]
        print(f"== the uninstall log {log_name}: {len(records)} records, each looked up on the system")
        # The INI lines of the destination name their file without its
        # folder; the application record (written last) gives the folder.
        destination = next((r["DestinationPath"] for r in records if r["Kind"] == APPLICATION), "")
        for r in records:
            kind = r["Kind"]
            if kind == APPLICATION:
                print(f"  application {r['AppName']!r} in {r['DestinationPath']}")
            elif kind in (FILE, SHARED, FOLDER):
                info = w.file_info(r["Path"])
                label = {FILE: "file", SHARED: "shared file", FOLDER: "folder"}[kind]
                if not info["exists"]:
                    # Links are logged as .lnk and .pif, so that either is
                    # removed; the system keeps one.
                    print(f"  {label:11} {r['Path']}  (logged for removal; not on disk)")
                    continue
                flags = ", ".join(name for bit, name in ATTRIBUTES if info["attributes"] & bit)
                size = "" if kind == FOLDER else f"  {info['size']} bytes"
                print(f"  {label:11} {r['Path']}{size}  {when(info['last_write'])}  [{flags}]")
                if r["Path"].lower().endswith(".lnk"):
                    link = w.link_read(r["Path"])
                    args = f" {link['arguments']}" if link["arguments"] else ""
                    print(f"              -> {link['path']}{args}  (in {link['working_dir'] or '-'})")
            elif kind == REGISTRY:
                root = ROOTS.get(r["RootKey"], str(r["RootKey"]))
                key = TARGET.key(root, r["KeyPath"])
                now = w.reg_read(root, key, r["ValueName"])
                there = show_value(now) if now["exists"] else "missing"
                print(f"  registry    {root}\\{key}  {r['ValueName']} = {there}")
            elif kind == INI:
                folder = ini_folders.get(r["Location"], "")
                path = r["FileName"] if folder == "" else (folder or destination.rstrip("\\")) + "\\" + r["FileName"]
                now = w.ini_read(path, r["Section"], r["Key"])
                there = repr(now["value"]) if now["exists"] else "missing"
                print(f"  INI line    {path}  [{r['Section']}] {r['Key']} = {there}")
            elif kind == RUN:
                print(f"  run at removal: {r}")
            else:
                print(f"  record of kind {kind}: {r}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(report(Path(sys.argv[1]), Path(sys.argv[2])))
