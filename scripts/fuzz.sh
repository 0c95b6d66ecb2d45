#!/usr/bin/env bash
# Runs the fuzz targets of a `make fuzz` build, each for the given number of seconds and at
# most PARALLEL at a time, seeded from the tests' fixtures (brevanto-fuzz-seeds). The corpus
# each target grows stays in the build folder for the next run; an input that makes a target
# fail (a crash, a sanitizer report, a timeout, runaway memory) is written to
# fuzz/crashes/<target>/, where the replay test of make test runs it from then on.
#
#   scripts/fuzz.sh BUILD_DIR SECONDS PARALLEL [TARGET...]   (no target: all of them)
set -euo pipefail

build=$(realpath "$1")
seconds=$2
parallel=$3
shift 3
root=$(cd "$(dirname "$0")/.." && pwd)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/fuzz_*; do targets+=("$(basename "$program" | sed 's/^fuzz_//')"); done
fi

export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)}
rm -rf "$build/seeds"
ASAN_OPTIONS=detect_leaks=0 "$build/brevanto-fuzz-seeds" "$root" "$build/seeds" >/dev/null
rm -rf "$build/logs"
mkdir -p "$build/logs"

run_one() {
  local target=$1
  local corpus="$build/corpus/$target" crashes="$root/fuzz/crashes/$target/"
  mkdir -p "$corpus" "$crashes"
  local started=$SECONDS
  # A timeout is an input that takes 30 s; memory beyond 4 GiB is runaway.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
    "$build/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$crashes" "$corpus" "$build/seeds/$target" >"$build/logs/$target.log" 2>&1 || true
  echo $((SECONDS - started)) >"$build/logs/$target.seconds"
  rmdir "$crashes" 2>/dev/null || true
}
export -f run_one
export build root seconds

printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {}

status=0
printf '%-20s %8s %14s  %s\n' target seconds executions found
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  # The last status line counts the inputs run, also when the run ended at a finding.
  runs=$(sed -n 's/^#\([0-9]*\)\t.*/\1/p; s/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  took=$(cat "$build/logs/$target.seconds")
  found=$(grep -h -o -m1 -E '(ERROR|WARNING): (AddressSanitizer|LeakSanitizer|libFuzzer|UndefinedBehaviorSanitizer): [a-z -]*|runtime error: .*' "$log" || true)
  if unit=$(sed -n 's/.*Test unit written to \(.*\)/\1/p' "$log" | tail -1) && [ -n "$unit" ]; then
    found="${found:-a finding} -> ${unit#"$root/"}"
    status=1
  fi
  printf '%-20s %8s %14s  %s\n' "$target" "${took:-?}" "${runs:-?}" "${found:-nothing}"
done
echo "logs: $build/logs/"
exit $status
