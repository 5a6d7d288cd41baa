"""The helper's queries of the machine's state (registry, shell links, file
times, profile files) give back exactly what was put there. State is set
up from Linux where Wine shows it unchanged (files, links, profiles) and
through the prefix's own reg.exe, started by the helper, for the registry."""

from __future__ import annotations

import calendar
import os
import struct
import uuid
from pathlib import Path

import pytest

from wauto import Wauto, filetime_to_unix, quote_arg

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
