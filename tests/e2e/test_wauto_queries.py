"""The helper's queries of the machine's state (registry, shell links, file
times, profile files) give back exactly what was put there. State is set
up from Linux where Wine shows it unchanged (files, links, profiles) and
through the prefix's own reg.exe, started by the helper, for the registry.

Its window commands (list items and selection, scrolling, keys with
modifiers, rectangles) are tried on real windows of the system: the
classic open-file dialog (shown by file_dialog.exe), whose directory list
and drive combo box are owner-drawn and keep their strings, and WordPad's
rich edit. What the dialog does after a selection (the directory it
enters, the file it returns) shows that the notification reached it as a
click would. Rectangles are compared with the X server's own geometry of
the window and with the edges drawn on the screen."""

from __future__ import annotations

import calendar
import os
import re
import struct
import subprocess
import time
import uuid
from pathlib import Path

import pytest

from wauto import Picture, Wauto, WautoError, Window, filetime_to_unix, quote_arg, win_path

REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_MULTI_SZ = 1, 2, 4, 7
FILE_ATTRIBUTE_READONLY = 0x01
FILE_ATTRIBUTE_DIRECTORY = 0x10


def reg_exe(wauto: Wauto, *args: str) -> None:
    wauto.start(" ".join(["reg.exe", *(quote_arg(a) for a in args)]))
    assert wauto.wait_exit() == 0, f"reg.exe {args} failed"


@pytest.fixture
def reg_key(wauto: Wauto):
    """A fresh HKCU key, removed afterwards."""
    path = f"Software\\wauto test {uuid.uuid4().hex}"
    yield path
    reg_exe(wauto, "delete", "HKCU\\" + path, "/f")


def test_registry_values_read_back_exactly(wauto, reg_key):
    full = "HKCU\\" + reg_key
    values = [
        # (name, reg.exe type, reg.exe data, type, data)
        ("", "REG_SZ", "the default", REG_SZ, "the default"),
        ("Text", "REG_SZ", "C:\\Program Files\\Caf\u00e9 \u65e5\u672c", REG_SZ, "C:\\Program Files\\Caf\u00e9 \u65e5\u672c"),
        ("Empty", "REG_SZ", "", REG_SZ, ""),
        ("Expand", "REG_EXPAND_SZ", "%WINDIR%\\x", REG_EXPAND_SZ, "%WINDIR%\\x"),
        ("Big", "REG_DWORD", "0xffffffff", REG_DWORD, 0xFFFFFFFF),
        ("Multi", "REG_MULTI_SZ", "one\\0two words", REG_MULTI_SZ, ["one", "two words"]),
    ]
    for name, reg_type, reg_data, _, _ in values:
        reg_exe(wauto, "add", full, *(["/v", name] if name else ["/ve"]), "/t", reg_type, "/d", reg_data, "/f")
    reg_exe(wauto, "add", full + "\\Sub", "/f")

    for name, _, _, type_, data in values:
        assert wauto.reg_read("HKCU", reg_key, name) == {
            "key_exists": True, "exists": True, "type": type_, "data": data}, name

    listing = wauto.reg_values("HKCU", reg_key)
    assert listing["exists"] is True
    assert listing["keys"] == ["Sub"]
    assert sorted((v["name"], v["type"], v["data"]) for v in listing["values"]) == sorted(
        (name, type_, data) for name, _, _, type_, data in values)

    assert wauto.reg_read("HKCU", reg_key, "Missing") == {"key_exists": True, "exists": False}
    assert wauto.reg_read("HKCU", reg_key + "\\Nope", "Text") == {"key_exists": False, "exists": False}
    assert wauto.reg_values("HKCU", reg_key + "\\Nope")["exists"] is False


def test_file_info_gives_exact_times_attributes_and_size(wauto, tmp_path: Path):
    file = tmp_path / "data \u00e9.bin"
    file.write_bytes(b"x" * 70001)
    when = calendar.timegm((2001, 2, 3, 4, 5, 6)) + 0.25
    os.utime(file, (when, when))
    file.chmod(0o444)
    folder = tmp_path / "folder"
    folder.mkdir()

    info = wauto.file_info(file)
    assert info["exists"] is True
    assert info["size"] == 70001
    assert filetime_to_unix(info["last_write"]) == when
    assert info["attributes"] & FILE_ATTRIBUTE_READONLY
    assert not info["attributes"] & FILE_ATTRIBUTE_DIRECTORY

    info = wauto.file_info(folder)
    assert info["exists"] is True
    assert info["attributes"] & FILE_ATTRIBUTE_DIRECTORY

    assert wauto.file_info(tmp_path / "missing") == {"exists": False}
    assert wauto.file_info(tmp_path / "missing" / "deeper") == {"exists": False}


def test_ini_read_tells_missing_from_empty(wauto, tmp_path: Path):
    ini = tmp_path / "app.ini"
    ini.write_text("[Main]\r\nName=Some value\r\nEmpty=\r\n", encoding="ascii")
    cases = [
        (ini, "Main", "Name", {"exists": True, "value": "Some value"}),
        (ini, "main", "NAME", {"exists": True, "value": "Some value"}),
        (ini, "Main", "Empty", {"exists": True, "value": ""}),
        (ini, "Main", "Other", {"exists": False}),
        (ini, "Other", "Name", {"exists": False}),
        (tmp_path / "none.ini", "Main", "Name", {"exists": False}),
    ]
    for path, section, key, expected in cases:
        assert wauto.ini_read(path, section, key) == expected, (path.name, section, key)


# A shell link written by hand, field by field, so that what the helper
# reads back is checked against bytes it did not write itself.
SLDF = {"name": 0x04, "relative": 0x08, "dir": 0x10, "args": 0x20, "icon": 0x40}
HAS_LINK_INFO, IS_UNICODE = 0x02, 0x80
SHELL_LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")


def write_link(path: Path, target: str, strings: dict[str, str], icon_index: int, show: int,
               hotkey: int) -> None:
    flags = HAS_LINK_INFO | IS_UNICODE
    for key in strings:
        flags |= SLDF[key]
    header = struct.pack("<I16sII8s8s8sIiIHHII", 0x4C, SHELL_LINK_CLSID, flags, 0x20,
                         bytes(8), bytes(8), bytes(8), 0, icon_index, show, hotkey, 0, 0, 0)
    volume = struct.pack("<IIII", 17, 3, 0x12345678, 16) + b"\0"
    base = target.encode("ascii") + b"\0"
    header_size = 0x1C
    info_size = header_size + len(volume) + len(base) + 1
    link_info = struct.pack("<IIIIIII", info_size, header_size, 1, header_size,
                            header_size + len(volume), 0, header_size + len(volume) + len(base))
    link_info += volume + base + b"\0"
    data = b""
    for key in ("name", "relative", "dir", "args", "icon"):
        if key in strings:
            text = strings[key].encode("utf-16-le")
            data += struct.pack("<H", len(text) // 2) + text
    path.write_bytes(header + link_info + data + bytes(4))


def test_link_read_gives_the_link_fields(wauto, tmp_path: Path):
    link = tmp_path / "My app.lnk"
    write_link(link, "C:\\Program Files\\App\\app.exe", {
        "name": "Starts the app \u00e9\u65e5",
        "dir": "C:\\Program Files\\App",
        "args": "/x \"a b\" \u00e9",
        "icon": "C:\\Program Files\\App\\icons.dll",
    }, icon_index=3, show=1, hotkey=0x0641)

    assert wauto.link_read(link) == {
        "exists": True,
        "path": "C:\\Program Files\\App\\app.exe",
        "arguments": "/x \"a b\" \u00e9",
        "working_dir": "C:\\Program Files\\App",
        "description": "Starts the app \u00e9\u65e5",
        "icon_file": "C:\\Program Files\\App\\icons.dll",
        "icon_index": 3,
        "show_cmd": 1,
        "hotkey": 0x0641,
    }
    assert wauto.link_read(tmp_path / "missing.lnk") == {"exists": False}


# ---- window commands -------------------------------------------------------

def until(probe, accept, what: str, timeout: float = 10.0):
    """probe() again and again until accept() takes its value: a posted
    message is handled when the program gets to it."""
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if accept(value):
            return value
        if time.monotonic() > end:
            pytest.fail(f"{what}: still {value!r} after {timeout:.0f} s")
        time.sleep(0.05)


LBS_OWNERDRAWFIXED, LBS_HASSTRINGS = 0x10, 0x40
CBS_OWNERDRAWFIXED, CBS_HASSTRINGS = 0x10, 0x200
# The classic open-file dialog's controls.
FILE_LIST, DIR_LIST, DIR_TEXT, TYPE_COMBO, DRIVE_COMBO, NAME_EDIT, READ_ONLY = 1120, 1121, 1088, 1136, 1137, 1152, 1040


@pytest.fixture
def file_dialog(wauto: Wauto, e2e, tmp_path: Path):
    """The classic open-file dialog in a folder of two subfolders and three
    files; gives (window, folder, the file the chosen path is written to)."""
    folder = tmp_path / "start dir"
    (folder / "Sub One").mkdir(parents=True)
    (folder / "zeta").mkdir()
    for name in ("a.txt", "B.txt", "c.dat"):
        (folder / name).write_text(name)
    result = tmp_path / "chosen.txt"
    wauto.start(" ".join(quote_arg(win_path(p)) for p in (e2e.file_dialog_exe, folder, result)))
    window = wauto.wait_window(caption="Pick a file", cls="#32770")
    yield window, folder, result


def test_items_reads_owner_drawn_and_plain_lists(wauto, file_dialog):
    window, _, _ = file_dialog
    styles = {c.id: c.style for c in wauto.children(window)}
    # The two owner-drawn controls the dialog is chosen for.
    assert styles[DIR_LIST] & (LBS_OWNERDRAWFIXED | LBS_HASSTRINGS) == LBS_OWNERDRAWFIXED | LBS_HASSTRINGS
    assert styles[DRIVE_COMBO] & (CBS_OWNERDRAWFIXED | CBS_HASSTRINGS) == CBS_OWNERDRAWFIXED | CBS_HASSTRINGS
    cases = [
        # (control, items, selected)
        (DIR_LIST, ["[..]", "[Sub One]", "[zeta]"], -1),
        (FILE_LIST, ["a.txt", "B.txt", "c.dat"], -1),
        (TYPE_COMBO, ["All files (*.*)", "Text files (*.txt)"], 0),
        (DRIVE_COMBO, ["[-c-]", "[-z-]"], 1),
    ]
    for control, items, selected in cases:
        got = wauto.items(window, control)
        assert (got.items, got.selected) == (items, selected), control
    with pytest.raises(WautoError, match="is a Static, not a list box or combo box"):
        wauto.items(window, DIR_TEXT)


def test_select_tells_the_dialog_as_a_click_does(wauto, file_dialog):
    window, folder, result = file_dialog
    dir_text = lambda: wauto.text(window, DIR_TEXT)  # noqa: E731
    start_dir = win_path(folder).lower()  # the dialog shows its folder in lower case

    assert wauto.select(window, TYPE_COMBO, text="Text files (*.txt)") == 1
    until(lambda: wauto.items(window, FILE_LIST).items, lambda v: v == ["a.txt", "B.txt"], "files of the type")
    assert wauto.items(window, TYPE_COMBO).selected == 1

    assert wauto.select(window, FILE_LIST, index=1) == 1
    until(lambda: wauto.text(window, NAME_EDIT), lambda v: v == "B.txt", "the name a selection puts in the edit")

    assert wauto.select(window, DIR_LIST, text="[Sub One]", notify="dblclk") == 1
    until(dir_text, lambda v: v == start_dir + "\\sub one", "the folder entered")
    assert wauto.items(window, DIR_LIST).items == ["[..]"]
    wauto.select(window, DIR_LIST, text="[..]", notify="dblclk")
    until(dir_text, lambda v: v == start_dir, "the folder left")

    assert wauto.select(window, DRIVE_COMBO, text="[-c-]") == 0
    until(dir_text, lambda v: v == "c:\\", "the drive chosen")
    assert "[windows]" in wauto.items(window, DIR_LIST).items
    assert wauto.items(window, DRIVE_COMBO).selected == 0

    # Back to the folder through the list, then a double click on a file
    # opens it: the dialog ends and gives the file's path.
    wauto.select(window, DRIVE_COMBO, text="[-z-]")
    until(dir_text, lambda v: v == "z:\\", "the drive chosen")
    for part in folder.parts[1:]:
        wauto.select(window, DIR_LIST, text=f"[{part}]", notify="dblclk")
        until(dir_text, lambda v, p=part: v.endswith("\\" + p.lower()), f"folder {part}")
    wauto.select(window, FILE_LIST, text="a.txt", notify="dblclk")
    assert wauto.wait_exit() == 0
    assert result.read_text(encoding="utf-8").lower() == win_path(folder / "a.txt").lower()


def test_select_refuses_what_a_user_cannot_pick(wauto, file_dialog):
    window, _, _ = file_dialog
    cases = [
        # (control, arguments, error)
        (DIR_LIST, {"text": "[nope]"}, 'no item "[nope]" in control 1121; its items: ["[..]","[Sub One]","[zeta]"]'),
        (DIR_LIST, {"text": "[sub one]"}, 'no item "[sub one]"'),  # exact, case included
        (DIR_LIST, {"index": 3}, "no item 3 in control 1121 (3 items)"),
        (DIR_LIST, {"index": -1}, "no item -1"),
        (DIR_LIST, {}, "give index= or text=, one of them"),
        (DIR_LIST, {"index": 0, "text": "[..]"}, "give index= or text=, one of them"),
        (DIR_LIST, {"index": 0, "notify": "twice"}, "notify= must be change or dblclk"),
        (DIR_TEXT, {"index": 0}, "is a Static, not a list box or combo box"),
        (READ_ONLY, {"index": 0}, "control 1040 is hidden"),
        (4711, {"index": 0}, "no control 4711"),
    ]
    for control, args, error in cases:
        with pytest.raises(WautoError, match=re.escape(error)):
            wauto.select(window, control, **args)
    # Nothing was selected on the way, and the dialog is still open.
    assert wauto.items(window, DIR_LIST).selected == -1
    assert wauto.text(window, DIR_TEXT).endswith("\\start dir")


WORDPAD = "C:\\Program Files\\Windows NT\\Accessories\\wordpad.exe"
LINE = "line {:03d} of a long licence"
LINES = 200


@pytest.fixture
def rich_edit(wauto: Wauto, tmp_path: Path):
    """WordPad showing 200 lines of text; gives (window, rich edit id)."""
    text = tmp_path / "licence.txt"
    text.write_bytes("".join(LINE.format(i) + "\r\n" for i in range(1, LINES + 1)).encode("ascii"))
    wauto.start(quote_arg(WORDPAD) + " " + quote_arg(win_path(text)))
    window = wauto.wait_window(caption="licence.txt - Wine Wordpad", timeout=30)
    edit = next(c for c in wauto.children(window) if c.cls.lower().startswith("richedit"))
    until(lambda: wauto.view(window, edit.id)["count"], lambda n: n == LINES + 1, "the text loaded")
    yield window, edit.id


def test_scroll_moves_a_rich_edit_as_its_scroll_bar_does(wauto, rich_edit):
    window, edit = rich_edit
    top = lambda: wauto.view(window, edit)["top"]  # noqa: E731
    assert top() == 0
    wauto.scroll(window, edit, "bottom")
    at_bottom = until(top, lambda v: v > LINES // 2, "the first line shown at the bottom")
    wauto.scroll(window, edit, "top")
    until(top, lambda v: v == 0, "the first line shown at the top")
    wauto.scroll(window, edit, "pagedown")
    page = until(top, lambda v: v > 0, "the first line after a page down")
    wauto.scroll(window, edit, "pagedown")
    second = until(top, lambda v: v > page, "the first line after two pages down")
    # A page is what the edit shows (it scrolls by pixels: a part line may
    # come along), and the bottom shows the last lines.
    assert 1 < page < 50
    assert abs(second - 2 * page) <= 1
    assert at_bottom + page >= LINES
    with pytest.raises(WautoError, match="to= must be top, bottom or pagedown"):
        wauto.scroll(window, edit, "middle")


def test_scroll_and_view_on_a_list(wauto, file_dialog):
    window, folder, _ = file_dialog
    for i in range(60):
        (folder / "zeta" / f"f{i:02d}.dat").write_text("x")
    wauto.select(window, DIR_LIST, text="[zeta]", notify="dblclk")
    until(lambda: wauto.view(window, FILE_LIST)["count"], lambda n: n == 60, "the files of the folder")
    top = lambda: wauto.view(window, FILE_LIST)["top"]  # noqa: E731
    wauto.scroll(window, FILE_LIST, "pagedown")
    page = until(top, lambda v: v > 0, "the first item after a page down")
    wauto.scroll(window, FILE_LIST, "bottom")
    bottom = until(top, lambda v: v > page, "the first item at the bottom")
    assert bottom + page == 60  # the last page ends with the last item
    with pytest.raises(WautoError, match="is a Static, not a list or an edit"):
        wauto.view(window, DIR_TEXT)


def test_keys_with_modifiers_reach_the_control(wauto, rich_edit):
    window, edit = rich_edit
    view = lambda: wauto.view(window, edit)  # noqa: E731
    line = len(LINE.format(1))
    end = LINES * (line + 1)  # a rich edit keeps one character per line break
    steps = [
        # (key, mods, selection after it, first line shown is at the end)
        ("END", "ctrl", [end, end], True),
        ("HOME", "ctrl", [0, 0], False),
        ("END", None, [line, line], False),  # the modifier was let go
        ("HOME", "shift", [0, line], False),
        ("END", "ctrl+shift", [line, end], True),
    ]
    for vk, mods, selection, scrolled in steps:
        wauto.key(window, vk, control_id=edit, mods=mods)
        got = until(view, lambda v, s=selection: v["selection"] == s, f"{vk} with {mods}")
        assert (got["top"] > LINES // 2) == scrolled, (vk, mods, got)
    with pytest.raises(WautoError, match="mods= takes ctrl, shift and alt"):
        wauto.key(window, "END", control_id=edit, mods="win")


def x_geometry(e2e, title: str) -> tuple[int, int, int, int]:
    """The X server's rectangle of the top-level window with this title."""
    display_file = e2e.wine_dir / "xvfb.display"
    display = display_file.read_text().strip() if display_file.exists() else os.environ["DISPLAY"]
    out = subprocess.run(["xwininfo", "-display", display, "-name", title], check=True,
                         capture_output=True, text=True).stdout
    field = {k.strip(): v.strip() for k, _, v in (l.partition(":") for l in out.splitlines()) if v}
    x, y = int(field["Absolute upper-left X"]), int(field["Absolute upper-left Y"])
    return x, y, x + int(field["Width"]), y + int(field["Height"])


def edges_drawn(picture: Picture, origin: tuple[int, int], rect, background) -> list[str]:
    """The sides of rect (screen pixels) whose outermost pixel row is not
    the background while the row just outside it is."""
    left, top, right, bottom = (rect[0] - origin[0], rect[1] - origin[1], rect[2] - origin[0], rect[3] - origin[1])
    mx, my = (left + right) // 2, (top + bottom) // 2
    sides = {"left": ((left, my), (left - 1, my)), "right": ((right - 1, my), (right, my)),
             "top": ((mx, top), (mx, top - 1)), "bottom": ((mx, bottom - 1), (mx, bottom))}
    return [name for name, (inside, outside) in sides.items()
            if picture.pixel(*inside) != background and picture.pixel(*outside) == background]


def test_rectangles_are_where_the_screen_shows_them(wauto, e2e, file_dialog, shot):
    window, _, _ = file_dialog
    left, top, right, bottom = window.rect
    assert window.rect == x_geometry(e2e, "Pick a file")
    assert [w.rect for w in wauto.windows() if w.hwnd == window.hwnd] == [window.rect]

    client = wauto.client(window)
    frame = client[0] - left
    assert frame > 0 and right - client[2] == frame and bottom - client[3] == frame
    assert client[1] - top > frame  # the caption

    controls = [c for c in wauto.children(window) if c.visible]
    assert len(controls) >= 12
    for c in controls:
        assert client[0] <= c.rect[0] < c.rect[2] <= client[2], c
        assert client[1] <= c.rect[1] < c.rect[3] <= client[3], c

    picture = shot.picture(window, "file-dialog")
    background = picture.pixel(client[0] - left + 2, client[3] - top - 3)
    by_id = {c.id: c for c in controls}
    for control in (FILE_LIST, DIR_LIST, NAME_EDIT):
        assert edges_drawn(picture, (left, top), by_id[control].rect, background) == [
            "left", "right", "top", "bottom"], control
