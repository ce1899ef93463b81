#!/bin/sh
# What a field engineer waits for: KAV on the default machine, from power-on through the field
# script's regular sequence to the prompt (the console input then ends), at the default speed
# (max, which never waits for the host) and at --speed 1000. Reports the host time and the peak resident memory of each run, and the
# line the sequence ended on; it never fails on a figure.
# Usage: bench/field_script.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
"$root/scripts/setup" "$build"
kav="$build/src/kav"

python3 - "$kav" <<'END'
import os, subprocess, sys, tempfile, time

kav = sys.argv[1]
for label, words in (("default (max)", []), ("--speed 1000", ["--speed", "1000"])):
    with tempfile.TemporaryFile() as out:
        t0 = time.monotonic()
        child = subprocess.Popen([kav] + words, stdin=subprocess.DEVNULL, stdout=out)
        _, status, usage = os.wait4(child.pid, 0)  # this run's own figures
        seconds = time.monotonic() - t0
        out.seek(0)
        lines = [l.strip() for l in out.read().decode(errors="replace").splitlines() if l.strip()]
    ended = next((l for l in reversed(lines) if "not available" in l or "TEST RESULTS" in l), lines[-1] if lines else "")
    print("%-14s %7.2f s host time, peak resident memory %.0f MB (user %.2f s, system %.2f s), exit %d"
          % (label, seconds, usage.ru_maxrss / 1024.0, usage.ru_utime, usage.ru_stime, os.waitstatus_to_exitcode(status)))
    print("%-14s the sequence ended at: %s" % ("", ended))
END
