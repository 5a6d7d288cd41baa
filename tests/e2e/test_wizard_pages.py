"""The wizard's pages as a user meets them: the real SETUP.EXE under Wine
on both Windows families, driven page by page through the automation
helper, forward and back, with the choices a user makes; then what the run
installed where those choices said. The texts each page shows are read
from the language sources (languages/*.toml), the input of the package, and
compared on every page, in English and in German.

How the user's hand is played here:
- The close box is Alt+F4, sent to the page: the key and the caption's
  close button both reach the window as the system command SC_CLOSE (the
  helper has no mouse).
- Escape and Enter are posted to the page as the keyboard would, so they
  pass through the page's message loop and its dialog keys.
- What a key or a click must *not* do is checked after `settle`: the helper
  sends the program a message and waits for the answer a few times, and a
  message sent from another thread is handled only when the program asks
  for its next message, so every click or key posted before has been
  handled by then.
- German needs a de_DE locale for Wine (it takes the user's language from
  LC_ALL); the scenario compiles one with localedef into the build tree and
  points LOCPATH at it, so nothing on the machine changes.

A Next command that reaches the user information page while its button is
disabled: the helper refuses to click a disabled control and Wine's dialog
keys never press a disabled default button, but a button's own keyboard
handling tells its parent of a click whether it is enabled or not. So the
Space key is sent to the disabled Next itself (with Shift held, which the
helper needs to send rather than post it): the page hears Next as from a
click and must stay."""

from __future__ import annotations

import json
import os
import pwd
import shutil
import subprocess
import time
import tomllib
from dataclasses import dataclass
from pathlib import Path, PureWindowsPath

import pytest

from target import TARGET
from wauto import LANGUAGE_LIST, Control, Items, Wauto, WautoError, Window, quote_arg, win_path

CAPTION = "Setup V2.41"  # every message box of the run
IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
BACK, NEXT, CANCEL, LICENSE_NO = 1004, 1002, 1003, 10033
ABORT_EXIT = 10
ABOUT_OK, ABOUT_TOOL_LINK, ABOUT_EMAIL, ABOUT_HOME_PAGE = 20, 22, 24, 25
ABOUT_PHONE, ABOUT_APP, ABOUT_PUBLISHER, ABOUT_TOOL_LINE, ABOUT_LEGAL = 200, 201, 202, 521, 3546
TEXT_VIEW = 102
USER_NAME, USER_COMPANY, USER_COMPANY_LABEL = 105, 106, 103
CHOICE_1, CHOICE_2, CHOICE_3 = 1202, 1203, 1204
DEST_PATH, BROWSE = 105, 106
GROUP_NAME, GROUP_LIST = 104, 130
SUMMARY = 103
# The folder chooser: its own edit, and the classic open-file dialog's
# directory list, drive combo box and current-folder label.
CHOOSER_PATH, DIR_LIST, DRIVE_COMBO, DIR_LABEL = 1161, 1121, 1137, 1088
F4 = 0x73
ES_READONLY = 0x0800

SETUP_NAME = {"nt": "SETUP.EXE", "9x": "SETUP9X.EXE"}  # the 9x name runs as Windows 98
SHELL_FOLDERS = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"
REG_SZ = 1
LOGIN = pwd.getpwuid(os.getuid()).pw_name  # Wine's user is the Linux user

# The About box's lower group: the tool itself.
TOOL_HOME_PAGE = "https://setup-runtime.example.org/"
TOOL_LINE = "Setup Runtime  V2.41"
LEGAL_NOTICE = "(C) 2026 The Setup Runtime developers"


@pytest.fixture(params=["nt", "9x"])
def family(request) -> str:
    return request.param


# -- the language sources -------------------------------------------------------

class Texts:
    """The texts of one language source by their keys ("Section|Key", or
    the bare key of the top)."""

    def __init__(self, path: Path):
        self.path = path
        data = tomllib.loads(path.read_text(encoding="utf-8"))
        self._texts: dict[str, str] = {}
        for key, value in data.items():
            if isinstance(value, dict):
                if key != "language":
                    self._texts.update({f"{key}|{k}": v for k, v in value.items()})
            else:
                self._texts[key] = value

    def __getitem__(self, key: str) -> str:
        return self._texts[key]

    def fill(self, key: str, *args: str) -> str:
        """The text with its "%s" directives filled in order."""
        parts = self[key].split("%%")
        out = []
        for part in parts:
            while "%s" in part:
                part = part.replace("%s", args[0], 1)
                args = args[1:]
            out.append(part)
        assert not args, f"{key}: arguments left over"
        return "%".join(out)


@pytest.fixture(scope="session")
def english(tools) -> Texts:
    return Texts(tools.languages / "english.toml")


@pytest.fixture(scope="session")
def german_texts(tools) -> Texts:
    return Texts(tools.languages / "german.toml")


# What each page shows: its caption's key and its controls' texts.
def page_texts(t: Texts, page: str, app: str) -> tuple[str, dict[int, str]]:
    buttons = {BACK: t["WizardBack"], NEXT: t["WizardNext"], CANCEL: t["Cancel"]}
    pages = {
        "welcome": ("WelcomeDlg|Topic", {101: t.fill("WelcomeDlg|Text1", app, app), 102: t["WelcomeDlg|Text2"],
                                         103: t["WelcomeDlg|Text3"], 104: t["WelcomeDlg|Text4"], BACK: t["About"],
                                         NEXT: t["WizardNext"], CANCEL: t["Cancel"]}),
        "licence": ("LicenseDlg|Topic", {101: t["LicenseDlg|Text1"], 103: t["LicenseDlg|Text2"],
                                         BACK: t["WizardBack"], NEXT: t["Yes"], LICENSE_NO: t["No"]}),
        "readme": ("ReadmeDlg|Topic", {101: t["ReadmeDlg|Text1"], **buttons}),
        "userinfo": ("UserInfoDlg|Topic", {101: t["UserInfoDlg|Text1"], 102: t["UserInfoDlg|Name"],
                                           103: t["UserInfoDlg|Company"], **buttons}),
        "profile": ("ProfilesDlg|Topic", {101: t["ProfilesDlg|Text1"], 10099: t["ProfilesDlg|Text2"],
                                          CHOICE_1: t["ProfilesDlg|AllUsers"],
                                          CHOICE_2: t["ProfilesDlg|OnlyThisUser"], **buttons}),
        "destination": ("ChooseDestDlg|Topic", {101: t.fill("ChooseDestDlg|Text1", app),
                                                102: t["ChooseDestDlg|Text2"], 103: t["ChooseDestDlg|Text3"],
                                                104: t["ChooseDestDlg|Text4"], 1032: t["DestinationDir"],
                                                BROWSE: t["Browse"], **buttons}),
        "chooser": ("ChooseDestDlg|Topic", {101: t.fill("EditDestPathDlg|Text1", app), 103: t["DestinationDir"],
                                            IDOK: t["Ok"], IDCANCEL: t["Cancel"]}),
        "setuptype": ("SetupTypeDlg|Topic", {101: t["SetupTypeDlg|Text1"], 10099: t["SetupTypeDlg|Text2"],
                                             **buttons}),
        "group": ("StartMenuDlg|Topic", {101: t["StartMenuDlg|Text1"], 102: t["StartMenuDlg|Text2"],
                                         103: t["StartMenuDlg|Text3"], **buttons}),
        "summary": ("StartCopyDlg|Topic", {101: t["StartCopyDlg|Text1"], 102: t["StartCopyDlg|Text2"], **buttons}),
        "about": ("AboutDlg|Topic", {102: t["AboutDlg|CreatedUsing"], ABOUT_OK: t["Ok"]}),
        "abort": ("AbortDlg|Topic", {101: t["AbortDlg|Text1"], 102: t["AbortDlg|Text2"], 103: t["AbortDlg|Text3"],
                                     BACK: t["WizardBack"], ABORT_EXIT: t["ExitSetup"]}),
        "finish": ("FinishDlg|Topic", {101: t.fill("FinishDlg|Text1", app), BACK: t["WizardBack"],
                                       NEXT: t["Finish"]}),
    }
    key, controls = pages[page]
    return t[key], controls


def summary_text(t: Texts, destination: str, all_users: bool, group: str | None, user: tuple[str, str | None] | None
                 ) -> str:
    """The summary as the page must show it, put together by hand."""
    text = f"{t['StartCopyDlg|BigText1']}\r\n  {destination}\r\n\r\n{t['StartCopyDlg|BigText2']}\r\n"
    text += t["StartCopyDlg|BigText3"] if all_users else t["StartCopyDlg|BigText4"]
    if group is not None:
        text += f"\r\n\r\n{t['StartCopyDlg|BigText5']}\r\n  {group}"
    if user is not None:
        name, company = user
        text += f"\r\n\r\n{t['StartCopyDlg|BigText6']}\r\n  {t['StartCopyDlg|BigText7']}{name}"
        if company is not None:
            text += f"\r\n  {t['StartCopyDlg|BigText8']}{company}"
    return text


# -- packages -------------------------------------------------------------------

def toml_value(value) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, str):
        return json.dumps(value)  # a JSON string is a TOML basic string
    if isinstance(value, list):
        return "[" + ", ".join(toml_value(v) for v in value) + "]"
    raise TypeError(value)


ALL_PAGES = {"UseWelcomeDlg": True, "UseUserInfoDlg": True, "UseProfileSelDlg": True, "UseChooseDestDlg": True,
             "UseSetupTypeDlg": True, "UseProgManDlg": True, "UseStartCopyDlg": True, "UseFinishDlg": True}
NO_PAGES = {key: False for key in ALL_PAGES}


def build(tools, work: Path, app: str, dest: Path, options: dict, *, payload: dict[str, dict[str, bytes]] | None = None,
          license: tuple[str, str] | None = None, readme: tuple[str, str] | None = None, extra: str = "",
          languages: tuple[str, ...] = ("english",)) -> Path:
    """A package of `app` installing into `dest` by default; `payload` maps
    a group (NORMAL, OPT1, ...) to its files; `license` and `readme` are
    (format, text); `extra` is more manifest text."""
    source = work / "source"
    source.mkdir(parents=True, exist_ok=True)
    options = {"AppName": app, "Publisher": f"{app} Publisher", "AppVersion": "1.0",
               "DefaultDestPath": win_path(dest), "IgnoreLastInstPath": True, "CreateUninstall": False,
               "ShowSplash": False, **NO_PAGES, **options}
    lines = ["[options]"] + [f"{key} = {toml_value(value)}" for key, value in options.items()]
    for table, content in (("license", license), ("readme", readme)):
        if content is not None:
            form, text = content
            path = source / f"{table}.{'rtf' if form == 'rich' else 'txt'}"
            path.write_text(text, encoding="utf-8")
            lines += ["", f"[{table}]", f"file = {toml_value(path.as_posix())}", f'format = "{form}"']
    if payload:
        lines += ["", "[payload]"]
        for group, files in payload.items():
            for name, data in files.items():
                path = source / group.lower() / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_bytes(data)
            lines.append(f"{group} = {toml_value(group.lower())}")
    sources = [(tools.languages / f"{name}.toml").as_posix() for name in languages]
    lines += ["", "[languages]", f"sources = {toml_value(sources)}", extra]
    manifest = source / "setup.toml"
    manifest.write_text("\n".join(lines) + "\n", encoding="utf-8")
    folder = work / "package"
    result = subprocess.run([str(tools.pkgtool), "build", str(manifest), str(folder), *TARGET.build_args],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return folder


# -- the prefix -----------------------------------------------------------------

_win98_names: set[str] = set()


def run_windows_program(wauto: Wauto, *args: str) -> int:
    wauto.start(" ".join([args[0], *(quote_arg(a) for a in args[1:])]))
    return wauto.wait_exit(timeout=60)


def place_setup(e2e, wauto: Wauto, folder: Path, family: str) -> str:
    """Runs the package's SETUP.EXE, which the builder put there (a copy
    under the name Wine runs as Windows 98 for the 9x family); returns its
    command line."""
    name = SETUP_NAME[family]
    if name != "SETUP.EXE":
        shutil.copy2(folder / "SETUP.EXE", folder / name)
    if family == "9x" and name not in _win98_names:
        assert run_windows_program(wauto, "reg.exe", "add", f"HKCU\\Software\\Wine\\AppDefaults\\{name}",
                                   "/v", "Version", "/t", "REG_SZ", "/d", "win98", "/f") == 0
        _win98_names.add(name)
    return quote_arg(win_path(folder / name))


def forget(wauto: Wauto, app: str) -> None:
    """Ends a run that a failed check left on the way, and removes what a
    run of the package may have written to the registry."""
    try:
        wauto.kill()
    except WautoError:
        pass  # nothing runs
    for key in (f"HKCU\\Software\\{app} Publisher", "HKLM\\" + TARGET.machine_key(f"Software\\{app} Publisher")):
        run_windows_program(wauto, "reg.exe", "delete", key, "/f")


def shell_folder(wauto: Wauto, root: str, name: str) -> str:
    value = wauto.reg_read(root, SHELL_FOLDERS, name)
    assert value["exists"], name
    return value["data"].rstrip("\\")


def linux_path(e2e, windows: str) -> Path:
    """A path on drive C: of the prefix (Wine matches its names without
    case)."""
    parts = PureWindowsPath(windows).parts
    assert parts[0].upper() == "C:\\", windows
    path = e2e.wine_dir / "prefix" / "drive_c"
    for part in parts[1:]:
        match = [p for p in path.iterdir() if p.name.lower() == part.lower()] if path.is_dir() else []
        path = match[0] if match else path / part
    return path


# -- driving the pages ------------------------------------------------------------

class Driver:
    """One run of SETUP.EXE, seen page by page in one language."""

    def __init__(self, wauto: Wauto, shot, texts: Texts, lang: str, app: str):
        self.wauto = wauto
        self.shot = shot
        self.t = texts
        self.lang = lang
        self.app = app
        self.shown: set[str] = set()

    def wait(self, caption: str, other_than: int = 0, on: Window | None = None, timeout: float = 30.0) -> Window:
        """The program's dialog with this caption (not the window
        `other_than`). A message box or the abort question that comes
        instead fails at once, with its texts, and so does the end of the
        page `on` (a box expected over it)."""
        alarms = {CAPTION, self.t["AbortDlg|Topic"]} - {caption}
        end = time.monotonic() + timeout
        while True:
            shown = self.wauto.windows()
            if on is not None and on.hwnd not in [w.hwnd for w in shown]:
                pytest.fail(f"{on.caption!r} went on instead of showing {caption!r}")
            dialogs = [w for w in shown if w.cls == "#32770" and w.visible and w.hwnd != other_than]
            for window in dialogs:
                if window.caption == caption:
                    return window
            for window in dialogs:
                if window.caption in alarms:
                    texts = [c.text for c in self.wauto.children(window) if c.visible and c.text]
                    pytest.fail(f"{window.caption!r} {texts} came instead of {caption!r}")
            if time.monotonic() > end:
                pytest.fail(f"no {caption!r} within {timeout:.0f} s; on screen: {[w.caption for w in dialogs]}")
            time.sleep(0.05)

    def page(self, name: str, other_than: int = 0, hidden: tuple[int, ...] = ()) -> Window:
        """Waits for the page (or box) `name`, checks its caption and texts
        (the controls `hidden` must be hidden), and saves its picture the
        first time it is seen."""
        caption, controls = page_texts(self.t, name, self.app)
        window = self.wait(caption, other_than)
        self.check(window, {key: text for key, text in controls.items() if key not in hidden})
        assert not [c.id for c in self.wauto.children(window) if c.id in hidden and c.visible], name
        if name not in self.shown:
            self.shown.add(name)
            self.shot(window, f"{self.lang}-{name}")
        return window

    def check(self, window: Window, controls: dict[int, str]) -> None:
        shown = {c.id: c.text for c in self.wauto.children(window) if c.id in controls and c.visible}
        assert shown == controls, window.caption

    def control(self, window: Window, control_id: int) -> Control:
        found = [c for c in self.wauto.children(window) if c.id == control_id]
        assert len(found) == 1, (window.caption, control_id)
        return found[0]

    def settle(self, window: Window) -> None:
        """Returns once the program has handled what was posted to it (see
        the module's docstring)."""
        for _ in range(8):
            try:
                self.wauto.text(window)
            except WautoError:
                return  # the window is gone: the caller's check says what came instead

    def still_there(self, window: Window, beside: tuple[Window, ...] = ()) -> None:
        """After what was posted has been handled: `window` is still on
        screen, and no dialog of the program but it (and `beside`)."""
        self.settle(window)
        shown = {w.hwnd: w.caption for w in self.wauto.windows() if w.visible and w.cls == "#32770"}
        expected = {w.hwnd: w.caption for w in (window, *beside)}
        assert shown == expected, f"on screen: {list(shown.values())}"

    def close_box(self, window: Window) -> None:
        self.wauto.key(window, F4, mods="alt")

    def next(self, window: Window) -> None:
        self.wauto.click(window, NEXT)

    def box(self, key: str, answer: int, name: str, on: Window) -> None:
        """The run's message box over the page `on` with the text of `key`:
        its picture, its text, then `answer` pressed."""
        box = self.wait(CAPTION, on=on)
        self.shot(box, f"{self.lang}-{name}")
        texts = [c.text for c in self.wauto.children(box) if c.visible and c.cls.lower() == "static" and c.text]
        assert texts == [self.t[key]]
        self.wauto.click(box, answer)
        self.wauto.wait_gone(box)

    def abort(self, page: Window, leave: bool) -> None:
        """Cancel on `page`: the abort question, answered with Exit Setup
        (leave) or Back."""
        self.wauto.click(page, LICENSE_NO if page.caption == self.t["LicenseDlg|Topic"] else CANCEL)
        self.answer_abort(leave)

    def answer_abort(self, leave: bool) -> None:
        question = self.page("abort")
        self.wauto.click(question, ABORT_EXIT if leave else BACK)
        self.wauto.wait_gone(question)

    def until(self, probe, accept, what: str, timeout: float = 10.0):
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

    def chooser(self, page: Window) -> Window:
        """Browse on the destination page: the folder chooser."""
        self.wauto.click(page, BROWSE)
        return self.page("chooser", other_than=page.hwnd)

    def enter_folder(self, chooser: Window, name: str, expected: str) -> None:
        """A double click on a folder of the chooser's list: the dialog
        changes into it and the edit follows."""
        self.wauto.select(chooser, DIR_LIST, text=f"[{name}]", notify="dblclk")
        self.until(lambda: self.wauto.text(chooser, CHOOSER_PATH), lambda v: v == expected, f"the edit after [{name}]")


# -- every page, forward and back -----------------------------------------------------

LONG_NAME = ("J\u00fcrgen M\u00fcller " + "0123456789" * 10)[:100]
COMPANY = "Gr\u00fcn & S\u00f6hne Werkzeugbau GmbH " + "ABCDEFGHIJ" * 4
SHORTCUT = """
[[shortcut]]
location = "group"
name = "Pages App"
target = "app.exe"
"""
SETUP_TYPES = """
[[setup_type]]
caption = "Typical"
components = ["OPT1"]

[[setup_type]]
caption = "Compact"
components = ["OPT2"]

[[setup_type]]
caption = "Everything"
components = ["OPT1", "OPT2"]
"""
PAYLOAD = {"NORMAL": {"app.exe": b"MZ pages\r\n"}, "OPT1": {"one.txt": b"first type\r\n"},
           "OPT2": {"two.txt": b"second type\r\n"}}
PLAIN_LICENSE = "The licence of the pages.\nUse it well.\n"
RICH_README = r"{\rtf1\ansi\deff0{\fonttbl{\f0 Arial;}}\f0 Read \b this\b0  first.\par Then the rest.\par}"
INVALID_GROUPS = ["", "\\Rooted", "C:Drive", "One\\..\\Two"]


def test_every_page_forward_and_back(e2e, tools, wauto, shot, english, tmp_path, family):
    """All pages on: each one's texts, the About box, Back to earlier pages
    that kept their choices, the folder chooser (folders entered by double
    click, a folder typed, Cancel, a relative path refused, a new folder
    confirmed), the second setup type, a program group picked from the
    list after a few names refused, a long user name; then the files of
    that setup type in that folder, the link in that group and the user's
    values in the registry."""
    app = f"Pages App {family}"
    places = tmp_path / "places"
    chosen = places / "gew\u00e4hlt"  # the 9x family passes it through the code page
    (chosen / "sub").mkdir(parents=True)
    default_dest = places / "default dest"
    new_dest = places / "neues Ziel \u00fc"
    options = {**ALL_PAGES, "AskCompany": True, "ProgramGroup": f"{app} Group",
               "UrlInfoAbout": "https://example.com/pages"}
    folder = build(tools, tmp_path, app, default_dest, options, payload=PAYLOAD, license=("plain", PLAIN_LICENSE),
                   readme=("rich", RICH_README), extra=SETUP_TYPES + SHORTCUT)
    command = place_setup(e2e, wauto, folder, family)
    # A group of the user's and, on the NT family, one of all users.
    programs = shell_folder(wauto, "HKCU", "Programs")
    common_programs = shell_folder(wauto, "HKLM", "Common Programs")
    mine, common = f"Vorhanden \u00e4 {family}", f"Everyone {family}"
    made = [linux_path(e2e, f"{programs}\\{mine}"), linux_path(e2e, f"{common_programs}\\{common}")]
    for path in made:
        path.mkdir(parents=True, exist_ok=True)
    nt = family == "nt"
    run = Driver(wauto, shot, english, "en", app)
    t = english
    forget(wauto, app)
    try:
        wauto.start(command, cwd=folder)

        # Welcome, and the About box over it.
        welcome = run.page("welcome")
        before = wauto.children(welcome)
        wauto.click(welcome, BACK)
        about = run.page("about", other_than=welcome.hwnd)
        run.check(about, {ABOUT_PUBLISHER: f"{app} Publisher", ABOUT_APP: f"{app}  V1.0", ABOUT_PHONE: "n/a",
                          ABOUT_HOME_PAGE: "https://example.com/pages", ABOUT_EMAIL: "n/a",
                          ABOUT_TOOL_LINK: TOOL_HOME_PAGE, ABOUT_TOOL_LINE: TOOL_LINE, ABOUT_LEGAL: LEGAL_NOTICE})
        # "n/a" is no link; Escape and the close box leave the box open.
        wauto.click(about, ABOUT_EMAIL)
        wauto.key(about, "ESCAPE")
        run.close_box(about)
        run.still_there(about, beside=(welcome,))
        wauto.click(about, ABOUT_OK)
        wauto.wait_gone(about)
        assert wauto.children(welcome) == before
        run.next(welcome)

        # The licence, Back to the welcome page, and again.
        licence = run.page("licence")
        assert wauto.text(licence, TEXT_VIEW) == PLAIN_LICENSE.replace("\n", "\r\n")
        assert run.control(licence, TEXT_VIEW).cls.lower().startswith("richedit")
        assert CANCEL not in [c.id for c in wauto.children(licence)]  # No stands in its place
        wauto.click(licence, BACK)
        welcome = run.page("welcome")
        run.next(welcome)
        licence = run.page("licence")
        run.next(licence)

        readme = run.page("readme")
        # Read as rich text: the words without the codes (the last paragraph
        # mark is the control's own). The page shows itself before the text
        # arrives.
        run.until(lambda: wauto.text(readme, TEXT_VIEW), lambda v: v == "Read this first.\r\nThen the rest.",
                  "the readme")
        run.next(readme)

        # The user information starts with the logged-on user's name.
        user = run.page("userinfo")
        assert wauto.text(user, USER_NAME) == LOGIN
        assert wauto.text(user, USER_COMPANY) == ""
        wauto.set_text(user, USER_NAME, LONG_NAME)
        wauto.set_text(user, USER_COMPANY, COMPANY)
        run.next(user)

        if nt:
            profile = run.page("profile")
            assert [run.control(profile, i).checked for i in (CHOICE_1, CHOICE_2)] == [0, 1]
            wauto.click(profile, CHOICE_1)
            run.next(profile)

        # The destination and its folder chooser.
        dest = run.page("destination")
        assert wauto.text(dest, DEST_PATH) == win_path(default_dest)
        chooser = run.chooser(dest)
        # It opens in the deepest folder of the path that exists, the
        # path itself in the edit.
        assert wauto.text(chooser, CHOOSER_PATH) == win_path(default_dest)
        assert wauto.text(chooser, DIR_LABEL) == win_path(places).lower()
        assert wauto.items(chooser, DIR_LIST).items == ["[..]", f"[{chosen.name}]"]
        run.enter_folder(chooser, chosen.name, win_path(chosen) + "\\")
        run.enter_folder(chooser, "sub", win_path(chosen / "sub") + "\\")
        wauto.click(chooser, IDCANCEL)
        wauto.wait_gone(chooser)
        # The same folder (the page writes every path it comes back with
        # with its backslash).
        assert wauto.text(dest, DEST_PATH) == win_path(default_dest) + "\\"

        chooser = run.chooser(dest)
        run.enter_folder(chooser, chosen.name, win_path(chosen) + "\\")
        wauto.click(chooser, IDOK)
        wauto.wait_gone(chooser)
        assert wauto.text(dest, DEST_PATH) == win_path(chosen) + "\\"
        # An existing folder is taken without a question.
        run.next(dest)
        setup_type = run.page("setuptype")
        wauto.click(setup_type, BACK)
        dest = run.page("destination")
        assert wauto.text(dest, DEST_PATH) == win_path(chosen) + "\\"

        # The chooser opens in the folder chosen; a relative path typed
        # into it is taken, then refused by Next.
        chooser = run.chooser(dest)
        assert wauto.text(chooser, DIR_LABEL) == win_path(chosen).lower()
        wauto.set_text(chooser, CHOOSER_PATH, "relative\\dir")
        wauto.click(chooser, IDOK)
        wauto.wait_gone(chooser)
        assert wauto.text(dest, DEST_PATH) == "relative\\dir\\"
        run.next(dest)
        run.box("ChooseDestDlg|InvalidPath", IDOK, "invalid-path", on=dest)
        run.still_there(dest)

        # A folder typed as it comes (a small drive letter, no backslash)
        # is shown exactly so, with the backslash; it does not exist yet.
        typed = "z" + win_path(new_dest)[1:]
        chooser = run.chooser(dest)
        wauto.set_text(chooser, CHOOSER_PATH, typed)
        wauto.click(chooser, IDOK)
        wauto.wait_gone(chooser)
        assert wauto.text(dest, DEST_PATH) == typed + "\\"
        run.next(dest)
        run.box("CreateDirQuestion", IDNO, "create-folder", on=dest)
        run.still_there(dest)
        run.next(dest)
        run.box("CreateDirQuestion", IDYES, "create-folder", on=dest)
        assert not new_dest.exists(), "the folder is made by the installation, not by the page"

        # The setup types: the second one chosen.
        setup_type = run.page("setuptype")
        radios = [run.control(setup_type, i) for i in (CHOICE_1, CHOICE_2, CHOICE_3)]
        assert [(r.text, r.visible, r.checked) for r in radios] == [
            ("Typical", True, 1), ("Compact", True, 0), ("Everything", True, 0)]
        wauto.click(setup_type, CHOICE_2)
        run.next(setup_type)

        # The program group: the groups of the profile chosen.
        group = run.page("group")
        assert wauto.text(group, GROUP_NAME) == f"{app} Group"
        listed = wauto.items(group, GROUP_LIST).items
        if nt:
            assert f"{common} (Common)" in listed and mine not in listed, listed
            wauto.select(group, GROUP_LIST, text=f"{common} (Common)")
            run.until(lambda: wauto.text(group, GROUP_NAME), lambda v: v == common, "the group picked")
        else:
            # No profiles on the 9x family: the user's own groups.
            assert mine in listed and not [g for g in listed if g.endswith(" (Common)")], listed

        # Back to the user information: every page kept its choice.
        wauto.click(group, BACK)
        setup_type = run.page("setuptype")
        assert run.control(setup_type, CHOICE_2).checked == 1
        wauto.click(setup_type, BACK)
        dest = run.page("destination")
        assert wauto.text(dest, DEST_PATH) == typed + "\\"
        wauto.click(dest, BACK)
        if nt:
            profile = run.page("profile")
            assert [run.control(profile, i).checked for i in (CHOICE_1, CHOICE_2)] == [1, 0]
            wauto.click(profile, BACK)
        user = run.page("userinfo")
        # The name was cut to what the run keeps.
        assert wauto.text(user, USER_NAME) == LONG_NAME[:79]
        assert wauto.text(user, USER_COMPANY) == COMPANY[:79]

        # Forward again, now for this user only.
        run.next(user)
        if nt:
            profile = run.page("profile")
            wauto.click(profile, CHOICE_2)
            run.next(profile)
        dest = run.page("destination")
        run.next(dest)
        run.box("CreateDirQuestion", IDYES, "create-folder", on=dest)
        setup_type = run.page("setuptype")
        assert run.control(setup_type, CHOICE_2).checked == 1
        run.next(setup_type)
        group = run.page("group")
        listed = wauto.items(group, GROUP_LIST).items
        assert mine in listed and not [g for g in listed if g.endswith(" (Common)")], listed

        # Names that would leave the Programs folder are refused.
        for name in INVALID_GROUPS:
            wauto.set_text(group, GROUP_NAME, name)
            run.next(group)
            run.box("StartMenuDlg|InvalidName", IDOK, "invalid-group", on=group)
            run.still_there(group)
        wauto.set_text(group, GROUP_NAME, "Typed Group")
        wauto.select(group, GROUP_LIST, text=mine)
        run.until(lambda: wauto.text(group, GROUP_NAME), lambda v: v == mine, "the group picked")
        run.next(group)

        # The summary, Back to the group, and on.
        summary = run.page("summary")
        expected = summary_text(t, typed + "\\", False, mine, (LONG_NAME[:79], COMPANY[:79]))
        assert len(expected) > 259  # longer than the 9x family's plain call takes
        assert wauto.text(summary, SUMMARY) == expected
        assert run.control(summary, SUMMARY).style & ES_READONLY
        wauto.click(summary, BACK)
        group = run.page("group")
        assert wauto.text(group, GROUP_NAME) == mine
        run.next(group)
        run.next(run.page("summary"))

        finish = run.page("finish")
        wauto.click(finish, NEXT)
        assert wauto.wait_exit(timeout=60) == 0

        # Installed as chosen: the second type's group in the typed folder,
        # the link in the picked group, the user's values.
        assert (new_dest / "app.exe").read_bytes() == b"MZ pages\r\n"
        assert (new_dest / "two.txt").read_bytes() == b"second type\r\n"
        assert not (new_dest / "one.txt").exists()
        assert not default_dest.exists() and not (chosen / "app.exe").exists()
        link = wauto.link_read(f"{programs}\\{mine}\\Pages App.lnk")
        assert link["exists"] and link["path"] == typed + "\\app.exe", link
        assert not linux_path(e2e, f"{programs}\\{app} Group").exists()
        values = wauto.reg_values("HKLM", TARGET.machine_key(f"Software\\{app} Publisher\\{app}\\1.0"))
        found = {v["name"]: (v["type"], v["data"]) for v in values["values"]}
        assert found["Name"] == (REG_SZ, LONG_NAME[:79])
        assert found["Company"] == (REG_SZ, COMPANY[:79])
    finally:
        forget(wauto, app)
        for path in made:
            shutil.rmtree(path, ignore_errors=True)


# -- the language of the run --------------------------------------------------------------

@pytest.mark.parametrize("how", ["the-box", "lang-switch", "unknown-language"])
def test_a_package_of_two_languages_asks_which(e2e, tools, wauto, shot, english, german_texts, tmp_path, family, how):
    """An English user picks German in the "Select Setup Language" box and
    gets German pages; /LANG=de does the same without the box; /LANG= of a
    language the package does not carry is refused."""
    app = f"Language Choice {family}"
    dest = tmp_path / "dest"
    folder = build(tools, tmp_path, app, dest, {"UseWelcomeDlg": True}, payload={"NORMAL": {"app.exe": b"MZ\r\n"}},
                   languages=("english", "german"))
    command = place_setup(e2e, wauto, folder, family)
    forget(wauto, app)
    try:
        if how == "unknown-language":
            wauto.start(f"{command} /LANG=fr", cwd=folder)
            box = wauto.wait_window(caption="Setup V2.41", cls="#32770", timeout=60)
            texts = [c.text for c in wauto.children(box) if c.visible and c.cls.lower() == "static" and c.text]
            assert texts == ['The package has no language "fr"; it carries de, en.\n\nSetup /? lists the switches.']
            wauto.click(box, IDOK)
            assert wauto.wait_exit(timeout=60) == -1
            return
        if how == "the-box":
            wauto.start(command, cwd=folder)
            box = wauto.wait_window(caption="Select Setup Language", cls="#32770", timeout=60)
            shot(box, "en-language")
            assert wauto.items(box, LANGUAGE_LIST) == Items(["Deutsch", "English"], 1)
            wauto.select(box, LANGUAGE_LIST, text="Deutsch")
            wauto.click(box, IDOK)
            wauto.wait_gone(box)
        else:
            wauto.start(f"{command} /LANG=de", cwd=folder)
        welcome = wauto.wait_window(caption=german_texts["WelcomeDlg|Topic"], cls="#32770", timeout=60)
        wauto.click(welcome, NEXT)
        assert wauto.wait_exit(timeout=60) == 0
        assert (dest / "app.exe").exists()
    finally:
        forget(wauto, app)


# -- the finish page starts the program -------------------------------------------------

def test_the_finish_page_starts_the_program_in_its_own_folder(e2e, tools, wauto, shot, english, tmp_path, family):
    """"Start the program now", ticked, starts the package's program when
    Finish is pressed, with its own folder as the current one, so that it
    finds the files beside it."""
    app = f"Finish Run {family}"
    dest = tmp_path / "dest"
    options = {"UseFinishDlg": True, "FinishRunProgram": "bin\\runner.exe", "FinishRunParams": "--first",
               "FinishRunChecked": True}
    folder = build(tools, tmp_path, app, dest, options,
                   payload={"NORMAL": {"bin/runner.exe": e2e.recorder_exe.read_bytes(), "bin/beside.dat": b"data"}})
    command = place_setup(e2e, wauto, folder, family)
    run = Driver(wauto, shot, english, "en", app)
    forget(wauto, app)
    try:
        wauto.start(command, cwd=folder)
        finish = run.page("finish")
        wauto.click(finish, NEXT)
        assert wauto.wait_exit(timeout=60) == 0
        started_in = dest / "bin" / "recorded-in.txt"
        for _ in range(200):
            if started_in.exists() and started_in.read_bytes().endswith(b"\r\n"):
                break
            time.sleep(0.05)
        assert started_in.read_text(encoding="utf-8").splitlines() == [win_path(dest / "bin")]
        assert (dest / "bin" / "recorded.txt").read_text(encoding="utf-8").splitlines() == [
            f'"{win_path(dest / "bin" / "runner.exe")}" --first']
    finally:
        forget(wauto, app)


# -- keys and the close box on each page ------------------------------------------------

# Whether the close box asks the abort question on the page. Escape does
# nothing on any page, Enter is Next (Yes on the licence page).
CLOSE_BOX_ASKS = {"welcome": True, "licence": True, "readme": False, "userinfo": True, "profile": True,
                  "destination": True, "setuptype": True, "group": True, "summary": True}


def test_keys_and_close_box_on_every_page_then_exit(e2e, tools, wauto, shot, english, tmp_path, family):
    """On each page in turn: Escape, then the close box (the abort question,
    left with Back, or nothing on the readme page), then Enter, which must
    lead to the next page. The abort question itself stays through Escape
    and its close box; Enter there is Back. On the summary the question is
    answered with Exit Setup: the run ends with -1 and installs nothing."""
    app = f"Keys App {family}"
    dest = tmp_path / "dest"
    dest.mkdir()  # no question on the destination page
    options = {**ALL_PAGES, "AskCompany": True, "ProgramGroup": app}
    folder = build(tools, tmp_path, app, dest, options, payload={"NORMAL": {"app.exe": b"MZ keys\r\n"}},
                   license=("plain", PLAIN_LICENSE), readme=("plain", "Read me.\n"),
                   extra='[[setup_type]]\ncaption = "Only"\n')
    command = place_setup(e2e, wauto, folder, family)
    run = Driver(wauto, shot, english, "keys", app)
    # The 9x family never shows the profile page.
    pages = [name for name in CLOSE_BOX_ASKS if family == "nt" or name != "profile"]
    forget(wauto, app)
    try:
        wauto.start(command, cwd=folder)
        previous = 0
        for name in pages:
            page = run.page(name, other_than=previous)
            wauto.key(page, "ESCAPE")
            run.still_there(page)
            run.close_box(page)
            if CLOSE_BOX_ASKS[name]:
                question = run.page("abort", other_than=page.hwnd)
                if name == "welcome":
                    wauto.key(question, "ESCAPE")
                    run.close_box(question)
                    run.still_there(question, beside=(page,))
                    wauto.key(question, "RETURN")
                else:
                    wauto.click(question, BACK)
                wauto.wait_gone(question)
            run.still_there(page)
            if name == "summary":
                run.abort(page, leave=True)
                break
            wauto.key(page, "RETURN")
            previous = page.hwnd
        assert wauto.wait_exit(timeout=30) == -1
        assert list(dest.iterdir()) == []
        assert not wauto.reg_read("HKLM", TARGET.machine_key(f"Software\\{app} Publisher\\{app}\\1.0"),
                                  "Name")["key_exists"]
    finally:
        forget(wauto, app)


# -- the licence ------------------------------------------------------------------------

LONG_LICENSE = "".join(f"Clause {i:03d}: the licensee reads every clause of this licence.\n" for i in range(1, 301))
SHORT_LICENSE = "Short terms.\nThat is all.\n"


@pytest.mark.parametrize("family, text", [("nt", LONG_LICENSE), ("9x", LONG_LICENSE), ("nt", SHORT_LICENSE)],
                         ids=["nt-long", "9x-long", "nt-short"])
def test_licence_read_to_its_end_then_no_leaves(e2e, tools, wauto, shot, english, tmp_path, family, text):
    """The package asks that the licence be scrolled through. A long one:
    Yes is refused with a word why (after a page down too) until the text
    is scrolled to its end. A short one: accepted at once. Then, back on
    the licence, No asks the abort question; Back stays on the page, Exit
    Setup ends the run with -1."""
    app = f"Licence App {family}"
    dest = tmp_path / "dest"
    options = {**NO_PAGES, "UseWelcomeDlg": True, "UseStartCopyDlg": True, "LicenseForceScroll": True}
    folder = build(tools, tmp_path, app, dest, options, payload={"NORMAL": {"app.exe": b"MZ\r\n"}},
                   license=("plain", text))
    command = place_setup(e2e, wauto, folder, family)
    run = Driver(wauto, shot, english, "en", app)
    top = lambda: wauto.view(licence, TEXT_VIEW)["top"]  # noqa: E731
    forget(wauto, app)
    try:
        wauto.start(command, cwd=folder)
        run.next(run.page("welcome"))
        licence = run.page("licence")
        assert wauto.text(licence, TEXT_VIEW) == text.replace("\n", "\r\n")
        if text is LONG_LICENSE:
            run.next(licence)
            run.box("LicenseDlg|ForceScroll", IDOK, "licence-not-read", on=licence)
            run.still_there(licence)
            wauto.scroll(licence, TEXT_VIEW, "pagedown")
            page_down = run.until(top, lambda v: v > 0, "the licence a page down")
            run.next(licence)
            run.box("LicenseDlg|ForceScroll", IDOK, "licence-not-read", on=licence)
            run.still_there(licence)
            wauto.scroll(licence, TEXT_VIEW, "bottom")
            run.until(top, lambda v: v > 290 - page_down, "the end of the licence")
        run.next(licence)
        summary = run.page("summary")
        wauto.click(summary, BACK)
        licence = run.page("licence")
        run.abort(licence, leave=False)
        run.still_there(licence)
        run.abort(licence, leave=True)
        assert wauto.wait_exit(timeout=30) == -1
        assert not dest.exists()
    finally:
        forget(wauto, app)


# -- the user information's required fields ------------------------------------------------

@dataclass(frozen=True)
class UserCase:
    options: dict
    steps: tuple          # (field, text typed, Next enabled afterwards); the first has no field
    summary: tuple | None  # (name, company or None) on the summary; None: Next never enabled


USER_CASES = {
    "name-required": UserCase({"UserNameRequired": True, "AskCompany": True},
                              ((None, None, True), (USER_NAME, "", False), (USER_COMPANY, "Firm", False),
                               (USER_NAME, "Ann", True)), ("Ann", "Firm")),
    "company-required": UserCase({"CompanyRequired": True, "AskCompany": True},
                                 ((None, None, False), (USER_COMPANY, "Firm", True), (USER_NAME, "", True),
                                  (USER_COMPANY, "", False), (USER_COMPANY, "Other Firm", True)),
                                 ("", "Other Firm")),
    "both-required": UserCase({"UserNameRequired": True, "CompanyRequired": True, "AskCompany": True},
                              ((None, None, False), (USER_COMPANY, "Firm", True), (USER_NAME, "", False),
                               (USER_NAME, "Bo", True)), ("Bo", "Firm")),
    # The company counts even when its field is not shown: nobody can
    # pass the page.
    "company-required-not-asked": UserCase({"CompanyRequired": True, "AskCompany": False},
                                           ((None, None, False), (USER_NAME, "", False), (USER_NAME, "Cy", False)),
                                           None),
    "nothing-required": UserCase({"AskCompany": False}, ((None, None, True), (USER_NAME, "", True)), ("", None)),
}


@pytest.mark.parametrize("family, case", [
    *(pytest.param("nt", case, id=f"nt-{name}") for name, case in USER_CASES.items()),
    pytest.param("9x", USER_CASES["both-required"], id="9x-both-required")])
def test_user_information_required_fields(e2e, tools, wauto, shot, english, tmp_path, family, case):
    """Next follows the required fields as they are emptied and filled;
    neither Enter nor a Next command from the disabled button passes the
    page. What was typed reaches the summary."""
    app = f"User App {family}"
    dest = tmp_path / "dest"
    options = {**NO_PAGES, "UseUserInfoDlg": True, "UseStartCopyDlg": True, **case.options}
    folder = build(tools, tmp_path, app, dest, options, payload={"NORMAL": {"app.exe": b"MZ\r\n"}})
    command = place_setup(e2e, wauto, folder, family)
    run = Driver(wauto, shot, english, "en", app)
    asked = case.options["AskCompany"]
    forget(wauto, app)
    try:
        wauto.start(command, cwd=folder)
        user = run.page("userinfo", hidden=() if asked else (USER_COMPANY_LABEL, USER_COMPANY))
        assert wauto.text(user, USER_NAME) == LOGIN
        for field, typed, enabled in case.steps:
            if field is not None:
                wauto.set_text(user, field, typed)
            assert run.control(user, NEXT).enabled == enabled, (field, typed)
            if not enabled:
                wauto.key(user, "RETURN")
                wauto.key(user, "SPACE", control_id=NEXT, mods="shift")
                run.still_there(user)
        if case.summary is None:
            run.abort(user, leave=True)
        else:
            run.next(user)
            summary = run.page("summary")
            assert wauto.text(summary, SUMMARY) == summary_text(english, win_path(dest), False, None,
                                                                case.summary)
            run.abort(summary, leave=True)
        assert wauto.wait_exit(timeout=30) == -1
        assert not dest.exists()
    finally:
        forget(wauto, app)


# -- German -----------------------------------------------------------------------------------

def german_locale(e2e) -> Path:
    """A folder (for LOCPATH) holding the de_DE.UTF-8 locale, compiled once
    per build tree from the sources of Debian's locales package."""
    folder = e2e.wine_dir / "locales"
    locale = folder / "de_DE.UTF-8"
    if not (locale / "LC_MESSAGES").exists():
        staging = folder / "staging"
        shutil.rmtree(staging, ignore_errors=True)
        staging.mkdir(parents=True)
        result = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(staging / locale.name)],
                                capture_output=True, text=True)
        assert (staging / locale.name / "LC_MESSAGES").exists(), (
            "localedef could not compile de_DE.UTF-8 (scripts/setup-deps.sh installs Debian's locales package): "
            + result.stdout + result.stderr)
        shutil.rmtree(locale, ignore_errors=True)
        (staging / locale.name).rename(locale)
    return folder


@pytest.fixture
def german_wauto(e2e, tmp_path: Path, monkeypatch):
    """A helper whose programs run with a German user language."""
    with monkeypatch.context() as env:
        env.setenv("LOCPATH", str(german_locale(e2e)))
        env.setenv("LC_ALL", "de_DE.UTF-8")
        helper = Wauto(str(e2e.wine_run), str(e2e.wauto_exe), str(e2e.wine_dir), tmp_path / "wine-de.log")
    with helper:
        yield helper


RICH_GERMAN_LICENSE = (r"{\rtf1\ansi\deff0{\fonttbl{\f0 Arial;}}\f0 Lizenz f\'fcr \b alle\b0  Nutzer.\par "
                       r"Bitte lesen.\par}")
GERMAN_README = "Liesmich: Gr\u00f6\u00dfe und Ma\u00dfe.\n"


def test_german_pages(e2e, tools, wauto, german_wauto, shot, german_texts, tmp_path, family):
    """A German user gets the package's German texts on every page, the
    About box, the folder chooser, the questions, the abort question and
    the finish page; a rich licence and a plain readme keep their umlauts.
    What the package leaves out of a page stays hidden: the company field,
    the setup types after the first."""
    app = f"Seiten App {family}"
    dest = tmp_path / "Ziel"
    options = {**ALL_PAGES, "AskCompany": False, "ProgramGroup": "Seiten Gruppe",
               "ContactEmail": "team@example.com", "HelpTelephone": "+49 30 1234567"}
    folder = build(tools, tmp_path, app, dest, options, payload={"NORMAL": {"app.exe": b"MZ\r\n"}},
                   license=("rich", RICH_GERMAN_LICENSE), readme=("plain", GERMAN_README),
                   extra='[[setup_type]]\ncaption = "Standard"\n', languages=("english", "german"))
    command = place_setup(e2e, wauto, folder, family)
    run = Driver(german_wauto, shot, german_texts, "de", app)
    w = german_wauto
    forget(wauto, app)
    try:
        w.start(command, cwd=folder)
        # Two languages: the box asks first, in the user's language, with
        # each language by its own name and the user's selected.
        box = w.wait_window(caption="Installationssprache ausw\u00e4hlen", cls="#32770", timeout=60)
        shot(box, "de-language")
        assert [c.text for c in w.children(box) if c.visible and c.cls.lower() == "static" and c.text] == [
            "W\u00e4hlen Sie die Sprache, die w\u00e4hrend der Installation verwendet werden soll:"]
        assert w.items(box, LANGUAGE_LIST) == Items(["Deutsch", "English"], 0)
        w.click(box, IDOK)
        w.wait_gone(box)
        welcome = run.page("welcome")
        w.click(welcome, BACK)
        about = run.page("about", other_than=welcome.hwnd)
        run.check(about, {ABOUT_PUBLISHER: f"{app} Publisher", ABOUT_APP: f"{app}  V1.0",
                          ABOUT_PHONE: "+49 30 1234567", ABOUT_HOME_PAGE: "n/a",
                          ABOUT_EMAIL: "mailto:team@example.com", ABOUT_TOOL_LINK: TOOL_HOME_PAGE})
        w.click(about, ABOUT_OK)
        w.wait_gone(about)
        run.next(welcome)

        licence = run.page("licence")
        assert w.text(licence, TEXT_VIEW) == "Lizenz f\u00fcr alle Nutzer.\r\nBitte lesen."
        run.next(licence)
        readme = run.page("readme")
        run.until(lambda: w.text(readme, TEXT_VIEW), lambda v: v == GERMAN_README.replace("\n", "\r\n"), "the readme")
        run.next(readme)
        run.next(run.page("userinfo", hidden=(USER_COMPANY_LABEL, USER_COMPANY)))
        if family == "nt":
            run.next(run.page("profile"))

        dest_page = run.page("destination")
        chooser = run.chooser(dest_page)
        w.click(chooser, IDCANCEL)
        w.wait_gone(chooser)
        run.next(dest_page)
        run.box("CreateDirQuestion", IDYES, "create-folder", on=dest_page)

        setup_type = run.page("setuptype", hidden=(CHOICE_2, CHOICE_3))
        assert (run.control(setup_type, CHOICE_1).text, run.control(setup_type, CHOICE_1).checked) == ("Standard", 1)
        run.next(setup_type)
        run.next(run.page("group"))

        summary = run.page("summary")
        assert w.text(summary, SUMMARY) == summary_text(german_texts, win_path(dest) + "\\", False, "Seiten Gruppe",
                                                        (LOGIN, None))
        run.abort(summary, leave=False)
        run.still_there(summary)
        run.next(summary)
        finish = run.page("finish")
        assert not run.control(finish, BACK).enabled
        w.click(finish, NEXT)
        assert w.wait_exit(timeout=60) == 0
        assert (dest / "app.exe").read_bytes() == b"MZ\r\n"
    finally:
        forget(wauto, app)
