"""What a new package author gets from `pkgtool new` alone: the starter
manifest builds, as it is written, into one downloadable installer that
installs very silently on both Windows families with the defaults of a
normal installer (the destination under Program Files named after the
product, a program group with its shortcut, the uninstaller registered),
and its uninstaller takes everything away again."""

from __future__ import annotations

import os
import shutil
import subprocess

from target import TARGET
from test_setup_run import UNINSTALL_KEY, as_family, family, forget, quote_arg, win_path  # noqa: F401
from test_single_file import linux
from test_unattended import log_lines


def test_the_starter_manifest_builds_and_installs(e2e, tools, wauto, tmp_path, family):
    app = f"Starter {family}"
    starter = tmp_path / "starter"
    download = tmp_path / "download"
    download.mkdir()
    one_file = download / {"nt": "StarterSetup.exe", "9x": "StarterSetup9x.exe"}[family]
    for args in (["new", str(starter), "--name", app],
                 ["build", "--werror", str(starter / "setup.toml"), str(starter / "out"),
                  "--setup-exe", str(e2e.setup_exe), "--uninstaller", os.environ["UNINSTALLER_EXE"],
                  "--single-file", str(one_file), *TARGET.build_args]):
        result = subprocess.run([str(tools.pkgtool), *args], capture_output=True, text=True)
        assert result.returncode == 0, result.stdout + result.stderr

    as_family(wauto, one_file.name, family)
    # The default destination: the architecture's Program Files folder and
    # the name. A run that failed half-way may have left it.
    destination = TARGET.program_files + app
    programs = wauto.reg_read("HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                              "Programs")["data"]
    group = linux(e2e, programs + "\\" + app)

    def clean() -> None:
        forget(wauto, tmp_path, app, f"{app} Authors")
        shutil.rmtree(linux(e2e, destination), ignore_errors=True)
        shutil.rmtree(group, ignore_errors=True)

    clean()
    log = tmp_path / "install.log"
    try:
        wauto.start(f"{quote_arg(win_path(one_file))} /VERYSILENT /LOG={quote_arg(win_path(log))}", cwd=download)
        assert wauto.wait_exit(timeout=120) == 0
        assert log_lines(log)[-1] == "exit code 0"

        assert (linux(e2e, destination) / "readme.txt").read_bytes() == f"Thank you for installing {app}.\r\n".encode()
        entry = wauto.reg_read("HKLM", TARGET.machine_key(UNINSTALL_KEY + app), "UninstallString")
        assert entry["data"].startswith(TARGET.system + "PNUNS20.EXE "), entry
        assert wauto.reg_read("HKCU", f"Software\\{app}", "InstallDir")["data"].rstrip("\\") == destination
        assert (group / f"{app}.lnk").is_file()
        assert (group / "Uninstall.lnk").is_file()

        as_family(wauto, "PNUNS20.EXE", family)
        wauto.start(entry["data"] + " /VERYSILENT")
        assert wauto.wait_exit(timeout=60) == 0
        assert not linux(e2e, destination).exists()
        assert not group.exists()
    finally:
        clean()
