"""Fixtures of the end-to-end scenarios: SETUP.EXE in a fresh folder under
Wine, driven through wauto.exe. ctest passes the paths in the environment."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

from target import TARGET
from wauto import Picture, Wauto, Window, quote_arg, win_path


def pytest_collection_modifyitems(config, items):
    """A scenario runs on the Windows families of the tree's architecture:
    the 64-bit SETUP.EXE never on the 9x family, which ran no 64-bit code.
    Cases for the 9x family are left out of the x86_64 tree."""
    keep, drop = [], []
    for item in items:
        spec = getattr(item, "callspec", None)
        family = spec.params.get("family") if spec is not None else None
        (drop if family is not None and family not in TARGET.families else keep).append(item)
    if drop:
        config.hook.pytest_deselected(items=drop)
        items[:] = keep

ENV_VARS = ("SETUP_EXE", "WAUTO_EXE", "SETUP_WINE_RUN", "SETUP_WINE_DIR", "E2E_SCREENSHOTS", "SETUP_PROBE_EXE",
            "RECORDER_EXE", "PNEX_TRACE_DLL", "FILE_DIALOG_EXE", "UNINSTALLER_STAND_IN_EXE")


@dataclass(frozen=True)
class E2E:
    setup_exe: Path
    wauto_exe: Path
    wine_run: Path
    wine_dir: Path
    screenshots: Path
    setup_probe_exe: Path
    recorder_exe: Path
    pnex_trace_dll: Path  # the extension tests' tracing PNEX.DLL
    file_dialog_exe: Path  # shows the system's classic open-file dialog
    uninstaller_stand_in_exe: Path  # the recorder with the uninstaller's version resource


@pytest.fixture(scope="session")
def e2e() -> E2E:
    missing = [v for v in ENV_VARS if not os.environ.get(v)]
    if missing:
        pytest.fail("run the scenarios through ctest (missing " + ", ".join(missing) + ")")
    env = E2E(*(Path(os.environ[v]) for v in ENV_VARS))
    env.screenshots.mkdir(parents=True, exist_ok=True)
    # The prefix and display are normally up already (ctest's wine fixture);
    # this makes a scenario run on its own too. Output goes to a file: the
    # services it may start keep inherited pipes open.
    with open(env.wine_dir.parent / "e2e-wine-start.log", "wb") as log:
        subprocess.run([str(env.wine_run), "--start"], check=True, stdin=subprocess.DEVNULL,
                       stdout=log, stderr=log, env=dict(os.environ, SETUP_WINE_DIR=str(env.wine_dir)))
    return env


def _scenario_name(request: pytest.FixtureRequest) -> str:
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", request.node.name).strip("_")


@dataclass(frozen=True)
class Tools:
    pkgtool: Path
    languages: Path


@pytest.fixture(scope="session")
def tools() -> Tools:
    """The native package builder and the language sources."""
    pkgtool = Path(os.environ.get("SETUP_PKGTOOL", ""))
    if not pkgtool.is_file():
        pytest.fail(f"the package builder is missing ({pkgtool}); build the native preset first")
    return Tools(pkgtool, Path(os.environ["SETUP_LANGUAGES"]))


@pytest.fixture
def wauto(e2e: E2E, request: pytest.FixtureRequest, tmp_path: Path):
    with Wauto(str(e2e.wine_run), str(e2e.wauto_exe), str(e2e.wine_dir), tmp_path / "wine.log") as w:
        yield w


@pytest.fixture
def setup_dir(e2e: E2E, tmp_path: Path) -> Path:
    """A fresh package folder (with a space in its name) holding SETUP.EXE."""
    folder = tmp_path / "package dir"
    folder.mkdir()
    shutil.copy2(e2e.setup_exe, folder / "SETUP.EXE")
    return folder


@pytest.fixture
def setup_cmdline(setup_dir: Path) -> str:
    """The command line that starts the folder's SETUP.EXE, no switches."""
    return quote_arg(win_path(setup_dir / "SETUP.EXE"))


class Shots:
    """shot(window, name): saves the window's picture as
    <scenario>-<name>.png in the screenshot folder; returns its path.
    shot.picture(window, name) saves it the same way and returns its
    pixels (a wauto.Picture)."""

    def __init__(self, wauto: Wauto, folder: Path, scenario: str):
        self._wauto = wauto
        self._folder = folder
        self._scenario = scenario

    def __call__(self, window: Window, name: str) -> Path:
        return self._wauto.screenshot(window, self._path(name))

    def picture(self, window: Window, name: str) -> Picture:
        return self._wauto.picture(window, self._path(name))[0]

    def _path(self, name: str) -> Path:
        return self._folder / f"{self._scenario}-{name}.bmp"


@pytest.fixture
def shot(wauto: Wauto, e2e: E2E, request: pytest.FixtureRequest) -> Shots:
    return Shots(wauto, e2e.screenshots, _scenario_name(request))
