"""Drives Windows programs under Wine through wauto.exe's line protocol.

One wauto.exe runs per scenario, started through scripts/wine-run.sh
--stdio. Requests and answers are single lines; the answer to every request
is read before the next one is sent. Wine's background services may inherit
and keep the helper's output pipe open, so nothing here waits for the end of
that output: the helper is told to quit and its process is waited for.
"""

from __future__ import annotations

import json
import os
import select
import shutil
import struct
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

CONVERT = "/usr/bin/convert"

# How long to wait for an answer beyond the request's own timeout, so that a
# hung helper fails the scenario instead of hanging the test run.
ANSWER_GRACE_S = 30.0
FIRST_ANSWER_S = 120.0  # the first answer includes Wine starting the helper


def win_path(path: str | os.PathLike) -> str:
    """A Linux path as the program sees it under Wine (drive Z: is /)."""
    return "Z:" + str(Path(path).absolute()).replace("/", "\\")


def quote_arg(arg: str) -> str:
    """One argument quoted for a Windows command line (no backslash games:
    our paths never end in a backslash before the closing quote)."""
    return '"' + arg + '"'


class WautoError(Exception):
    """A request the helper could not carry out (its own message)."""


Rect = tuple[int, int, int, int]  # left, top, right, bottom in screen pixels


@dataclass(frozen=True)
class Window:
    hwnd: int
    caption: str
    cls: str
    pid: int
    visible: bool
    enabled: bool
    rect: Rect = (0, 0, 0, 0)  # the whole window, frame included

    @staticmethod
    def from_json(d: dict) -> "Window":
        return Window(d["hwnd"], d["caption"], d["class"], d["pid"], d["visible"], d["enabled"],
                      tuple(d["rect"]))


@dataclass(frozen=True)
class Control:
    hwnd: int
    parent: int
    id: int
    cls: str
    text: str
    style: int
    visible: bool
    enabled: bool
    checked: int
    rect: Rect = (0, 0, 0, 0)

    @staticmethod
    def from_json(d: dict) -> "Control":
        return Control(d["hwnd"], d["parent"], d["id"], d["class"], d["text"], d["style"],
                       d["visible"], d["enabled"], d["checked"], tuple(d["rect"]))


@dataclass(frozen=True)
class Items:
    """The strings of a list box or combo box and the selected index (-1: none)."""
    items: list[str]
    selected: int


def _escape(value: str) -> str:
    return (value.replace("\\", "\\\\").replace("\t", "\\t")
            .replace("\n", "\\n").replace("\r", "\\r"))


def _ms(seconds: float) -> int:
    return int(seconds * 1000)


class Wauto:
    """One helper process and, at a time, one program it started."""

    def __init__(self, wine_run: str, wauto_exe: str, wine_dir: str, log_path: Path):
        env = dict(os.environ, SETUP_WINE_DIR=wine_dir)
        self._log_path = log_path
        self._log = open(log_path, "wb")
        self._proc = subprocess.Popen(
            [wine_run, "--stdio", wauto_exe],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._log, env=env)
        self._buffer = b""
        self._first = True

    # -- protocol --------------------------------------------------------

    def request(self, command: str, wait_s: float = 0.0, **args) -> dict:
        fields = [command]
        for key, value in args.items():
            if value is None:
                continue
            if isinstance(value, bool):
                value = int(value)
            fields.append(f"{key.rstrip('_')}={_escape(str(value))}")
        self._proc.stdin.write(("\t".join(fields) + "\n").encode("utf-8"))
        self._proc.stdin.flush()
        limit = (FIRST_ANSWER_S if self._first else ANSWER_GRACE_S) + wait_s
        self._first = False
        answer = json.loads(self._read_line(limit))
        if not answer.pop("ok"):
            raise WautoError(f"{command}: {answer['error']}")
        return answer

    def _read_line(self, limit_s: float) -> str:
        fd = self._proc.stdout.fileno()
        end = time.monotonic() + limit_s
        while b"\n" not in self._buffer:
            left = end - time.monotonic()
            if left <= 0:
                raise WautoError(f"no answer from wauto.exe within {limit_s:.0f} s"
                                 + self._log_tail())
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            chunk = os.read(fd, 65536)
            if not chunk:
                raise WautoError(f"wauto.exe ended (exit status {self._ended_status()})"
                                 + self._log_tail())
            self._buffer += chunk
        line, _, self._buffer = self._buffer.partition(b"\n")
        return line.decode("utf-8")

    def _ended_status(self) -> int | None:
        # The output can close a moment before the process is gone (a crash
        # handler still running, Wine tearing the process down); wait a
        # little so the status and the log are whole.
        try:
            return self._proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            return None

    def _log_tail(self, limit: int = 4000) -> str:
        """The end of Wine's output for this helper, for the failure report."""
        self._log.flush()
        try:
            text = self._log_path.read_bytes()[-limit:].decode("utf-8", "replace")
        except OSError:
            return ""
        return "\n--- wine output (end) ---\n" + text if text.strip() else ""

    def close(self) -> None:
        """Ends the helper; a program it started and that still runs is killed."""
        if self._proc.poll() is None:
            try:
                self.request("quit")
                self._proc.stdin.close()
                self._proc.wait(timeout=30)
            except (WautoError, OSError, subprocess.TimeoutExpired):
                self._proc.kill()
                self._proc.wait()
        self._proc.stdout.close()
        self._log.close()

    def __enter__(self) -> "Wauto":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    # -- commands ----------------------------------------------------------

    def start(self, cmdline: str, cwd: str | os.PathLike | None = None) -> int:
        """Starts a program with exactly this command line (Windows form), in
        the folder `cwd` (a Linux path, or a Windows one as it is)."""
        return self.request("start", cmdline=cmdline,
                            dir=_windows(cwd) if cwd is not None else None)["pid"]

    def windows(self, any_process: bool = False, visible: bool = True) -> list[Window]:
        answer = self.request("windows", any=any_process or None, visible=visible)
        return [Window.from_json(w) for w in answer["windows"]]

    def wait_window(self, caption: str | None = None, cls: str | None = None,
                    timeout: float = 20.0, any_process: bool = False) -> Window:
        return Window.from_json(self.request(
            "wait_window", wait_s=timeout, caption=caption, class_=cls,
            timeout=_ms(timeout), any=any_process or None))

    def wait_gone(self, window: Window, timeout: float = 20.0, hidden: bool = False) -> None:
        self.request("wait_gone", wait_s=timeout, hwnd=window.hwnd, timeout=_ms(timeout),
                     hidden=hidden or None)

    def children(self, window: Window) -> list[Control]:
        return [Control.from_json(c) for c in self.request("children", hwnd=window.hwnd)["controls"]]

    def text(self, window: Window, control_id: int | None = None) -> str:
        return self.request("text", hwnd=window.hwnd, id=control_id)["text"]

    def click(self, window: Window, control_id: int, how: str | None = None) -> None:
        self.request("click", hwnd=window.hwnd, id=control_id, how=how)

    def set_text(self, window: Window, control_id: int, text: str) -> None:
        self.request("set_text", hwnd=window.hwnd, id=control_id, text=text)

    def key(self, window: Window, vk: str | int, control_id: int | None = None,
            mods: str | None = None) -> None:
        """Presses a key: posted, or with mods ("ctrl", "shift", "alt",
        joined by "+") sent to the window procedure with those keys held,
        which a control's own keys see but not dialog navigation."""
        self.request("key", hwnd=window.hwnd, id=control_id, vk=vk, mods=mods)

    def client(self, window: Window) -> Rect:
        """The window's client area in screen pixels."""
        return tuple(self.request("client", hwnd=window.hwnd)["rect"])

    def items(self, window: Window, control_id: int) -> Items:
        """The strings of a list box or combo box (owner-drawn ones that
        keep their strings too) and its selection."""
        answer = self.request("items", hwnd=window.hwnd, id=control_id)
        return Items(answer["items"], answer["selected"])

    def select(self, window: Window, control_id: int, index: int | None = None,
               text: str | None = None, notify: str | None = None) -> int:
        """Selects an item by index or exact text, then posts the parent the
        notification of a click (notify "change", the default) or of a
        double click ("dblclk": the click's, then the double click's);
        returns the index selected."""
        return self.request("select", hwnd=window.hwnd, id=control_id, index=index, text=text,
                            notify=notify)["index"]

    def scroll(self, window: Window, control_id: int, to: str) -> None:
        """Posts the control WM_VSCROLL: to "top", "bottom" or "pagedown"."""
        self.request("scroll", hwnd=window.hwnd, id=control_id, to=to)

    def view(self, window: Window, control_id: int) -> dict:
        """top (first visible item or line) and count (items or lines) of
        a list or an edit; for an edit also selection [start, end]."""
        return self.request("view", hwnd=window.hwnd, id=control_id)

    def screenshot(self, window: Window, path: Path) -> Path:
        """Saves the window as a BMP at path, then as PNG beside it when
        ImageMagick is there; returns the file that is left."""
        return _to_png(self._capture(window, path))

    def picture(self, window: Window, path: Path) -> tuple["Picture", Path]:
        """Like screenshot, and also gives the picture's pixels (read from
        the BMP before it is converted)."""
        bmp = self._capture(window, path)
        return read_bmp(bmp), _to_png(bmp)

    def _capture(self, window: Window, path: Path) -> Path:
        path.parent.mkdir(parents=True, exist_ok=True)
        bmp = path.with_suffix(".bmp")
        self.request("screenshot", hwnd=window.hwnd, file=win_path(bmp))
        return bmp

    def wait_exit(self, timeout: float = 20.0) -> int:
        """The program's full 32-bit exit code, as a signed number."""
        return self.request("wait_exit", wait_s=timeout, timeout=_ms(timeout))["exit_code"]

    def kill(self) -> int:
        return self.request("kill", wait_s=10.0)["exit_code"]

    def stop_at(self, log: str | os.PathLike, text: str, nth: int = 1, how: str = "kill",
                timeout: float = 60.0) -> dict:
        """Stops the started program the moment its log (a Linux path, or a
        Windows one) holds the `nth` line with `text`: how="kill" ends it as
        a crash does, how="freeze" suspends it (kill it afterwards). found
        is false when the program ended before such a line."""
        return self.request("stop_at", log=_windows(log), text=text, nth=nth, how=how, wait_s=timeout,
                            timeout=_ms(timeout))

    # -- the machine's state, as a Windows program sees it -----------------

    def reg_read(self, root: str, key: str, value: str = "") -> dict:
        """One registry value ("" is the key's default value): key_exists,
        exists, and when it exists type (REG_SZ 1, REG_EXPAND_SZ 2,
        REG_DWORD 4, ...) and data (str, int, list of str, or hex digits)."""
        return self.request("reg_read", root=root, key=key, value=value)

    def reg_values(self, root: str, key: str) -> dict:
        """exists, values (each name, type, data) and keys (subkey names)."""
        return self.request("reg_values", root=root, key=key)

    def link_read(self, path: str | os.PathLike) -> dict:
        """A shell link as the shell loads it: exists, path (raw), arguments,
        working_dir, description, icon_file, icon_index, show_cmd, hotkey.
        A Linux path is converted; a str starting with a drive is taken as
        it is."""
        return self.request("link_read", file=_windows(path))

    def file_info(self, path: str | os.PathLike) -> dict:
        """exists, attributes, creation, last_access, last_write (FILETIME
        numbers, UTC) and size, of a file or folder."""
        return self.request("file_info", path=_windows(path))

    def ini_read(self, path: str | os.PathLike, section: str, key: str) -> dict:
        """exists, and value when the key is there."""
        return self.request("ini_read", file=_windows(path), section=section, key=key)


def _to_png(bmp: Path) -> Path:
    """The BMP converted to a PNG beside it when ImageMagick is there;
    returns the file that is left."""
    if shutil.which(CONVERT):
        png = bmp.with_suffix(".png")
        if subprocess.run([CONVERT, str(bmp), str(png)], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            bmp.unlink()
            return png
    return bmp


@dataclass(frozen=True)
class Picture:
    """The pixels of a screenshot, (red, green, blue) by x and y from the
    top left corner."""
    width: int
    height: int
    rows: tuple[bytes, ...]  # top row first, 3 bytes per pixel in red, green, blue order

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel {x},{y} outside a {self.width}x{self.height} picture")
        row = self.rows[y]
        return row[3 * x], row[3 * x + 1], row[3 * x + 2]


def read_bmp(path: Path) -> Picture:
    """An uncompressed 24-bit BMP (what wauto.exe's screenshot writes, and
    what the scenarios draw themselves)."""
    data = path.read_bytes()
    if data[:2] != b"BM":
        raise ValueError(f"{path}: not a BMP file")
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0:
        raise ValueError(f"{path}: {bits} bits per pixel, compression {compression}; only plain 24-bit is read")
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        stored = abs(height) - 1 - y if height > 0 else y  # a positive height is stored bottom row first
        start = offset + stored * stride
        bgr = data[start:start + 3 * width]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    return Picture(width, abs(height), tuple(rows))


def write_bmp(path: Path, width: int, height: int, color: tuple[int, int, int]) -> None:
    """A plain 24-bit BMP of one colour, stored bottom row first."""
    stride = (width * 3 + 3) & ~3
    row = bytes((color[2], color[1], color[0])) * width + bytes(stride - 3 * width)
    pixels = row * height
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    path.write_bytes(header + info + pixels)


def _windows(path: str | os.PathLike) -> str:
    """Windows paths pass unchanged; Linux paths go through win_path."""
    text = str(path)
    if len(text) >= 2 and text[1] == ":":
        return text
    return win_path(path)


FILETIME_UNIX_EPOCH = 116444736000000000  # 1970-01-01 as a FILETIME


def filetime_to_unix(filetime: int) -> float:
    """A FILETIME number as seconds since 1970 (what os.stat gives)."""
    return (filetime - FILETIME_UNIX_EPOCH) / 10_000_000


NEXT_BUTTON = 1002
OK_BUTTON = 1
LANGUAGE_LIST = 1310  # the "Select Setup Language" box's list


def pass_pages(wauto: Wauto, shot=None, timeout: float = 120.0) -> int:
    """Lets the started setup run to its end, pressing Next (and Finish) on
    every page it shows, each once, and OK in the language box (the
    language it proposes); returns the exit code. `shot(window, name)`
    (optional) is given every page before it is passed."""
    pressed: set[int] = set()
    end = time.monotonic() + timeout
    while True:
        try:
            return wauto.wait_exit(timeout=0.5)
        except WautoError as error:
            if "time" not in str(error).lower():
                raise
            if time.monotonic() > end:
                shown = []
                for window in wauto.windows():
                    texts = [c.text for c in wauto.children(window) if c.visible and c.text]
                    shown.append(f"{window.caption!r} ({window.cls}): {texts}")
                raise WautoError(f"{error}; windows on screen: {shown}") from None
        for window in wauto.windows():
            if window.cls != "#32770" or window.hwnd in pressed:
                continue
            controls = wauto.children(window)
            if any(c.id == LANGUAGE_LIST and c.visible for c in controls):
                pressed.add(window.hwnd)
                wauto.click(window, OK_BUTTON)
                continue
            if any(c.id == NEXT_BUTTON and c.visible and c.enabled for c in controls):
                if shot is not None:
                    shot(window, f"page-{len(pressed) + 1}")
                pressed.add(window.hwnd)
                wauto.click(window, NEXT_BUTTON)
