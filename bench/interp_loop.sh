#!/bin/sh
# The interpreter's statement rate: a tight loop (a comparison in the condition, an addition in
# the body) run by kav against the same loop in tclsh, at top level and
# inside a proc. Reports iterations per second and the ratios; it never fails on a figure.
# Usage: bench/interp_loop.sh [ITERATIONS [BUILD_DIR]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-1000000}
build=${2:-"$root/build"}

if ! command -v tclsh >/dev/null 2>&1; then
  echo "interp_loop: installing Debian's tcl for the comparison" >&2
  apt-get install -y -q tcl >&2
fi
"$root/scripts/setup" "$build"
kav="$build/src/kav"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# Seconds that one command takes, the best of three.
best_of_three() {
  best=""
  for _ in 1 2 3; do
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    best=$(awk -v a="$t0" -v b="$t1" -v c="$best" 'BEGIN { d = b - a; print (c == "" || d < c) ? d : c }')
  done
  echo "$best"
}

kav_loop() {
  printf '$x = 0\nfor ($i = 0; $i < %d; $i++) $x = $x + 1\nprint $x\n' "$1" >"$work/loop.kav"
  best_of_three sh -c "'$kav' --no-field-script <'$work/loop.kav'"
}
printf 'set x 0\nfor {set i 0} {$i < %d} {incr i} { set x [expr {$x + 1}] }\nputs $x\n' "$n" >"$work/top.tcl"
printf 'set x 0\nfor {set i 0} {$i < 0} {incr i} { set x [expr {$x + 1}] }\nputs $x\n' >"$work/top0.tcl"
printf 'proc loop {n} { set x 0; for {set i 0} {$i < $n} {incr i} { set x [expr {$x + 1}] }; return $x }\nputs [loop %d]\n' "$n" >"$work/proc.tcl"
printf 'proc loop {n} { set x 0; for {set i 0} {$i < $n} {incr i} { set x [expr {$x + 1}] }; return $x }\nputs [loop 0]\n' >"$work/proc0.tcl"

# Start-up is measured with an empty loop and taken off.
kav_s=$(awk -v a="$(kav_loop "$n")" -v b="$(kav_loop 0)" 'BEGIN { print a - b }')
top_s=$(awk -v a="$(best_of_three tclsh "$work/top.tcl")" -v b="$(best_of_three tclsh "$work/top0.tcl")" 'BEGIN { print a - b }')
proc_s=$(awk -v a="$(best_of_three tclsh "$work/proc.tcl")" -v b="$(best_of_three tclsh "$work/proc0.tcl")" 'BEGIN { print a - b }')

awk -v n="$n" -v k="$kav_s" -v t="$top_s" -v p="$proc_s" 'BEGIN {
  printf "loop of %d iterations (i < n; x = x + 1; i++), start-up taken off\n", n
  printf "  kav                %8.3f s  %12.0f iterations/s\n", k, n / k
  printf "  tclsh, top level    %8.3f s  %12.0f iterations/s   kav/tclsh %.2f\n", t, n / t, t / k
  printf "  tclsh, in a proc    %8.3f s  %12.0f iterations/s   kav/tclsh %.2f\n", p, n / p, p / k
}'
