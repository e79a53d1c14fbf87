#!/usr/bin/env bash
# bootstrap.sh [--check]: installs what building and testing Halvorix needs
# on a Debian machine. Idempotent: when everything is present it only checks
# and returns. With --check it installs nothing: it prints the packages that
# are missing, if any, and exits 1 when there are some.
set -euo pipefail

need_pkgs=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 cmake ninja-build
           googletest clang libclang-rt-14-dev libz-mingw-w64-dev python3 zip unzip util-linux
           locales inotify-tools libisal-dev libdeflate-dev cmark-gfm bubblewrap)

# One query for all of them: the launcher runs this check before every call.
declare -A installed=()
while read -r name arch status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1 installed[$name:$arch]=1
done < <(dpkg-query -W -f='${Package} ${Architecture} ${Status}\n' "${need_pkgs[@]}" 2>/dev/null || true)
missing=()
for p in "${need_pkgs[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ "${1:-}" = --check ]; then
  [ ${#missing[@]} -eq 0 ] || { echo "${missing[*]}"; exit 1; }
  exit 0
fi

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bootstrap: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
  fi
  echo "bootstrap: installing ${missing[*]}" >&2
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The win32-threads variant: its runtime imports only what Windows 98 and NT 4.0
# export (the posix-threads one links winpthreads, which needs Vista).
for tool in i686-w64-mingw32-gcc-win32 i686-w64-mingw32-g++-win32; do
  if ! command -v "$tool" >/dev/null; then
    echo "bootstrap: $tool not found after install" >&2
    exit 1
  fi
done
