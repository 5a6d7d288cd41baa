"""Start-up without a readable options file: one error box, nothing else,
and exit code -1 once the user has pressed OK."""

import pytest

from wauto import Control

CAPTION = "Setup V2.41"
NO_OPTIONS = "Unable to read SETUP.OP_/SETUP.OPT\nAborting\n"
SS_TYPEMASK = 0x1F
SS_ICON = 0x03

CASES = [
    # (switches after the program name, package files: name -> content)
    pytest.param("", {}, id="empty-folder"),
    pytest.param(' /S:"C:\\some folder"', {}, id="source-switch"),
    pytest.param("", {"SETUP.OP_": b"not a packed options file", "SETUP.OPT": b""},
                 id="both-options-files-unreadable"),
]


def visible(controls: list[Control], cls: str) -> list[Control]:
    return [c for c in controls if c.visible and c.cls.lower() == cls.lower()]


@pytest.mark.parametrize("switches, files", CASES)
def test_unreadable_options_show_one_box_and_exit_minus_one(
        wauto, setup_dir, setup_cmdline, shot, switches, files):
    for name, content in files.items():
        (setup_dir / name).write_bytes(content)

    wauto.start(setup_cmdline + switches, cwd=setup_dir)
    box = wauto.wait_window(caption=CAPTION, cls="#32770")
    shot(box, "no-options")

    # Nothing else has been shown before this message.
    assert [w.hwnd for w in wauto.windows()] == [box.hwnd]

    controls = wauto.children(box)
    statics = visible(controls, "Static")
    assert [s.text for s in statics if s.text] == [NO_OPTIONS]
    assert [s for s in statics if s.style & SS_TYPEMASK == SS_ICON], "the box shows no icon"
    buttons = visible(controls, "Button")
    assert [b.text for b in buttons] == ["OK"]

    wauto.click(box, buttons[0].id)
    wauto.wait_gone(box)
    assert wauto.wait_exit() == -1
