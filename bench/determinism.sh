#!/bin/sh
# Machine time never depends on the host: runs a fixed set of transcripts (two-processor exec,
# ethernet, the field script's regular sequence, the processor diagnostics on both processors,
# memtest, the chipset and graphics tests) RUNS times each at three speed settings, with a CPU
# hog on every host core, and checks that every run of a transcript printed the same bytes (at
# every speed: pacing only changes how long the host takes). The ethernet modes the console
# cannot reach (external loopback, stress) run as their unit table, RUNS times under the same
# hogs. Prints one line per transcript and speed with the host time per run; exits 1 if any
# output differed or the unit table failed once.
# Usage: bench/determinism.sh [BUILD_DIR] [RUNS]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
runs=${2:-10}
"$root/scripts/setup" "$build"
kav="$build/src/kav"
dir="$root/tests/transcripts"
names=${KAV_DET_NAMES:-"mp-exec enet cpu-diags-slave field-regular cpu-diags memtest chipset-regs gfx-setup"}
speeds="max 1000000 1000"

work=$(mktemp -d)
hogs=""
cleanup() {
  for h in $hogs; do kill "$h" 2>/dev/null || :; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  hogs="$hogs $!"
done

differed=0
for name in $names; do
  t="$dir/$name"
  [ -f "$t.in" ] || [ -f "$t.args" ] || { echo "$name: no such transcript"; differed=1; continue; }
  for speed in $speeds; do
    set -- --speed "$speed"
    [ -f "$t.field" ] || set -- "$@" --no-field-script
    [ -f "$t.toml" ] && set -- "$@" --machine "$t.toml"
    [ -f "$t.args" ] && eval "set -- \"\$@\" $(cat "$t.args")"
    input=/dev/null
    [ -f "$t.in" ] && input="$t.in"
    start=$(date +%s.%N)
    i=1
    while [ "$i" -le "$runs" ]; do
      (cd "$root" && exec perl -e 'exec { shift } @ARGV' "$kav" kav "$@") <"$input" >"$work/$name.$speed.$i" 2>&1 || :
      i=$((i + 1))
    done
    end=$(date +%s.%N)
    distinct=$(md5sum "$work/$name".*.* | cut -d' ' -f1 | sort -u | wc -l)
    verdict="identical"
    [ "$distinct" -eq 1 ] || { verdict="DIFFERED ($distinct distinct outputs so far)"; differed=1; }
    printf '%-14s --speed %-8s %2d runs, %6.2f s host time per run: %s\n' "$name" "$speed" "$runs" \
      "$(awk "BEGIN { print ($end - $start) / $runs }")" "$verdict"
  done
done
if "$build/tests/unit/unit_tests" --gtest_filter='EnetDiagTest.*' --gtest_repeat="$runs" >"$work/enet-units" 2>&1; then
  echo "enet unit table (every mode, stress included): passed $runs times"
else
  grep -a -m 5 'Failure' -A 6 "$work/enet-units"
  echo "enet unit table: FAILED"
  differed=1
fi
exit $differed
