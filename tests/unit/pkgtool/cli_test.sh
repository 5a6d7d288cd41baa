#!/usr/bin/env bash
# The pkgtool command line: the demo package builds, verifies and can be
# shown; a bad manifest and a damaged package give nonzero exit codes and
# say where the problem is.
set -u
pkgtool=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$pkgtool" build --werror "$src/examples/demo/setup.toml" "$work/pkg" >"$work/out" 2>&1 || { cat "$work/out"; fail "demo build (without warnings)"; }
"$pkgtool" verify "$work/pkg" >"$work/out" 2>&1 || { cat "$work/out"; fail "demo verify"; }
"$pkgtool" inspect "$work/pkg/SETUP.OP_" >"$work/out" 2>&1 || fail "inspect options"
grep -q 'AppName: "Velmar Demo"' "$work/out" || fail "inspect shows the product name"
"$pkgtool" inspect --json "$work/pkg/lng0407.udb" >"$work/out" 2>&1 || fail "inspect language"
grep -q '"WizardBack": "< &Zurück"' "$work/out" || fail "inspect shows German texts in UTF-8"

printf '[languages]\nsources = ["x.toml"]\n[options]\nAppNam = "x"\n' >"$work/bad.toml"
"$pkgtool" build "$work/bad.toml" "$work/bad" >"$work/out" 2>&1
[ $? -eq 1 ] || fail "bad manifest exit code"
grep -q 'bad.toml:4: unknown option "AppNam"' "$work/out" || { cat "$work/out"; fail "bad manifest message"; }
[ ! -e "$work/bad" ] || fail "failed build left its output folder"
[ -z "$(ls -A "$work" | grep '^\.')" ] || fail "failed build left a staging folder"

printf 'x' | dd of="$work/pkg/SETUP.DA_" bs=1 seek=40 conv=notrunc status=none
"$pkgtool" verify "$work/pkg" >"$work/out" 2>&1
[ $? -eq 1 ] || fail "damaged package exit code"
grep -q '^error: SETUP.DA_' "$work/out" || { cat "$work/out"; fail "damaged package message"; }
"$pkgtool" inspect "$work/pkg/SETUP.DA_" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "inspect of a damaged archive: exit code"
grep -q '^ *Error: ' "$work/out" || { cat "$work/out"; fail "inspect of a damaged archive names the damage"; }
grep -q 'SETUP.DA_ is damaged' "$work/err" || { cat "$work/err"; fail "inspect of a damaged archive says so"; }

# The reference in docs/ is what the builder prints from its own tables.
"$pkgtool" options --markdown >"$work/manifest.md" || fail "options --markdown"
cmp -s "$work/manifest.md" "$src/docs/manifest.md" ||
  fail "docs/manifest.md is out of date: run pkgtool options --markdown > docs/manifest.md"
"$pkgtool" options RestartMode | grep -q '"never"' || fail "options NAME"
"$pkgtool" options ResartMode >/dev/null 2>"$work/err"
[ $? -eq 1 ] || fail "options of an unknown name: exit code"
grep -q 'did you mean "RestartMode"' "$work/err" || { cat "$work/err"; fail "options suggests the near name"; }

# The starter manifest builds as it is written.
"$pkgtool" new "$work/starter" --name "Starter App" >"$work/out" 2>&1 || { cat "$work/out"; fail "new"; }
"$pkgtool" build --werror "$work/starter/setup.toml" "$work/starter/out" >"$work/out" 2>&1 ||
  { cat "$work/out"; fail "starter build"; }
"$pkgtool" verify "$work/starter/out" >"$work/out" 2>&1 || { cat "$work/out"; fail "starter verify"; }
"$pkgtool" new "$work/starter" >"$work/out" 2>&1
[ $? -eq 1 ] || fail "new over an existing manifest: exit code"

# A warning fails the build with --werror, and only then.
printf '[languages]\nsources = ["%s"]\n[options]\nAppName = "W"\nCreateUninstall = false\nDefaultDestPath = "%%PROGRAMFILES%%W"\n' \
  "$src/languages/english.toml" >"$work/warn.toml"
"$pkgtool" build "$work/warn.toml" "$work/warn" >"$work/out" 2>&1 || { cat "$work/out"; fail "build with a warning"; }
grep -q 'warn.toml:6: warning: DefaultDestPath: %PROGRAMFILES% is not a variable' "$work/out" ||
  { cat "$work/out"; fail "the warning names its line"; }
"$pkgtool" build --werror "$work/warn.toml" "$work/warn2" >"$work/out" 2>&1
[ $? -eq 1 ] || fail "--werror exit code"
[ ! -e "$work/warn2" ] || fail "--werror left its output folder"

# The single-file installer: --setup-exe belongs to --single-file; a
# package folder without SETUP.EXE gives no file (nor a temporary one).
"$pkgtool" build "$src/examples/demo/setup.toml" "$work/pkg2" --setup-exe "$work/none.exe" >/dev/null 2>&1
[ $? -eq 2 ] || fail "--setup-exe without --single-file: exit code"
mkdir "$work/dl"
"$pkgtool" build "$src/examples/demo/setup.toml" "$work/pkg2" --single-file "$work/dl/one.exe" >"$work/out" 2>&1
[ $? -eq 1 ] || fail "single file without SETUP.EXE: exit code"
grep -q 'holds no SETUP.EXE: put one there or name it with --setup-exe PATH' "$work/out" || { cat "$work/out"; fail "single file without SETUP.EXE: message"; }
[ -z "$(ls -A "$work/dl")" ] || fail "a failed single file left a file"

"$pkgtool" frobnicate >/dev/null 2>&1
[ $? -eq 2 ] || fail "usage error exit code"
echo "pkgtool CLI ok"
