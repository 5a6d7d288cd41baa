#!/usr/bin/env bash
# The package builder beside makensis, building the same payloads, in the
# same run. Payloads from bench/payload.py with the seeds of the other
# benchmarks (the same bytes): many small files (2,000 of 1 to 16 KiB in 40
# nested folders), few large files (four of 64 MiB), and a 2 GiB payload
# (32 files of 64 MiB) for the memory bound.
#
#   bench/run-build.sh [ROUNDS] [--before REV] [--payloads "small large huge"]
#
#   ROUNDS    rounds of every build (default 5)
#   --before  also times the pkgtool of git revision REV (built once into
#             build/native/bench/build/pkgtool-REV from `git archive REV`),
#             as pkgtool-before: the builder as it was
#
# Builders, each timed from its start to its exit:
#   pkgtool         this tree's build/native pkgtool: `pkgtool build` of a
#                   manifest with the payload as NORMAL (no SETUP.EXE, no
#                   uninstaller: the archive is the work), which also
#                   verifies the package before it moves it into place
#   pkgtool-before  the same with the pkgtool of --before REV
#   makensis        Debian's nsis, SetCompressor zlib (deflate, as in
#                   SETUP.DA_), File /r of the payload, the x86 stub
# on all cores and on two (taskset -c 0,1). Every round runs each builder
# once per payload and variant, in an order that turns round by round, so
# that noise on the machine falls on all alike. The 2 GiB payload is built
# by pkgtool on all cores only: makensis cannot write an installer past
# 2 GB, and the old builder would hold some 5 GiB.
#
# Checked outside the clock: every build's exit code; pkgtool's package
# must verify (`pkgtool verify`, which reads every file of the archive), its
# SETUP.DA_ must be the same bytes in every round and on every number of
# cores, and the names and sizes its archive lists must be the payload's
# (for the 2 GiB payload, the number of files verify counts); makensis's
# installer must be there.
#
# Peak memory is the largest resident set (/usr/bin/time's %M) over the
# rounds. Payloads and outputs are kept under build/native/bench/build/.
set -eu -o pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
rounds=5
before=""
payloads="small large huge"
while [ $# -gt 0 ]; do
  case $1 in
    --before) before=$2; shift 2 ;;
    --payloads) payloads=$2; shift 2 ;;
    [1-9]*) rounds=$1; shift ;;
    *) echo "usage: bench/run-build.sh [ROUNDS] [--before REV] [--payloads \"small large huge\"]" >&2; exit 2 ;;
  esac
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a number" >&2; exit 2; }

data=$root/build/native/bench/build
mkdir -p "$data"
pkgtool=$root/build/native/tools/pkgtool/pkgtool
[ -f build/native/build.ninja ] || cmake --preset native >/dev/null
cmake --build --preset native --target pkgtool >/dev/null

before_pkgtool=""
if [ -n "$before" ]; then
  rev=$(git rev-parse --short "$before")
  tree=$data/pkgtool-$rev
  before_pkgtool=$tree/src/build/native/tools/pkgtool/pkgtool
  if [ ! -x "$before_pkgtool" ]; then
    echo "building the pkgtool of $rev..." >&2
    rm -rf "$tree" && mkdir -p "$tree/src"
    git archive "$rev" | tar -x -C "$tree/src"
    (cd "$tree/src" && cmake --preset native >/dev/null && cmake --build --preset native --target pkgtool >/dev/null)
  fi
fi
makensis=$(command -v makensis || true)
[ -n "$makensis" ] || echo "makensis not found: install Debian's nsis package to measure it beside pkgtool" >&2

cores=$(nproc)
variants=(all two)
taskset_of() { case $1 in all) echo "0-$((cores - 1))" ;; two) echo "0,1" ;; esac; }

for name in $payloads; do
  dir=$data/$name
  if [ ! -f "$dir/payload.done" ]; then
    echo "making the $name payload..." >&2
    rm -rf "$dir" && mkdir -p "$dir"
    case $name in
      small) /usr/bin/python3 bench/payload.py "$dir/payload" 2000 1024 16384 40 ;;
      large) /usr/bin/python3 bench/payload.py "$dir/payload" 4 67108864 67108864 0 ;;
      huge) /usr/bin/python3 bench/payload.py "$dir/payload" 32 67108864 67108864 0 ;;
      *) echo "no payload named $name" >&2; exit 2 ;;
    esac
    touch "$dir/payload.done"
  fi
  (cd "$dir/payload" && find . -type f -printf '%P %s\n' | LC_ALL=C sort) >"$dir/payload.list"
  cat >"$dir/setup.toml" <<EOF
[options]
AppName = "Build Bench $name"
CreateUninstall = false

[payload]
NORMAL = "payload"

[languages]
sources = ["$root/languages/english.toml"]

[build]
setup_exe = false
EOF
  cat >"$dir/nsis.nsi" <<EOF
Unicode true
SetCompressor zlib
Name "Build Bench $name"
OutFile "nsis.exe"
InstallDir "C:\\bench\\$name"
Page directory
Page instfiles
Section
  SetOutPath "\$INSTDIR"
  File /r "payload/*"
SectionEnd
EOF
done

# builders_of NAME: the builders that build payload NAME.
builders_of() {
  local list=(pkgtool)
  if [ "$1" != huge ]; then
    [ -n "$before_pkgtool" ] && list+=(pkgtool-before)
    [ -n "$makensis" ] && list+=(makensis)
  fi
  echo "${list[@]}"
}
variants_of() { if [ "$1" = huge ]; then echo all; else echo "${variants[@]}"; fi; }

# check NAME BUILDER OUT: what a build made, outside the clock.
check() {
  local name=$1 builder=$2 out=$3 dir=$data/$1
  case $builder in
    makensis) [ -s "$out" ] || { echo "$name $builder: no installer" >&2; exit 1; } ;;
    pkgtool*)
      # The package has no SETUP.EXE (the archive is what is measured): that
      # is the one problem verify may name.
      "$pkgtool" verify "$out" >"$data/verify.out" 2>&1 || true
      if grep '^error:' "$data/verify.out" | grep -qv '^error: no SETUP.EXE'; then
        cat "$data/verify.out" >&2
        echo "$name $builder: the package does not verify" >&2
        exit 1
      fi
      local files
      files=$(sed -n 's/^ok: SETUP.DA_.*groups (\([0-9]*\) files)$/\1/p' "$data/verify.out")
      [ "$files" = "$(wc -l <"$dir/payload.list")" ] ||
        { echo "$name $builder: the archive holds $files files, the payload $(wc -l <"$dir/payload.list")" >&2; exit 1; }
      local first=$dir/$builder.SETUP.DA_
      if [ ! -f "$first" ]; then
        # The first package of this builder: its listing against the payload.
        if [ "$name" != huge ]; then
          "$pkgtool" inspect "$out/SETUP.DA_" |
            sed -n 's/^      \(.*[^\\]\)  \([0-9]*\) bytes  .*/\1 \2/p' | tr '\\' '/' | LC_ALL=C sort >"$dir/archive.list"
          cmp -s "$dir/archive.list" "$dir/payload.list" ||
            { echo "$name $builder: the archive lists other names or sizes than the payload" >&2; exit 1; }
        fi
        cp "$out/SETUP.DA_" "$first"
      else
        cmp -s "$first" "$out/SETUP.DA_" || { echo "$name $builder: SETUP.DA_ differs from its first build" >&2; exit 1; }
      fi
      ;;
  esac
}

# measure NAME BUILDER VARIANT ROUND: one timed build; appends "NAME BUILDER
# VARIANT ROUND seconds peak-KiB size" to $results.
measure() {
  local name=$1 builder=$2 variant=$3 dir=$data/$1 out cmd=() t0 t1 rc size
  case $builder in
    pkgtool) out=$dir/out-pkgtool; cmd=("$pkgtool" build "$dir/setup.toml" "$out") ;;
    pkgtool-before) out=$dir/out-before; cmd=("$before_pkgtool" build "$dir/setup.toml" "$out") ;;
    makensis) out=$dir/nsis.exe; cmd=("$makensis" -V1 "$dir/nsis.nsi") ;;
  esac
  rm -rf "$out"
  t0=$EPOCHREALTIME
  rc=0
  (cd "$dir" && /usr/bin/time -f %M -o "$data/time.out" taskset -c "$(taskset_of "$variant")" "${cmd[@]}") \
    >"$data/run.out" 2>&1 || rc=$?
  t1=$EPOCHREALTIME
  if [ $rc != 0 ]; then
    cat "$data/run.out" >&2
    echo "$name $builder $variant: exit code $rc" >&2
    exit 1
  fi
  check "$name" "$builder" "$out"
  case $builder in
    makensis) size=$(stat -c %s "$out") ;;
    *) size=$(stat -c %s "$out/SETUP.DA_") ;;
  esac
  local us=$(( 10#${t1//[.,]/} - 10#${t0//[.,]/} ))
  printf '%s %s %s %d %d.%06d %s %s\n' "$name" "$builder" "$variant" "$4" $((us / 1000000)) $((us % 1000000)) \
    "$(tail -1 "$data/time.out")" "$size" | tee -a "$results"
  [ "$name" = huge ] && rm -rf "$out"
  return 0
}

results=$data/last-run.txt
: >"$results"
echo "pkgtool: $(stat -c '%s bytes, built %y' "$pkgtool" | cut -d. -f1); ${before:+before: $before ($rev); }$cores cores"
echo "rounds of: payload builder cores round wall_s peak_KiB output_bytes"
for ((round = 1; round <= rounds; ++round)); do
  for name in $payloads; do
    read -ra builders <<<"$(builders_of "$name")"
    # Turn the order by one each round.
    for ((i = 0; i < (round - 1) % ${#builders[@]}; ++i)); do builders=("${builders[@]:1}" "${builders[0]}"); done
    for variant in $(variants_of "$name"); do
      for builder in "${builders[@]}"; do measure "$name" "$builder" "$variant" "$round"; done
    done
  done
done

echo
for name in $payloads; do
  dir=$data/$name
  bytes=$(awk '{ s += $2 } END { print s }' "$dir/payload.list")
  echo "== $name: $(wc -l <"$dir/payload.list") files, $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }') MiB;" \
    "$rounds rounds"
  printf '%-15s %-6s %12s %9s %14s %9s %14s %8s\n' builder cores "output (MiB)" "wall (s)" "min..max" "/ nsis" \
    "peak RSS (MiB)" "MB/s"
  for variant in $(variants_of "$name"); do
    # The peer: makensis with zlib on the same cores.
    peer=$(awk -v n="$name" -v v="$variant" '$1 == n && $2 == "makensis" && $3 == v { print $5 }' "$results" | sort -n |
      awk '{ t[NR] = $1 } END { if (NR) print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
    for builder in $(builders_of "$name"); do
      awk -v n="$name" -v b="$builder" -v v="$variant" -v peer="${peer:-0}" -v bytes="$bytes" \
        -v label="$([ "$variant" = all ] && echo "$cores" || echo 2)" '
        $1 == n && $2 == b && $3 == v { t[++k] = $5; if ($6 > peak) peak = $6; size = $7 }
        END {
          if (!k) exit
          for (a = 1; a <= k; ++a) for (c = a + 1; c <= k; ++c) if (t[c] < t[a]) { x = t[a]; t[a] = t[c]; t[c] = x }
          med = k % 2 ? t[(k + 1) / 2] : (t[k / 2] + t[k / 2 + 1]) / 2
          ratio = peer > 0 ? sprintf("%.2f", med / peer) : "-"
          printf "%-15s %-6s %12.2f %9.2f %14s %9s %14.1f %8.1f\n", b, label, size / 1048576, med,
                 sprintf("%.2f..%.2f", t[1], t[k]), ratio, peak / 1024, bytes / 1e6 / med
        }' "$results"
    done
  done
  echo
done
echo "output: SETUP.DA_ (pkgtool) or the installer (makensis). wall: median over the rounds, from the start of the"
echo "builder to its exit (pkgtool: the package verified and in place); / nsis: that median over makensis zlib's"
echo "on the same cores. peak RSS: the highest over the rounds. MB/s: the payload's bytes over the median."
