"""Start-up with a package made by the builder: the options file is read
from its second name when the first is damaged, and a package without
language files stops with the language box and exit code -1."""

import shutil
import subprocess
from pathlib import Path

import pytest

from target import TARGET
from wauto import Control, win_path

CAPTION = "Setup V2.41"
NO_OPTIONS = "Unable to read SETUP.OP_/SETUP.OPT\nAborting\n"
NO_LANGUAGE = "Unable to load language support files. Setup failed !"

MANIFEST = """
[package]
options_file = "{options_file}"

[options]
AppName = "End to End"
Publisher = "Setup Runtime Tests"
AppVersion = "1.0"
DefaultDestPath = "{dest}"
CreateUninstall = false
IgnoreLastInstPath = true
UseWelcomeDlg = false
UseChooseDestDlg = false
UseSetupTypeDlg = false
UseStartCopyDlg = false
UseFinishDlg = false

[languages]
sources = [{sources}]
"""


def build_package(pkgtool: Path, languages: Path, work: Path, options_file: str) -> Path:
    """Builds a small package with the builder; returns its folder."""
    manifest = work / "setup.toml"
    # English alone: a package of two languages asks for one first.
    sources = ", ".join(f'"{p.as_posix()}"' for p in (languages / "english.toml",))
    dest = win_path(work / "dest").replace("\\", "\\\\")
    manifest.write_text(MANIFEST.format(options_file=options_file, sources=sources, dest=dest), encoding="utf-8")
    out = work / "built"
    result = subprocess.run([str(pkgtool), "build", str(manifest), str(out), *TARGET.build_args], capture_output=True,
                            text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return out


def visible_texts(controls: list[Control], cls: str) -> list[str]:
    return [c.text for c in controls if c.visible and c.cls.lower() == cls.lower() and c.text]


def only_box(wauto, shot, name: str):
    box = wauto.wait_window(caption=CAPTION, cls="#32770")
    shot(box, name)
    assert [w.hwnd for w in wauto.windows()] == [box.hwnd]
    return box


def press_ok_and_exit(wauto, box) -> int:
    controls = wauto.children(box)
    ok = [c for c in controls if c.visible and c.cls.lower() == "button" and c.text == "OK"]
    assert ok, "the box has no OK button"
    wauto.click(box, ok[0].id)
    wauto.wait_gone(box)
    return wauto.wait_exit()


@pytest.mark.parametrize("languages_present", [False, True], ids=["no-language-files", "with-language-files"])
def test_damaged_first_options_file_falls_back_to_the_second(
        wauto, setup_dir, setup_cmdline, shot, tools, tmp_path, languages_present):
    built = build_package(tools.pkgtool, tools.languages, tmp_path, "SETUP.OPT")
    for item in built.iterdir():
        if item.name.lower().endswith(".udb") and not languages_present:
            continue
        shutil.copy2(item, setup_dir / item.name)
    (setup_dir / "SETUP.OP_").write_bytes(b"\x00\x01damaged, not a packed file")

    wauto.start(setup_cmdline, cwd=setup_dir)
    if not languages_present:
        # The options were read (no options box); the language step is next.
        box = only_box(wauto, shot, "no-language")
        assert visible_texts(wauto.children(box), "Static") == [NO_LANGUAGE]
        assert press_ok_and_exit(wauto, box) == -1
    else:
        # Options and languages were read: the run goes past both without a
        # message; with every page off it installs the (empty) package
        # without a question and ends with 0.
        assert wauto.wait_exit(timeout=60) == 0
        assert all(w.caption != CAPTION for w in wauto.windows())
        assert (tmp_path / "dest").is_dir()


def test_package_without_language_files_stops_with_the_language_box(
        wauto, setup_dir, setup_cmdline, shot, tools, tmp_path):
    built = build_package(tools.pkgtool, tools.languages, tmp_path, "SETUP.OP_")
    shutil.copy2(built / "SETUP.OP_", setup_dir / "SETUP.OP_")
    shutil.copy2(built / "SETUP.DA_", setup_dir / "SETUP.DA_")

    wauto.start(setup_cmdline, cwd=setup_dir)
    box = only_box(wauto, shot, "no-language")
    assert visible_texts(wauto.children(box), "Static") == [NO_LANGUAGE]
    assert press_ok_and_exit(wauto, box) == -1


def test_both_options_files_damaged_show_the_options_box(wauto, setup_dir, setup_cmdline, shot, tools, tmp_path):
    built = build_package(tools.pkgtool, tools.languages, tmp_path, "SETUP.OP_")
    packed = (built / "SETUP.OP_").read_bytes()
    # A packed file cut in its stream and one with a flipped stream byte.
    (setup_dir / "SETUP.OP_").write_bytes(packed[: len(packed) // 2])
    flipped = bytearray(packed)
    flipped[len(flipped) // 2] ^= 0xFF
    (setup_dir / "SETUP.OPT").write_bytes(bytes(flipped))
    for item in built.glob("*.udb"):
        shutil.copy2(item, setup_dir / item.name)

    wauto.start(setup_cmdline, cwd=setup_dir)
    box = only_box(wauto, shot, "no-options")
    assert visible_texts(wauto.children(box), "Static") == [NO_OPTIONS]
    assert press_ok_and_exit(wauto, box) == -1
