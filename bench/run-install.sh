#!/usr/bin/env bash
# Builds the install benchmark (win64 preset) and prints its figures under
# Wine for two payloads: many small files (2,000 files of 1 to 16 KiB in 40
# nested folders) and few large files (four of 64 MiB). For each payload:
# the installer's own placement of a built package (unpack of SETUP.DA_
# timed apart; then CalcCopySize and CopyGroup "NORMAL" with the uninstall
# log and the copying dialog), the same without the dialog, and a plain
# recursive CopyFileW of the payload tree, the floor. Every operation runs
# in a fresh process, so each peak memory figure is that operation's own.
#
#   bench/run-install.sh [ROUNDS]      (default 1)
#
# Payloads and packages are made once (seeded, so every rerun measures the
# same bytes) and kept under build/win64/bench/install/.
set -eu -o pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
rounds=${1:-1}
[ -x build/native/tools/pkgtool/pkgtool ] || {
  [ -f build/native/build.ninja ] || cmake --preset native >/dev/null
  cmake --build --preset native --target pkgtool >/dev/null
}
[ -f build/win64/build.ninja ] || cmake --preset win64 >/dev/null
cmake --build --preset win64 --target install_bench >/dev/null
export SETUP_WINE_DIR=$root/build/win64/wine
exe=build/win64/bench/install_bench.exe
data=$root/build/win64/bench/install
run() { timeout 1800 scripts/wine-run.sh "$exe" "$@" | tr -d '\r'; }

# make_payload NAME FILES MIN MAX FOLDERS: the tree goes to $data/NAME/payload
# (bench/payload.py says what it holds).
make_payload() {
  /usr/bin/python3 "$root/bench/payload.py" "$data/$1/payload" "$2" "$3" "$4" "$5"
}

# make_package NAME: manifest and package beside the payload; a package is
# only kept once the builder finished it.
make_package() {
  local dir=$data/$1
  cat >"$dir/setup.toml" <<EOF
[options]
AppName = "Install Bench"
Publisher = "Setup Runtime Bench"
AppVersion = "1.0"
DefaultDestPath = "%PROGRAMFILESDIR%Install Bench"
CreateUninstall = true

[payload]
NORMAL = "payload"

[languages]
sources = ["$root/languages/english.toml"]

# The benchmark places the archive's files itself: no SETUP.EXE, and no
# uninstaller among the files it times.
[build]
setup_exe = false

[uninstaller]
include = false
EOF
  build/native/tools/pkgtool/pkgtool build "$dir/setup.toml" "$dir/package" >/dev/null
}

for name in small large; do
  dir=$data/$name
  [ -f "$dir/package/SETUP.DA_" ] && continue
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "making the $name payload and package..." >&2
  if [ $name = small ]; then make_payload small 2000 1024 16384 40; else make_payload large 4 67108864 67108864 0; fi
  make_package $name
done

results=$data/last-run.txt
: >"$results"
for name in small large; do
  dir=$data/$name
  echo "== $name: $(find "$dir/payload" -type f | wc -l) files in $(find "$dir/payload" -mindepth 1 -type d | wc -l) folders," \
    "largest $(find "$dir/payload" -type f -printf '%s\n' | sort -n | tail -1) bytes, SETUP.DA_ $(du -m "$dir/package/SETUP.DA_" | cut -f1) MiB"
  run header
  for ((round = 1; round <= rounds; ++round)); do
    for op in install install-no-dialog copy; do
      rm -rf "$dir/dest"
      case $op in
        install) args=(install "Z:$dir/package" "Z:$dir/dest") ;;
        install-no-dialog) args=(install "Z:$dir/package" "Z:$dir/dest" --no-dialog) ;;
        copy) args=(copy "Z:$dir/payload" "Z:$dir/dest") ;;
      esac
      line=$(run "${args[@]}") || { echo "$line"; exit 1; }
      echo "$line"
      echo "$name $op $line" >>"$results"
    done
    rm -rf "$dir/dest"
  done
done
echo "peakWS/peakPF: peak working set and pagefile use of the whole process (MiB);"
echo "peak@unpack: the same peaks once SETUP.DA_ was unpacked, before the placement."
echo "time_s, files/s, MB/s: install = CalcCopySize + CopyGroup \"NORMAL\" with its log records (dialog and"
echo "log opened before the clock); copy = the whole CopyFileW walk."
echo
# The placement copies through one fixed buffer: its peak must be the same
# for files of 16 KiB and of 64 MiB.
echo "== peak memory by largest file (highest over the rounds; working set/pagefile MiB)"
awk '{ key = $2; ws = $10 + 0; pf = $11 + 0; if (ws > w[$1, key]) w[$1, key] = ws; if (pf > p[$1, key]) p[$1, key] = pf }
     END {
       printf "%-20s %18s %18s\n", "operation", "small (16 KiB)", "large (64 MiB)"
       n = split("install install-no-dialog copy", ops, " ")
       for (i = 1; i <= n; ++i)
         printf "%-20s %18s %18s\n", ops[i], sprintf("%.1f/%.1f", w["small", ops[i]], p["small", ops[i]]),
                sprintf("%.1f/%.1f", w["large", ops[i]], p["large", ops[i]])
     }' "$results"
