"""The wizard grows with the display's resolution. The real SETUP.EXE runs a
package with every page turned on at 96, 144 and 192 dots per inch, on both
Windows families, and on every page (and the About box the welcome page
opens) the visible controls are checked:

- each lies inside the dialog's client area;
- no two overlap, except a group box and a control inside it, a picture
  (the page picture, an icon, the bar) and a text beside it, and controls
  whose edges meet: rounding a shared edge in dialog units to pixels can
  make them overlap by one pixel;
- each keeps its place in dialog units: its rectangle (from the client
  area's corner) is, to the pixel, the one its template's dialog units
  give at the dialog's base units. Windows (and Wine, DIALOG_CreateControls)
  lays a template's control out as MulDiv(x, base width, 4), MulDiv(y,
  base height, 8) and its size the same way, each rounded on its own; a
  control the program makes itself at a rectangle of dialog units
  (MapDialogRect: the text view of the licence and readme pages) has each
  edge rounded instead. The units are read back from the layout at 96 dpi,
  where one unit is more than a pixel (7 x 13 base units), so each pixel
  value there has one number of units at most, and the control must be
  where one of the two ways puts those units. Scaling the 96 dpi pixels instead would need a tolerance: the
  two roundings of an edge at 96 dpi grow with the ratio and those at 192
  dpi add to them, up to 2.9 pixels at 192 dpi. A text that fitted at 96
  dpi therefore still fits, its control having grown with its font.
  Pictures keep their own size in pixels: an icon is drawn at the system's
  icon size, large or small (32 or 16 pixels at 96 dpi, growing with the
  resolution), a bitmap at its own size.

The base units are the font's average character width and height, whole
pixels, so the dialog does not grow by exactly the resolution's ratio: Wine
8's dialog font gives 7 x 13 at 96 dpi, 10 x 19 at 144 (1.43 and 1.46
times) and 13 x 24 at 192 (1.86 and 1.85 times). The test reads them off
the client area of a template of known size and checks that they grew by
about the resolution's ratio.

How Wine 8 takes the resolution (measured): each process reads
HKCU\\Control Panel\\Desktop "LogPixels" when it starts and, when that value
is missing (as in a new prefix), HKLM\\System\\CurrentControlSet\\Hardware
Profiles\\Current\\Software\\Fonts "LogPixels" (96 in a new prefix). A
change reaches the next process started, without a restart of the
wineserver. The test sets the first and puts it back afterwards, also
after an interrupted run (the earlier state is kept under a key of its
own until it is restored), and shows that a setup started afterwards is
laid out as at 96 dpi again.

Not checked here, because Wine cannot show it: whether a text needs more
room than its control (its extent can be measured only in the process
that owns the font; the scaling check stands in for it); the manifest's
resolution awareness (Wine 8 makes every process aware of the resolution
unless HKCU\\Control Panel\\Desktop "DpiScalingVer" is set, and with it set
it stops at "PerMonitorV2", which it does not know, and leaves the program
unaware); different resolutions per monitor (Wine 8 has one for all)."""

from __future__ import annotations

import time
from dataclasses import dataclass
from pathlib import Path

import pytest

from test_setup_run import build, forget, options_for, place_setup, toml_value
from wauto import Control, Rect, Wauto, WautoError, Window, quote_arg

RESOLUTIONS = (96, 144, 192)
# The templates' sizes in dialog units (src/ui/pages.rc).
PAGE_SIZE = (314, 190)
ABOUT_SIZE = (276, 186)
NEXT, ABOUT, ABOUT_OK = 1002, 1004, 20

SS_TYPEMASK, SS_ICON, SS_BITMAP, SS_REALSIZECONTROL = 0x1F, 0x03, 0x0E, 0x40
BS_TYPEMASK, BS_GROUPBOX = 0x0F, 0x07

DESKTOP = "Control Panel\\Desktop"
SAVED = "Software\\Setup page scaling test"  # keeps the value from before the test
REG_DWORD = 4

LICENCE = "{\\rtf1\\ansi {\\b Licence}\\par " + "A line of the licence agreement.\\par " * 40 + "}"
README = "Read me.\r\n" * 30


# -- the resolution ------------------------------------------------------------

def reg_exe(wauto: Wauto, *args: str) -> None:
    wauto.start(" ".join(["reg.exe", *(quote_arg(a) for a in args)]))
    assert wauto.wait_exit(timeout=60) == 0, f"reg.exe {args}"


def end_running(wauto: Wauto) -> None:
    """Ends the program the helper started, if one still runs."""
    try:
        wauto.kill()
    except WautoError:
        pass  # nothing was started


class Resolution:
    """Sets the prefix's resolution for the programs started next; puts the
    earlier value back with restore(), at the latest when the test ends."""

    def __init__(self, wauto: Wauto):
        self._wauto = wauto
        saved = wauto.reg_read("HKCU", SAVED, "LogPixels")
        if saved["key_exists"]:
            # An earlier run ended before it restored the value.
            self._put_back(saved)
        current = wauto.reg_read("HKCU", DESKTOP, "LogPixels")
        if current["exists"]:
            reg_exe(wauto, "add", "HKCU\\" + SAVED, "/v", "LogPixels", "/t", "REG_DWORD",
                    "/d", str(current["data"]), "/f")
        else:
            reg_exe(wauto, "add", "HKCU\\" + SAVED, "/f")

    def set(self, dpi: int) -> None:
        end_running(self._wauto)
        reg_exe(self._wauto, "add", "HKCU\\" + DESKTOP, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")

    def restore(self) -> None:
        end_running(self._wauto)
        saved = self._wauto.reg_read("HKCU", SAVED, "LogPixels")
        if saved["key_exists"]:
            self._put_back(saved)

    def _put_back(self, saved: dict) -> None:
        if saved["exists"]:
            assert saved["type"] == REG_DWORD
            reg_exe(self._wauto, "add", "HKCU\\" + DESKTOP, "/v", "LogPixels", "/t", "REG_DWORD",
                    "/d", str(saved["data"]), "/f")
        elif self._wauto.reg_read("HKCU", DESKTOP, "LogPixels")["exists"]:
            reg_exe(self._wauto, "delete", "HKCU\\" + DESKTOP, "/v", "LogPixels", "/f")
        reg_exe(self._wauto, "delete", "HKCU\\" + SAVED, "/f")


@pytest.fixture
def resolution(wauto: Wauto):
    res = Resolution(wauto)
    yield res
    res.restore()


# -- a run through every page ------------------------------------------------

@dataclass(frozen=True)
class Page:
    name: str  # the caption
    size: tuple[int, int]  # the template's size in dialog units
    client: Rect
    controls: tuple[Control, ...]  # the visible ones, in the window's order


def describe(wauto: Wauto, window: Window, size: tuple[int, int]) -> Page:
    # The caption is asked of the window itself: the answer comes when the
    # page's thread has finished what it was doing (setting up the page).
    caption = wauto.text(window)
    controls = tuple(c for c in wauto.children(window) if c.visible)
    return Page(caption, size, wauto.client(window), controls)


def next_dialog(wauto: Wauto, seen: set[int], page: bool, timeout: float = 60.0) -> Window | None:
    """The setup's next dialog not seen yet: with `page`, the next page (a
    dialog whose Next can be pressed; progress dialogs are passed over),
    or None when the setup ended."""
    end = time.monotonic() + timeout
    while True:
        for window in wauto.windows():
            if window.cls != "#32770" or window.hwnd in seen:
                continue
            if not page:
                return window
            try:
                controls = wauto.children(window)
            except WautoError:
                continue  # gone meanwhile
            if any(c.id == NEXT and c.visible and c.enabled for c in controls):
                return window
        try:
            code = wauto.wait_exit(timeout=0.1)
            assert code == 0, f"the setup ended with exit code {code}"
            return None
        except WautoError as error:
            if "time" not in str(error).lower():
                raise
        if time.monotonic() > end:
            shown = [(w.caption, [c.text for c in wauto.children(w) if c.visible]) for w in wauto.windows()]
            raise WautoError(f"no {'page' if page else 'dialog'} within {timeout:.0f} s; on screen: {shown}")


def run_pages(wauto: Wauto, shot, command: str, folder: Path, tag: str) -> list[Page]:
    """Runs the setup to its end, pressing Next on every page; gives every
    page and the About box, each saved as a picture."""
    pages = []
    seen: set[int] = set()
    wauto.start(command, cwd=folder)
    while (window := next_dialog(wauto, seen, page=True)) is not None:
        seen.add(window.hwnd)
        pages.append(describe(wauto, window, PAGE_SIZE))
        shot(window, f"{tag}-{len(pages):02d}")
        if len(pages) == 1:
            # The welcome page's About box.
            wauto.click(window, ABOUT)
            about = next_dialog(wauto, seen, page=False)
            assert about is not None, "the setup ended instead of showing the About box"
            seen.add(about.hwnd)
            pages.append(describe(wauto, about, ABOUT_SIZE))
            shot(about, f"{tag}-{len(pages):02d}")
            wauto.click(about, ABOUT_OK)
            wauto.wait_gone(about)
        wauto.click(window, NEXT)
    return pages


# -- the checks ----------------------------------------------------------------

def kind(c: Control) -> str:
    if c.cls.lower() == "static":
        if c.style & SS_TYPEMASK == SS_ICON:
            return "icon"
        if c.style & SS_TYPEMASK == SS_BITMAP:
            return "bar" if c.style & SS_REALSIZECONTROL else "bitmap"
        return "text"
    if c.cls.lower() == "button" and c.style & BS_TYPEMASK == BS_GROUPBOX:
        return "group"
    return "control"


def inside(inner: Rect, outer: Rect) -> bool:
    return outer[0] <= inner[0] and inner[2] <= outer[2] and outer[1] <= inner[1] and inner[3] <= outer[3]


def overlap(a: Rect, b: Rect) -> tuple[int, int]:
    return min(a[2], b[2]) - max(a[0], b[0]), min(a[3], b[3]) - max(a[1], b[1])


def layout_faults(page: Page) -> list[str]:
    faults = []
    for c in page.controls:
        if not inside(c.rect, page.client):
            faults.append(f"{c.id} {c.text!r} {c.rect} lies outside the client area {page.client}")
    for i, a in enumerate(page.controls):
        for b in page.controls[i + 1:]:
            width, height = overlap(a.rect, b.rect)
            if width <= 0 or height <= 0 or width == 1 or height == 1:
                continue  # apart, or edges that meet
            kinds = {kind(a), kind(b)}
            if "group" in kinds and (inside(b.rect, a.rect) if kind(a) == "group" else inside(a.rect, b.rect)):
                continue
            if "text" in kinds and kinds & {"icon", "bitmap", "bar"}:
                continue
            faults.append(f"{a.id} {a.text!r} {a.rect} and {b.id} {b.text!r} {b.rect} overlap by {width} x {height}")
    return faults


def base_units(page: Page) -> tuple[int, int]:
    """The dialog's base units, read off its client area; the client area
    must be the template's size in them exactly."""
    width, height = page.client[2] - page.client[0], page.client[3] - page.client[1]
    units = round(width * 4 / page.size[0]), round(height * 8 / page.size[1])
    assert (width, height) == (mul_div(page.size[0], units[0], 4), mul_div(page.size[1], units[1], 8)), (
        page.name, width, height, units)
    return units


def mul_div(a: int, b: int, c: int) -> int:
    """Windows' MulDiv for positive numbers: rounded, halves away from 0."""
    return (2 * a * b + c) // (2 * c)


def relative(rect: Rect, client: Rect) -> Rect:
    return rect[0] - client[0], rect[1] - client[1], rect[2] - client[0], rect[3] - client[1]


def dialog_units(pixels: int, base: int, divisor: int) -> int | None:
    """The whole number of dialog units that MulDiv(units, base, divisor)
    turns into `pixels`, or None when there is none (a length the template
    did not give)."""
    guess = pixels * divisor // base
    for units in range(max(guess - 1, 0), guess + 3):
        if mul_div(units, base, divisor) == pixels:
            return units
    return None


def scaling_faults(page: Page, reference: Page, dpi: int) -> list[str]:
    bx0, by0 = base_units(reference)
    bx, by = base_units(page)
    sx, sy = bx / bx0, by / by0
    ratio = dpi / 96
    if not (0.9 * ratio <= sx <= 1.05 * ratio and 0.9 * ratio <= sy <= 1.05 * ratio):
        return [f"the dialog grew {sx:.2f} x {sy:.2f} times at {dpi} dpi (base units {bx} x {by})"]
    assert [c.id for c in page.controls] == [c.id for c in reference.controls], page.name
    faults = []
    for c, c0 in zip(page.controls, reference.controls):
        actual = relative(c.rect, page.client)
        l0, t0, r0, b0 = relative(c0.rect, reference.client)
        corner = dialog_units(l0, bx0, 4), dialog_units(t0, by0, 8)
        if None in corner:
            faults.append(f"{c.id} {c.text!r} ({kind(c)}) is at {(l0, t0)} at 96 dpi, "
                          "which no place in dialog units gives")
            continue
        # The corner keeps its place in dialog units.
        x, y = mul_div(corner[0], bx, 4), mul_div(corner[1], by, 8)
        if kind(c) == "icon":
            # A large or a small icon at 96 dpi, as large again as the
            # resolution is.
            assert (r0 - l0, b0 - t0) in ((32, 32), (16, 16)), f"{c.id}: an icon of {(r0 - l0, b0 - t0)} at 96 dpi"
            sizes = [(mul_div(r0 - l0, dpi, 96), mul_div(b0 - t0, dpi, 96))]
        elif kind(c) == "bitmap":
            # A picture keeps its own size.
            sizes = [(r0 - l0, b0 - t0)]
        else:
            sizes = []
            # A template's control: its size in units, rounded on its own.
            cx, cy = dialog_units(r0 - l0, bx0, 4), dialog_units(b0 - t0, by0, 8)
            if cx is not None and cy is not None:
                sizes.append((mul_div(cx, bx, 4), mul_div(cy, by, 8)))
            # A rectangle mapped by MapDialogRect: its far edges in units.
            far = dialog_units(r0, bx0, 4), dialog_units(b0, by0, 8)
            if None not in far:
                sizes.append((mul_div(far[0], bx, 4) - x, mul_div(far[1], by, 8) - y))
        expected = [(x, y, x + width, y + height) for width, height in sizes]
        if not expected:
            faults.append(f"{c.id} {c.text!r} ({kind(c)}) is {(l0, t0, r0, b0)} at 96 dpi, "
                          "which no rectangle in dialog units gives")
        elif actual not in expected:
            faults.append(f"{c.id} {c.text!r} ({kind(c)}) is at {actual} in the client area, not at "
                          f"{' or '.join(map(str, expected))} where its dialog units put it "
                          f"({(l0, t0, r0, b0)} at 96 dpi)")
    return faults


# -- the package -------------------------------------------------------------

@pytest.fixture(params=["nt", "9x"])
def family(request) -> str:
    return request.param


def every_page_package(tools, work: Path, dest: Path, app: str) -> Path:
    (work / "texts").mkdir(parents=True)
    licence = work / "texts" / "licence.rtf"
    licence.write_text(LICENCE, encoding="ascii")
    readme = work / "texts" / "readme.txt"
    readme.write_text(README, encoding="ascii")
    options = options_for(
        app, dest, UseWelcomeDlg=True, UseUserInfoDlg=True, AskCompany=True, UseProfileSelDlg=True,
        UseChooseDestDlg=True, UseSetupTypeDlg=True, UseProgManDlg=True, UseStartCopyDlg=True, UseFinishDlg=True,
        ProgramGroup=app, UrlInfoAbout="https://example.com/scaling", ContactEmail="scaling@example.com",
        HelpTelephone="+1 555 0100")
    extra = f"""
[license]
file = {toml_value(licence.as_posix())}
format = "rich"

[readme]
file = {toml_value(readme.as_posix())}
format = "plain"

[[setup_type]]
caption = "Typical"

[[setup_type]]
caption = "Complete"
components = ["OPT1"]
"""
    return build(tools, work, options, {"app.exe": b"MZ scaling\r\n"}, extra)


def test_every_page_grows_with_the_resolution(e2e, tools, wauto, resolution, shot, tmp_path, family):
    app = f"Scaling Run {family}"
    dest = tmp_path / "dest"
    dest.mkdir()  # no question whether to make it
    folder = every_page_package(tools, tmp_path, dest, app)
    command = place_setup(e2e, wauto, folder, family)
    runs: dict[int, list[Page]] = {}
    try:
        for dpi in RESOLUTIONS:
            resolution.set(dpi)
            runs[dpi] = run_pages(wauto, shot, command, folder, f"{dpi}dpi")
        resolution.restore()
        # A setup started now is laid out as at 96 dpi again.
        wauto.start(command, cwd=folder)
        welcome = describe(wauto, next_dialog(wauto, set(), page=True), PAGE_SIZE)
        assert base_units(welcome) == base_units(runs[96][0])
    finally:
        end_running(wauto)
        forget(wauto, tmp_path, app, f"{app} Publisher")

    # Ten pages and the About box; the profile page on NT only (Windows 98
    # has no profiles).
    names = [page.name for page in runs[96]]
    assert len(names) == (11 if family == "nt" else 10), names
    for dpi in RESOLUTIONS[1:]:
        assert [page.name for page in runs[dpi]] == names, dpi
    faults = []
    for dpi in RESOLUTIONS:
        for page, reference in zip(runs[dpi], runs[96]):
            found = layout_faults(page) + (scaling_faults(page, reference, dpi) if dpi != 96 else [])
            faults += [f"{dpi} dpi, {page.name}: {fault}" for fault in found]
    assert not faults, "\n".join(faults)
