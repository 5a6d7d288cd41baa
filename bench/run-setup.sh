#!/usr/bin/env bash
# Whole runs of SETUP.EXE beside an NSIS 3 silent installer of the same
# payload, under the same Wine, in the same run. Payloads as in
# bench/run-install.sh (bench/payload.py, same seeds, so the same bytes):
# many small files (2,000 of 1 to 16 KiB in 40 nested folders) and few
# large files (four of 64 MiB).
#
#   bench/run-setup.sh [ROUNDS] [ARCH]      (default 3 rounds, x86)
#
# ARCH is the architecture of both sides: x86 (the 32-bit SETUP.EXE of the
# win32 tree, through WOW64, and NSIS's x86 stub) or x64 (the win64 tree's
# SETUP.EXE and NSIS's amd64 stub).
#
# Installers, each timed from the start of `wine-run.sh PROGRAM` to its exit:
#   setup-s    SETUP.EXE with a package from pkgtool (every page off, no
#              splash, a fixed destination, no previous-version detection,
#              uninstall log, uninstaller link and uninstall entry written),
#              run with /SILENT: the background, the prepare and the copying
#              dialogs are shown.
#   setup-vs   the same package folder run with /VERYSILENT: no window at
#              all, as an administrator deploys.
#   single-vs  the same package as one file (pkgtool build --single-file),
#              what users download, run with /VERYSILENT.
#   limit      the machine's limit: bench/limit_installer.cpp with the
#              payload appended as one zlib stream (bench/make_limit.py, the
#              default level, as SETUP.DA_): it reads its own file once,
#              inflates with the runtime's inflater and the same static zlib,
#              and creates the folders and files, nothing else.
#   nsis-zlib  makensis, the stub of ARCH, SetCompressor zlib (the comparison:
#              deflate as in SETUP.DA_), File /r of the payload, an
#              uninstaller, its link and an uninstall entry; run with /S /D=.
#   nsis-lzma  the same script with SetCompressor lzma.
#   wine       cmd.exe /c exit: starting and ending a Windows program at all.
# Every round runs each of them once per payload, in an order that turns
# round by round, so that noise on the machine falls on all alike. The
# destination is removed, and the registry keys of earlier rounds deleted,
# before each run; after it the exit code must be 0 and every payload file
# must be in the destination with its size (both checked outside the clock).
#
# Peak memory is the largest resident set of the processes the run waited
# for (/usr/bin/time's maximum resident set size). Wine starts its own
# services detached, so this is the installer's Wine process: the Windows
# program and the Wine libraries loaded into it.
#
# Needs build/native (pkgtool) and the Windows tree of ARCH (build/win32 or
# build/win64, SETUP.EXE); builds either when it is missing, never over a
# tree that has it. The NSIS side needs Debian's nsis package (makensis);
# without it only SETUP.EXE is measured. Payloads, packages and installers
# are kept under build/TREE/bench/setup/ and remade when their manifest or
# script changes. The runs use a Wine prefix of their own
# (build/TREE/bench/wine-run), stopped at the end.
set -eu -o pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
rounds=${1:-3}
arch=${2:-x86}
[[ $rounds =~ ^[1-9][0-9]*$ && $arch =~ ^(x86|x64)$ ]] || {
  echo "usage: bench/run-setup.sh [ROUNDS] [x86|x64]" >&2
  exit 2
}
case $arch in
  x86) tree=win32 nsis_target=x86-unicode ;;
  x64) tree=win64 nsis_target=amd64-unicode ;;
esac
pkgtool=$root/build/native/tools/pkgtool/pkgtool
setup_exe=$root/build/$tree/src/app/SETUP.EXE
limit_exe=$root/build/$tree/bench/limit_installer.exe
[ -x "$pkgtool" ] || {
  [ -f build/native/build.ninja ] || cmake --preset native >/dev/null
  cmake --build --preset native --target pkgtool >/dev/null
}
[ -f "$setup_exe" ] && [ -f "$limit_exe" ] || {
  [ -f build/$tree/build.ninja ] || cmake --preset $tree >/dev/null
  cmake --build --preset $tree --target SETUP limit_installer >/dev/null
}
makensis=$(command -v makensis || true)
if [ -z "$makensis" ]; then
  echo "makensis not found: install Debian's nsis package to measure the NSIS installers beside SETUP.EXE;" >&2
  echo "measuring SETUP.EXE alone." >&2
fi

export SETUP_WINE_DIR=$root/build/$tree/bench/wine-run
data=$root/build/$tree/bench/setup
mkdir -p "$data"
drive_c=$SETUP_WINE_DIR/prefix/drive_c
# The machine's keys as reg.exe (a 64-bit program) finds them: a 32-bit
# installer's lie in the 32-bit view below Wow6432Node.
machine_software='HKEY_LOCAL_MACHINE\Software'
[ "$arch" = x86 ] && machine_software='HKEY_LOCAL_MACHINE\Software\Wow6432Node'
uninstall_key="$machine_software\Microsoft\Windows\CurrentVersion\Uninstall"
publisher="Setup Runtime Bench"
# Z:\... for a Linux path.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# write_if_changed FILE: stdin to FILE unless FILE holds the same bytes;
# says (exit 0) whether it changed.
write_if_changed() {
  local new=$1.new
  cat >"$new"
  if [ -f "$1" ] && cmp -s "$new" "$1"; then rm -f "$new"; return 1; fi
  mv "$new" "$1"
}

# make_package NAME: our package in $data/NAME/package, with SETUP.EXE.
make_package() {
  local dir=$data/$1 rebuild=0
  # UseLicenseDlg and UseReadmeDlg stay off: the manifest has no [license]
  # or [readme].
  if write_if_changed "$dir/setup.toml" <<EOF || [ ! -f "$dir/package/SETUP.DA_" ]; then
[options]
AppName = "Setup Bench $1"
Publisher = "$publisher"
AppVersion = "1.0"
ProgramGroup = "Setup Bench $1"
DefaultDestPath = 'C:\\bench\\$1-setup'
IgnoreLastInstPath = true
PreviousVersionMode = 1
CreateUninstall = true
ShowSplash = false
UseWelcomeDlg = false
UseUserInfoDlg = false
UseProfileSelDlg = false
UseChooseDestDlg = false
UseSetupTypeDlg = false
UseProgManDlg = false
UseStartCopyDlg = false
UseFinishDlg = false

[payload]
NORMAL = "payload"

[languages]
sources = ["$root/languages/english.toml"]

# The payload is what NSIS installs too: no uninstaller beside it.
[uninstaller]
include = false
EOF
    rebuild=1
  fi
  # The builder puts SETUP.EXE into the package: a new runtime makes a new
  # package.
  if [ $rebuild = 1 ] || [ "$setup_exe" -nt "$dir/package/SETUP.EXE" ] || [ ! -f "$dir/single.exe" ]; then
    echo "building the $1 package and single file..." >&2
    rm -rf "$dir/package" "$dir/single.exe"
    "$pkgtool" build "$dir/setup.toml" "$dir/package" --setup-exe "$setup_exe" --architecture "$arch" \
      --single-file "$dir/single.exe" >/dev/null
  fi
}

# make_limit NAME: the limit installer of the payload, $data/NAME/limit.exe.
make_limit() {
  local dir=$data/$1
  if [ ! -f "$dir/limit.exe" ] || [ "$limit_exe" -nt "$dir/limit.exe" ] || [ bench/make_limit.py -nt "$dir/limit.exe" ]; then
    echo "building the $1 limit installer..." >&2
    /usr/bin/python3 bench/make_limit.py "$limit_exe" "$dir/payload" "$dir/limit.exe"
  fi
}

# make_nsis NAME COMPRESSOR: $data/NAME/nsis-COMPRESSOR.exe.
make_nsis() {
  local dir=$data/$1 app="NSIS Bench $1"
  if write_if_changed "$dir/nsis-$2.nsi" <<EOF || [ ! -f "$dir/nsis-$2.exe" ]; then
Unicode true
Target $nsis_target
SetCompressor $2
Name "$app"
OutFile "nsis-$2.exe"
InstallDir "C:\\bench\\$1-nsis-$2"
RequestExecutionLevel admin
Page directory
Page instfiles

Section
  SetOutPath "\$INSTDIR"
  File /r "payload/*"
  WriteUninstaller "\$INSTDIR\\uninstall.exe"
  CreateDirectory "\$SMPROGRAMS\\$app"
  CreateShortcut "\$SMPROGRAMS\\$app\\Uninstall.lnk" "\$INSTDIR\\uninstall.exe"
  WriteRegStr HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app" "DisplayName" "$app"
  WriteRegStr HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app" "DisplayVersion" "1.0"
  WriteRegStr HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app" "Publisher" "$publisher"
  WriteRegStr HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app" "UninstallString" '"\$INSTDIR\\uninstall.exe"'
SectionEnd

Section Uninstall
  RMDir /r "\$SMPROGRAMS\\$app"
  RMDir /r "\$INSTDIR"
  DeleteRegKey HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app"
SectionEnd
EOF
    echo "building the $1 NSIS installer ($2)..." >&2
    rm -f "$dir/nsis-$2.exe"
    (cd "$dir" && "$makensis" -V1 "nsis-$2.nsi" >"nsis-$2.log" 2>&1) || { cat "$dir/nsis-$2.log" >&2; exit 1; }
  fi
}

installers=(setup-s setup-vs single-vs limit)
[ -n "$makensis" ] && installers+=(nsis-zlib nsis-lzma)
installers+=(wine)

for name in small large; do
  dir=$data/$name
  if [ ! -f "$dir/payload.done" ]; then
    echo "making the $name payload..." >&2
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ $name = small ]; then
      /usr/bin/python3 bench/payload.py "$dir/payload" 2000 1024 16384 40
    else
      /usr/bin/python3 bench/payload.py "$dir/payload" 4 67108864 67108864 0
    fi
    touch "$dir/payload.done"
  fi
  (cd "$dir/payload" && find . -type f -printf '%P %s\n' | LC_ALL=C sort) >"$dir/payload.list"
  make_package $name
  make_limit $name
  if [ -n "$makensis" ]; then
    make_nsis $name zlib
    make_nsis $name lzma
  fi
done

trap 'scripts/wine-run.sh --stop' EXIT
scripts/wine-run.sh --start
# One program run first, so that no timed run pays for the prefix's start.
scripts/wine-run.sh cmd.exe /c exit >/dev/null

# forget NAME: the registry keys and program-group links of earlier runs.
forget() {
  local reg=$data/forget.reg
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_CURRENT_USER\\Software\\%s]\r\n[-%s\\%s]\r\n[-%s\\Setup Bench %s]\r\n[-%s\\NSIS Bench %s]\r\n' \
    "$publisher" "$machine_software" "$publisher" "$uninstall_key" "$1" "$uninstall_key" "$1" | iconv -t UTF-16 >"$reg"
  scripts/wine-run.sh reg.exe import "$(winpath "$reg")" >/dev/null 2>&1 || { echo "reg import failed" >&2; exit 1; }
  find "$drive_c" -path '*/Start Menu/Programs/*' -prune -type d \( -name "Setup Bench $1" -o -name "NSIS Bench $1" \) \
    -exec rm -rf {} + 2>/dev/null || true
}

# measure NAME INSTALLER ROUND: one timed run; appends "NAME INSTALLER
# ROUND seconds peak-KiB" to $results.
measure() {
  local name=$1 installer=$2 dir=$data/$1 dest="" cmd=() t0 t1 rc
  case $installer in
    setup-s) dest=$drive_c/bench/$name-setup; cmd=("$dir/package/SETUP.EXE" /SILENT /SUPPRESSMSGBOXES) ;;
    setup-vs) dest=$drive_c/bench/$name-setup; cmd=("$dir/package/SETUP.EXE" /VERYSILENT /SUPPRESSMSGBOXES) ;;
    single-vs) dest=$drive_c/bench/$name-setup; cmd=("$dir/single.exe" /VERYSILENT /SUPPRESSMSGBOXES) ;;
    limit) dest=$drive_c/bench/$name-limit; cmd=("$dir/limit.exe" "C:\\bench\\$name-limit") ;;
    nsis-*) dest=$drive_c/bench/$name-$installer; cmd=("$dir/$installer.exe" /S "/D=C:\\bench\\$name-$installer") ;;
    wine) cmd=(cmd.exe /c exit) ;;
  esac
  [ -n "$dest" ] && rm -rf "$dest"
  t0=$EPOCHREALTIME
  rc=0
  /usr/bin/time -f %M -o "$data/time.out" timeout 1800 scripts/wine-run.sh "${cmd[@]}" >"$data/run.out" 2>&1 || rc=$?
  t1=$EPOCHREALTIME
  if [ $rc != 0 ]; then
    echo "$name $installer: exit code $rc" >&2
    cat "$data/run.out" >&2
    exit 1
  fi
  if [ -n "$dest" ]; then
    local missing
    missing=$( (cd "$dest" && find . -type f -printf '%P %s\n' | LC_ALL=C sort) | LC_ALL=C comm -23 "$dir/payload.list" - | head -3)
    if [ -n "$missing" ]; then
      echo "$name $installer: missing in $dest or of another size:" >&2
      echo "$missing" >&2
      exit 1
    fi
    case $installer in
      setup-* | single-*) compgen -G "$dest/Uninstall*.DAT" >/dev/null || { echo "$name $installer: no uninstall log" >&2; exit 1; } ;;
      nsis-*) [ -f "$dest/uninstall.exe" ] || { echo "$name $installer: no uninstaller" >&2; exit 1; } ;;
    esac
    rm -rf "$dest"
  fi
  local us=$(( 10#${t1//[.,]/} - 10#${t0//[.,]/} ))
  printf '%s %s %d %d.%06d %s\n' "$name" "$installer" "$3" $((us / 1000000)) $((us % 1000000)) \
    "$(tail -1 "$data/time.out")" | tee -a "$results"
}

results=$data/last-run.txt
: >"$results"
echo "SETUP.EXE: $(stat -c '%s bytes, built %y' "$setup_exe" | cut -d. -f1)"
echo "rounds of: payload installer round wall_s peak_KiB"
for ((round = 1; round <= rounds; ++round)); do
  order=("${installers[@]}")
  # Turn the order by one each round.
  for ((i = 0; i < (round - 1) % ${#installers[@]}; ++i)); do order=("${order[@]:1}" "${order[0]}"); done
  for name in small large; do
    forget $name
    for installer in "${order[@]}"; do measure $name "$installer" $round; done
  done
done

echo
for name in small large; do
  dir=$data/$name
  echo "== $name: $(wc -l <"$dir/payload.list") files in $(find "$dir/payload" -mindepth 1 -type d | wc -l) folders," \
    "$(du -sb "$dir/payload" | awk '{ printf "%.1f", $1 / 1048576 }') MiB; $rounds rounds"
  files=$(wc -l <"$dir/payload.list")
  bytes=$(awk '{ s += $2 } END { print s }' "$dir/payload.list")
  # The peer: NSIS with zlib, the compression of SETUP.DA_.
  median() {
    awk -v n="$name" -v i="$1" '$1 == n && $2 == i { print $4 }' "$results" | sort -n |
      awk '{ t[NR] = $1 } END { if (NR) print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
  }
  peer=$(median nsis-zlib)
  limit=$(median limit)
  printf '%-10s %11s %9s %14s %9s %9s %14s %9s %8s\n' installer "size (MiB)" "wall (s)" "min..max" "/ nsis" \
    "/ limit" "peak RSS (MiB)" "files/s" "MB/s"
  for installer in "${installers[@]}"; do
    case $installer in
      setup-*) size=$(du -sb "$dir/package" | cut -f1) ;;
      single-*) size=$(stat -c %s "$dir/single.exe") ;;
      limit) size=$(stat -c %s "$dir/limit.exe") ;;
      nsis-*) size=$(stat -c %s "$dir/$installer.exe") ;;
      wine) size=0 ;;
    esac
    awk -v n="$name" -v i="$installer" -v size="$size" -v peer="${peer:-0}" -v limit="${limit:-0}" -v files="$files" \
      -v bytes="$bytes" '
      $1 == n && $2 == i { t[++k] = $4; if ($5 > peak) peak = $5 }
      END {
        # median by sorting the few values
        for (a = 1; a <= k; ++a) for (b = a + 1; b <= k; ++b) if (t[b] < t[a]) { x = t[a]; t[a] = t[b]; t[b] = x }
        med = k % 2 ? t[(k + 1) / 2] : (t[k / 2] + t[k / 2 + 1]) / 2
        sz = "-"; ratio = "-"; toLimit = "-"; fps = "-"; mbps = "-"
        if (size > 0) sz = sprintf("%.2f", size / 1048576)
        if (peer > 0) ratio = sprintf("%.2f", med / peer)
        if (limit > 0) toLimit = sprintf("%.2f", med / limit)
        if (i != "wine") { fps = sprintf("%.0f", files / med); mbps = sprintf("%.1f", bytes / 1e6 / med) }
        printf "%-10s %11s %9.2f %14s %9s %9s %14.1f %9s %8s\n", i, sz, med, sprintf("%.2f..%.2f", t[1], t[k]), ratio,
               toLimit, peak / 1024, fps, mbps
      }' "$results"
  done
  echo
done

# Where SETUP.EXE's time goes: one more very silent run of each payload
# with the installation log, whose time-stamped lines mark the phases
# (outside the rounds above: the log costs a line per file).
echo "== SETUP.EXE /VERYSILENT by phase (one run with /LOG; seconds)"
printf '%-13s %9s %9s %16s %10s %16s %6s\n' payload wall start-up "unpack+checksum" placement "registry+links" exit
for run in small-folder small-single large-folder large-single; do
  name=${run%-*}
  dir=$data/$name
  program=$dir/package/SETUP.EXE
  [ "${run#*-}" = single ] && program=$dir/single.exe
  dest=$drive_c/bench/$name-setup
  forget $name
  rm -rf "$dest" "$drive_c/bench/$name-phases.log"
  t0=$EPOCHREALTIME
  scripts/wine-run.sh "$program" /VERYSILENT /SUPPRESSMSGBOXES "/LOG=C:\\bench\\$name-phases.log" \
    >"$data/run.out" 2>&1 || { echo "$run: the logged run failed" >&2; cat "$data/run.out" >&2; exit 1; }
  t1=$EPOCHREALTIME
  # The log's clock is the local time of day; the run's start and end in
  # the same terms.
  start=$(date -d "@$t0" +%H:%M:%S.%N | cut -c1-12)
  end=$(date -d "@$t1" +%H:%M:%S.%N | cut -c1-12)
  tr -d '\r' <"$drive_c/bench/$name-phases.log" | awk -v n="$run" -v start="$start" -v end="$end" '
    function s(t,  p) { split(t, p, ":"); return p[1] * 3600 + p[2] * 60 + p[3] }
    $3 == "preparing:" && !prep { prep = s($2) }
    /the package is whole/ { whole = s($2) }
    /installation phase: into/ { inst = s($2) }
    $3 == "file" { last = s($2) }
    /installation phase ended/ { ended = s($2) }
    { final = s($2) }
    END {
      printf "%-13s %9.2f %9.2f %16.2f %10.2f %16.2f %6.2f\n", n, s(end) - s(start), prep - s(start), whole - prep,
             last - inst, ended - last, s(end) - final
    }'
  rm -rf "$dest"
done
echo "start-up: from the start of the Wine process to the unpacking (for the single file with its small files"
echo "written out); placement: from the start of the installation phase to the last file placed;"
echo "registry+links: from there to the end of the installation phase (registry values, links, the uninstall"
echo "entry); exit: from the last line of the log to the end of the process. The dialogs' share is setup-s"
echo "less setup-vs in the tables above."
echo
echo "size: the package folder with SETUP.EXE, or the installer file. wall: median over the rounds, from the"
echo "start of the Wine process to its exit; / nsis, / limit: that median over NSIS zlib's, over the limit's."
echo "peak RSS: the highest over the rounds. files/s, MB/s: the payload's files and bytes over the median."
echo "wine: cmd.exe /c exit, the cost of starting and ending any Windows program here."
