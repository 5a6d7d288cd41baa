#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages.
# Idempotent: packages already present are left alone.
set -euo pipefail

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

# The 32-bit SETUP.EXE runs under wine32, Debian's i386 Wine, in the same
# 64-bit prefix as the 64-bit programs (through WOW64, as on 64-bit
# Windows). It needs the i386 architecture in dpkg.
need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi

PKGS=(
  cmake ninja-build g++ clang llvm libclang-rt-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 mingw-w64-tools
  libz-mingw-w64-dev zlib1g-dev
  googletest
  libtomlplusplus-dev libcli11-dev
  wine64 wine32:i386 xvfb xauth x11-apps x11-utils imagemagick
  python3 python3-pytest locales
  nsis
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
elif [ "$need_update" = 1 ]; then
  $SUDO apt-get update -qq
fi
