#!/bin/sh
# Debian's memtester beside KAV's memory algorithms: accesses per second per test, side by side.
# It reports; it never gates. Run as root (memtester locks its buffer), on a quiet processor:
#
#   bench/memtester_compare.sh [BUILD_DIR [MB [CPU]]]      (defaults: build, 256, 1)
#
# memtester runs once with its Solid Bits, Checkerboard, Walking Ones and Walking Zeroes tests
# (MEMTESTER_TEST_MASK; Stuck Address always runs first), under a pseudo-terminal so that its
# progress arrives as it prints it; each test's time runs from its name to its "ok". Its accesses
# come from its rounds (the largest "setting N" it shows, plus one): each round writes every
# 64-bit word of the buffer once and reads it once, 2 accesses per word. Ours are mem_algos's own
# counts and times (the median of 5), one algorithm at a time.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
mb=${2:-256}
cpu=${3:-1}
command -v memtester >/dev/null || { echo "memtester_compare: install memtester first (apt-get install -y memtester)" >&2; exit 1; }
[ -x "$build/bench/mem_algos" ] || { echo "memtester_compare: no $build/bench/mem_algos; build it first" >&2; exit 1; }

exec python3 - "$build/bench/mem_algos" "$mb" "$cpu" <<'EOF'
import os, pty, re, subprocess, sys, time

mem_algos, mb, cpu = sys.argv[1], int(sys.argv[2]), sys.argv[3]
words = mb * (1 << 20) // 8
TESTS = {"Solid Bits": 8, "Checkerboard": 10, "Walking Ones": 13, "Walking Zeroes": 14}

def memtester():
    """Per test: (seconds, rounds)."""
    env = dict(os.environ, MEMTESTER_TEST_MASK=str(sum(1 << b for b in TESTS.values())))
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe("taskset", ["taskset", "-c", cpu, "memtester", f"{mb}M", "1"], env)
    text, stamps = "", []
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        stamps.append((len(text), time.monotonic()))
        text += chunk.decode("latin-1")
    os.waitpid(pid, 0)
    def when(pos):
        t = stamps[0][1]
        for at, s in stamps:
            if at > pos:
                break
            t = s
        return t
    out = {}
    for name in ["Stuck Address"] + list(TESTS):
        start = text.find(name)
        if start < 0:
            sys.exit(f"memtester_compare: memtester did not run {name}:\n{text[-2000:]}")
        end = text.find("ok", start)
        if end < 0:
            sys.exit(f"memtester_compare: {name} did not pass:\n{text[start:start + 2000]}")
        rounds = max(int(n) for n in re.findall(r"setting\s+(\d+)", text[start:end])) + 1
        out[name] = (when(end) - when(start), rounds)
    return out

def ours(algorithm):
    """(accesses, machine seconds, plain seconds) from mem_algos's table."""
    r = subprocess.run(["taskset", "-c", cpu, mem_algos, f"--mb={mb}", f"--only={algorithm}"],
                       capture_output=True, text=True, check=True)
    for line in r.stdout.splitlines():
        f = line.split()
        if f and f[0] == algorithm and len(f) >= 5:
            return float(f[2]), float(f[4]), float(f[3])
    sys.exit(f"memtester_compare: mem_algos printed no row for {algorithm}")

peer = memtester()
pairs = [("AddrUniq", ["Stuck Address"]), ("Mats", ["Solid Bits", "Checkerboard"]),
         ("MarchX", ["Solid Bits", "Checkerboard"]), ("MarchY", ["Solid Bits", "Checkerboard"]),
         ("March", ["Solid Bits", "Checkerboard"]), ("WalkingBit", ["Walking Ones", "Walking Zeroes"])]
print(f"{mb} MB, processor {cpu}; accesses per second (plain: the same algorithm on a host array)")
print(f"{'KAV algorithm':13} {'machine acc/s':>13} {'plain acc/s':>12}   {'memtester test':15} {'acc/s':>10} {'rounds':>6} {'s':>7}")
for algorithm, tests in pairs:
    n, machine, plain = ours(algorithm)
    for i, t in enumerate(tests):
        secs, rounds = peer[t]
        left = f"{algorithm:13} {n / machine:13.3g} {n / plain:12.3g}" if i == 0 else " " * 40
        print(f"{left}   {t:15} {rounds * 2 * words / secs:10.3g} {rounds:6} {secs:7.2f}")
EOF
