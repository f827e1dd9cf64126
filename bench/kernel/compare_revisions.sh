#!/usr/bin/env bash
# Measures this build's kernel benchmarks against another revision's, the two
# binaries run alternately, pinned to one core, for a number of rounds; prints
# each case's median time for both and the median over rounds of the ratio
# old time / new time (above 1: this build is faster). A developer tool, not a
# test.
#
#   bench/kernel/compare_revisions.sh REV [NEW_BINARY]
#
# REV's tree is unpacked (git archive, so no worktree is registered) and built
# once (Release, benchmarks on) under ${TMPDIR:-/tmp}/velmora-bench-<commit>,
# kept for later runs. NEW_BINARY
# defaults to build/host/bench/kernel/bench_kernel. Environment: ROUNDS (9),
# CPU (the core to pin to, 2), FILTER (a benchmark regex, K2 and the K3 tails
# by default), JOBS (build jobs, 8).
set -euo pipefail

rev=${1:?usage: compare_revisions.sh REV [NEW_BINARY]}
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
new=${2:-$root/build/host/bench/kernel/bench_kernel}
rounds=${ROUNDS:-9}
cpu=${CPU:-2}
filter=${FILTER:-'^K2/|^K3/'}
jobs=${JOBS:-8}

commit=$(git -C "$root" rev-parse --verify "$rev^{commit}")
dir=${TMPDIR:-/tmp}/velmora-bench-${commit:0:12}
old=$dir/build/bench/kernel/bench_kernel
if [ ! -x "$old" ]; then
  if [ ! -f "$dir/CMakeLists.txt" ]; then
    mkdir -p "$dir"
    git -C "$root" archive "$commit" | tar -x -C "$dir"
  fi
  cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON >/dev/null
  cmake --build "$dir/build" -j "$jobs" --target bench_kernel >/dev/null
fi
[ -x "$new" ] || { echo "no benchmark binary at $new" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((r = 0; r < rounds; r++)); do
  for side in old new; do
    bin=$old
    [ "$side" = new ] && bin=$new
    # One counted run of each case per binary and round, after one that warms
    # the core up; a binary with rounds of its own runs one.
    extra=()
    grep -qa -- '--rounds=' "$bin" && extra=(--rounds=1)
    taskset -c "$cpu" "$bin" "${extra[@]}" --benchmark_filter="$filter" --benchmark_min_time=0.2 \
      --benchmark_repetitions=2 \
      --benchmark_out="$out/$side.$r.json" --benchmark_out_format=json >/dev/null 2>&1
  done
done

python3 - "$out" "$rounds" "$rev" <<'PY'
import json, statistics, sys
out, rounds, rev = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def load(side, r):
    with open(f"{out}/{side}.{r}.json") as f:
        runs = json.load(f)["benchmarks"]
    times = {}
    for b in runs:
        if b.get("run_type", "iteration") == "iteration" and not b.get("error_occurred"):
            times.setdefault(b["run_name"], []).append(b["real_time"])
    return {k: v[-1] for k, v in times.items()}  # the first run warmed up
old = [load("old", r) for r in range(rounds)]
new = [load("new", r) for r in range(rounds)]
names = [n for n in old[0] if all(n in o for o in old) and all(n in x for x in new)]
print(f"{rounds} alternating rounds, {rev} (old) against this build (new); times in ns")
print(f"  {'case':32} {'old':>10} {'new':>10} {'old/new':>8}  (lowest .. highest round)")
for n in names:
    ratios = sorted(o[n] / x[n] for o, x in zip(old, new))
    print(f"  {n:32} {statistics.median(o[n] for o in old):10.1f} {statistics.median(x[n] for x in new):10.1f}"
          f" {statistics.median(ratios):8.3f}  ({ratios[0]:.3f} .. {ratios[-1]:.3f})")
PY
