#!/usr/bin/env bash
# The pkgtool command line: the demo package builds, verifies and can be
# shown; a bad manifest and a damaged package give nonzero exit codes and
# say where the problem is.
set -u
pkgtool=$1
src=$2
write_mini_exe=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Stand-ins for the runtime, the uninstaller and the demo's program, so
# that the test does not depend on a Windows build: a tree with the native
# preset alone runs it as it is.
mkdir "$work/rt"
"$write_mini_exe" "$work/rt/SETUP.EXE" || fail "stand-in SETUP.EXE"
"$write_mini_exe" "$work/rt/PNUNS20.EXE" || fail "stand-in PNUNS20.EXE"
"$write_mini_exe" "$work/rt/DemoApp.exe" || fail "stand-in DemoApp.exe"
runtime=(--setup-exe "$work/rt/SETUP.EXE" --uninstaller "$work/rt/PNUNS20.EXE")
demo=(-D "DEMO_EXE=$work/rt/DemoApp.exe")

"$pkgtool" build --werror "$src/examples/demo/setup.toml" "$work/pkg" "${demo[@]}" "${runtime[@]}" >"$work/out" 2>&1 ||
  { cat "$work/out"; fail "demo build (without warnings)"; }
cmp -s "$work/rt/SETUP.EXE" "$work/pkg/SETUP.EXE" && fail "SETUP.EXE went in without its version resource filled in"
[ "$(stat -c %s "$work/rt/SETUP.EXE")" -eq "$(stat -c %s "$work/pkg/SETUP.EXE")" ] || fail "SETUP.EXE changed its size"
"$pkgtool" verify "$work/pkg" >"$work/out" 2>&1 || { cat "$work/out"; fail "demo verify"; }
grep -q '^ok: SETUP.EXE: a Windows program for x86' "$work/out" || { cat "$work/out"; fail "verify looks at SETUP.EXE"; }
grep -q '^ok: architecture: x86, the 32-bit runtime' "$work/out" || { cat "$work/out"; fail "verify says the architecture"; }
"$pkgtool" inspect "$work/pkg/SETUP.EXE" >"$work/out" 2>&1 || { cat "$work/out"; fail "inspect SETUP.EXE"; }
grep -q '^Architecture: "x86"' "$work/out" || { cat "$work/out"; fail "inspect says the program's architecture"; }
# --jobs: the same package with one deflate thread or three as with one
# for each core; a number outside 1..64 is a usage error and builds nothing.
for jobs in 1 3; do
  "$pkgtool" build "$src/examples/demo/setup.toml" "$work/pkgj$jobs" "${demo[@]}" "${runtime[@]}" --jobs $jobs >"$work/out" 2>&1 ||
    { cat "$work/out"; fail "demo build with --jobs $jobs"; }
  for f in SETUP.DA_ SETUP.OP_ SETUP.EXE; do
    cmp -s "$work/pkg/$f" "$work/pkgj$jobs/$f" || fail "$f with --jobs $jobs differs from the one of the default threads"
  done
done
for jobs in 0 65 many; do
  "$pkgtool" build "$src/examples/demo/setup.toml" "$work/pkgj" "${runtime[@]}" --jobs $jobs >"$work/out" 2>&1
  [ $? -eq 2 ] || { cat "$work/out"; fail "--jobs $jobs: exit code"; }
  grep -q -- '--jobs' "$work/out" || { cat "$work/out"; fail "--jobs $jobs: message"; }
  [ ! -e "$work/pkgj" ] || fail "--jobs $jobs made an output folder"
done
# The stand-ins are x86 programs: an x64 package refuses them by name.
"$pkgtool" build "$src/examples/demo/setup.toml" "$work/pkg64" "${demo[@]}" "${runtime[@]}" --architecture x64 >"$work/out" 2>&1
[ $? -eq 1 ] || fail "x64 build with x86 programs: exit code"
grep -q "is a 32-bit (x86) program, and the package is x64 (--architecture x64)" "$work/out" ||
  { cat "$work/out"; fail "x64 build with x86 programs: message"; }
[ ! -e "$work/pkg64" ] || fail "refused build left its output folder"
# A manifest from elsewhere: the demo's language sources lie outside its
# folder, which --untrusted does not allow.
"$pkgtool" build --untrusted "$src/examples/demo/setup.toml" "$work/pkgu" "${runtime[@]}" >"$work/out" 2>&1
[ $? -eq 1 ] || fail "--untrusted: exit code"
grep -q "lies outside the manifest's folder '$src/examples/demo', which --untrusted does not allow" "$work/out" ||
  { cat "$work/out"; fail "--untrusted: message"; }

"$pkgtool" build "$src/examples/demo/setup.toml" "$work/pkg2" "${demo[@]}" --setup-exe "$work/nothing.exe" >"$work/out" 2>&1
[ $? -eq 1 ] || fail "missing --setup-exe: exit code"
grep -q "^pkgtool: --setup-exe '$work/nothing.exe' does not exist" "$work/out" || { cat "$work/out"; fail "missing --setup-exe: message"; }
[ ! -e "$work/pkg2" ] || fail "failed build left its output folder"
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

cp -r "$work/pkg" "$work/nosetup" && rm "$work/nosetup/SETUP.EXE"
"$pkgtool" verify "$work/nosetup" >"$work/out" 2>&1
[ $? -eq 1 ] || fail "package without SETUP.EXE: exit code"
grep -q '^error: no SETUP.EXE: the package is incomplete' "$work/out" || { cat "$work/out"; fail "package without SETUP.EXE: message"; }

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
"$pkgtool" build --werror "$work/starter/setup.toml" "$work/starter/out" "${runtime[@]}" >"$work/out" 2>&1 ||
  { cat "$work/out"; fail "starter build"; }
"$pkgtool" verify "$work/starter/out" >"$work/out" 2>&1 || { cat "$work/out"; fail "starter verify"; }
"$pkgtool" new "$work/starter" >"$work/out" 2>&1
[ $? -eq 1 ] || fail "new over an existing manifest: exit code"

# A warning fails the build with --werror, and only then.
printf '[languages]\nsources = ["%s"]\n[options]\nAppName = "W"\nCreateUninstall = false\nDefaultDestPath = "%%PROGRAMFILES%%W"\n' \
  "$src/languages/english.toml" >"$work/warn.toml"
"$pkgtool" build "$work/warn.toml" "$work/warn" "${runtime[@]}" >"$work/out" 2>&1 || { cat "$work/out"; fail "build with a warning"; }
grep -q 'warn.toml:6: warning: DefaultDestPath: %PROGRAMFILES% is not a variable' "$work/out" ||
  { cat "$work/out"; fail "the warning names its line"; }
"$pkgtool" build --werror "$work/warn.toml" "$work/warn2" "${runtime[@]}" >"$work/out" 2>&1
[ $? -eq 1 ] || fail "--werror exit code"
[ ! -e "$work/warn2" ] || fail "--werror left its output folder"

# The single-file installer carries the package's SETUP.EXE; a package
# folder without one gives no file (nor a temporary one).
mkdir "$work/dl"
printf '[languages]\nsources = ["%s"]\n[options]\nAppName = "N"\nCreateUninstall = false\n[build]\nsetup_exe = false\n' \
  "$src/languages/english.toml" >"$work/noexe.toml"
"$pkgtool" build "$work/noexe.toml" "$work/pkg2" --single-file "$work/dl/one.exe" >"$work/out" 2>&1
[ $? -eq 1 ] || fail "single file without SETUP.EXE: exit code"
grep -q 'holds no SETUP.EXE (a manifest with \[build\] setup_exe = false leaves it out)' "$work/out" || { cat "$work/out"; fail "single file without SETUP.EXE: message"; }
[ -z "$(ls -A "$work/dl")" ] || fail "a failed single file left a file"
"$pkgtool" build "$src/examples/demo/setup.toml" "$work/pkg3" "${demo[@]}" "${runtime[@]}" --single-file "$work/dl/demo.exe" >"$work/out" 2>&1 ||
  { cat "$work/out"; fail "single file of the demo"; }
# It begins with the package's SETUP.EXE, sealed for its package: the seal
# (the sealed mark and a SHA-256) and the header checksum differ, nothing
# else.
differing=$(cmp -l "$work/pkg3/SETUP.EXE" <(head -c "$(stat -c %s "$work/pkg3/SETUP.EXE")" "$work/dl/demo.exe") | wc -l)
[ "$differing" -ge 1 ] && [ "$differing" -le 37 ] ||
  fail "the single file does not begin with the package's SETUP.EXE, sealed ($differing bytes differ)"
# verify and inspect read it as SETUP.EXE would: proven, unpacked, checked.
"$pkgtool" verify "$work/dl/demo.exe" >"$work/out" 2>&1 || { cat "$work/out"; fail "verify of the single file"; }
grep -q 'demo.exe: single-file installer is complete' "$work/out" || { cat "$work/out"; fail "verify of the single file: summary"; }
grep -q '^ok: SETUP.DA_' "$work/out" || { cat "$work/out"; fail "verify of the single file checks the archive"; }
"$pkgtool" inspect --json "$work/dl/demo.exe" >"$work/out" 2>&1 || { cat "$work/out"; fail "inspect of the single file"; }
grep -q '"Name": "SETUP.DA_"' "$work/out" || { cat "$work/out"; fail "inspect lists the single file's files"; }
size=$(stat -c %s "$work/dl/demo.exe")
printf 'x' | dd of="$work/dl/demo.exe" bs=1 seek=$((size - 4096)) conv=notrunc status=none
"$pkgtool" verify "$work/dl/demo.exe" >"$work/out" 2>&1
[ $? -eq 1 ] || { cat "$work/out"; fail "verify of a damaged single file: exit code"; }
grep -q '^error: demo.exe: ' "$work/out" || { cat "$work/out"; fail "verify of a damaged single file: message"; }
"$pkgtool" inspect "$work/dl/demo.exe" >"$work/out" 2>&1
[ $? -eq 1 ] || { cat "$work/out"; fail "inspect of a damaged single file: exit code"; }

# A build stopped by a signal removes its staging folder, ends the command
# it runs and dies of the signal. The sign command sends it.
mkdir -p "$work/sig/pay"
echo data >"$work/sig/pay/a.txt"
cat >"$work/sig/setup.toml" <<EOF
[options]
AppName = "Stopped"
[payload]
NORMAL = "pay"
[languages]
sources = ["$src/languages/english.toml"]
[build]
sign = "echo \$\$ > '$work/sig/command.pid'; kill -TERM \$PPID; exec sleep 60; : {file}"
EOF
"$pkgtool" build "$work/sig/setup.toml" "$work/sig/pkg" "${runtime[@]}" >"$work/out" 2>&1
status=$?
[ $status -eq 143 ] || { cat "$work/out"; fail "stopped build: exit status $status, not 143 (SIGTERM)"; }
[ ! -e "$work/sig/pkg" ] || fail "stopped build made its output folder"
[ -z "$(ls -A "$work/sig" | grep '^\.')" ] || { ls -A "$work/sig"; fail "stopped build left its staging folder"; }
command_pid=$(cat "$work/sig/command.pid")
for _ in $(seq 100); do
  kill -0 "$command_pid" 2>/dev/null || break
  sleep 0.1
done
! kill -0 "$command_pid" 2>/dev/null || fail "stopped build left its sign command running"

# A signal the caller ignores (SIGHUP under nohup) does not stop the build.
sed -i 's/kill -TERM \$PPID; exec sleep 60; : {file}/kill -HUP \$PPID; : {file}/' "$work/sig/setup.toml"
grep -q 'kill -HUP' "$work/sig/setup.toml" || fail "test manifest for SIGHUP"
(trap '' HUP; exec "$pkgtool" build "$work/sig/setup.toml" "$work/sig/pkg" "${runtime[@]}") >"$work/out" 2>&1 ||
  { cat "$work/out"; fail "a build with SIGHUP ignored was stopped by it"; }
[ -f "$work/sig/pkg/SETUP.DA_" ] || fail "a build with SIGHUP ignored made no package"

"$pkgtool" frobnicate >/dev/null 2>&1
[ $? -eq 2 ] || fail "usage error exit code"
echo "pkgtool CLI ok"
