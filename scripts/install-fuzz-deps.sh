#!/usr/bin/env bash
# Installs what `make fuzz` needs besides the packages of install-deps.sh: clang 16 with its
# libFuzzer and sanitizer runtimes, and the symbolizer that names the lines of a report. The
# server and its tests never need them.
# Quiet and quick when everything is already there.
set -euo pipefail

PACKAGES=(clang-16 libclang-rt-16-dev llvm-16)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
