#!/usr/bin/env bash
# Fails when a source file includes a folder of src/ that its library cannot reach through
# the libraries it declares in the top CMakeLists.txt (brevanto_library(name DEPS ...), taken
# transitively, as the linker does), so the include graph cannot drift from the declared one:
# app -> api -> subsystems -> {storage, json, net} -> core.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A deps_of
# "name dep dep ..." per library, from the brevanto_library calls (which may span lines).
while read -r name deps; do
  deps_of[$name]=""
  for dep in $deps; do [ -d "src/$dep" ] && deps_of[$name]+="$dep "; done
done < <(tr '\n' ' ' < CMakeLists.txt | grep -oE 'brevanto_library\([^)]*\)' |
         sed -E 's/brevanto_library\(//; s/\)$//; s/ EXCLUDE .*//; s/ DEPS / /')

reachable() {  # the library and everything its declared libraries reach
  local -A seen=()
  local queue=("$1")
  while [ ${#queue[@]} -gt 0 ]; do
    local next=${queue[0]}
    queue=("${queue[@]:1}")
    [ -n "${seen[$next]:-}" ] && continue
    seen[$next]=1
    for dep in ${deps_of[$next]:-}; do queue+=("$dep"); done
  done
  echo " ${!seen[*]} "
}

status=0
for dir in src/*/; do
  name=$(basename "$dir")
  if [ -z "${deps_of[$name]+declared}" ]; then
    echo "src/$name is no declared library"
    status=1
    continue
  fi
  allowed=$(reachable "$name")
  while IFS=: read -r file folder; do
    if [[ "$allowed" != *" $folder "* ]]; then
      echo "$file includes $folder/, which library '$name' does not declare"
      status=1
    fi
  done < <(grep -roE '^#include "[a-z_]+/' "src/$name" | sed -E 's/:#include "/:/; s|/$||' | sort -u)
done
[ $status -eq 0 ] && echo "layering: every include points along the declared library graph"
exit $status
