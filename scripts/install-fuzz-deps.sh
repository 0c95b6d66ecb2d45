#!/usr/bin/env bash
# Installs what `make fuzz` needs besides the packages of install-deps.sh: clang 16 with its
# libFuzzer and sanitizer runtimes, and the symbolizer that names the lines of a report. The
# server and its tests never need them. Quiet and quick when everything is already there.
set -euo pipefail

"$(dirname "$0")/install-packages.sh" clang-16 libclang-rt-16-dev llvm-16 >/dev/null
