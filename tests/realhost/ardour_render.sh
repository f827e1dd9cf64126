#!/usr/bin/env bash
# Plays a note through a Velmora bundle in Ardour, headless, and checks the sound.
#
#   ardour_render.sh BUNDLE
#
# In a private folder (also HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME, so nothing of
# the user's Ardour is seen or left): the bundle is copied to .vst3/, its module
# dated back so that the scan is newer than it (Ardour trusts a scan only then), and
# scanned; ardour_render.lua makes the session with the "None (Dummy)" backend and
# records a note; ardour7-export renders the "default" and "changed" snapshots as
# float WAV files. Fails unless both are not silent and differ.
#
# A run of an Ardour tool that fails in a way of Ardour's own is tried once more and
# said so in a line beginning "ardour_render: RETRY:" with the reason.
#
# ARDOUR_LIBDIR overrides where the scanner lives; KEEP_RENDER_DIR=1 keeps the private
# folder for a look afterwards.
set -uo pipefail

if [ $# -ne 1 ]; then
  echo "usage: ardour_render.sh BUNDLE" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
libdir=${ARDOUR_LIBDIR:-/usr/lib/ardour7}
for tool in "$libdir/ardour-vst3-scanner" "$(command -v ardour7-lua)" "$(command -v ardour7-export)"; do
  if [ ! -x "$tool" ]; then
    echo "ardour_render: missing $tool (Debian package ardour)" >&2
    exit 1
  fi
done
[ -d "$1" ] || { echo "ardour_render: no bundle at $1" >&2; exit 1; }

private=$(mktemp -d "${TMPDIR:-/tmp}/ardour-render.XXXXXX") || exit 1
trap '[ -n "${KEEP_RENDER_DIR-}" ] || rm -rf -- "$private"' EXIT
mkdir -p "$private/.vst3" "$private/cache" "$private/config"
cp -r -- "$1" "$private/.vst3/Velmora.vst3" || exit 1
bundle=$private/.vst3/Velmora.vst3
touch -d '-10 seconds' "$bundle"/Contents/x86_64-linux/*.so

export HOME=$private XDG_CACHE_HOME=$private/cache XDG_CONFIG_HOME=$private/config
export VELMORA_RENDER_DIR=$private

LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
  timeout --kill-after=10 120 "$libdir/ardour-vst3-scanner" -f -- "$bundle" >"$private/scan.log" 2>&1
if grep -q '^\[ERROR\]' "$private/scan.log"; then
  cat "$private/scan.log"
  echo "ardour_render: the scan failed" >&2
  exit 1
fi

# Ardour's session tool now and then aborts on its own (an uncaught exception in
# its Lua runner, with no Velmora code on any thread's stack); one more try then,
# said in the output with the tool's last words.
for attempt in 1 2; do
  rm -rf -- "$private/session"
  timeout --kill-after=10 180 ardour7-lua "$here/ardour_render.lua" >"$private/lua.log" 2>&1
  status=$?
  if [ $status -eq 134 ] && [ $attempt -eq 1 ]; then
    tail -n 3 "$private/lua.log" | sed 's/^/ardour_render:   | /'
    echo "ardour_render: RETRY: the session tool aborted (status 134, Ardour's own fault); trying once more" >&2
    continue
  fi
  break
done
cat "$private/lua.log"
if [ $status -ne 0 ] || ! grep -q '^render-lua: ok' "$private/lua.log"; then
  echo "ardour_render: the session script failed (status $status)" >&2
  exit 1
fi

# Ardour's export tool has two faults of its own as an export starts. Now and then
# glibc aborts on a corrupted heap (status 134) when Ardour frees its export
# channels or its sound-file writer; no Velmora code is on any thread's stack, and
# a Velmora built with AddressSanitizer, run under its allocator, shows no bad
# access in the same exports. And the tool may hang waiting for its butler thread,
# with any instrument (stopped by the time-out; a render takes a few seconds).
# Either is reported, with the reason, and tried once more; a second failure fails
# the test.
for snapshot in default changed; do
  for attempt in 1 2; do
    rm -f -- "$private/$snapshot.wav"
    timeout --kill-after=10 90 ardour7-export -b float -o "$private/$snapshot.wav" \
      "$private/session" "$snapshot" >"$private/export-$snapshot.log" 2>&1
    status=$?
    if [ $attempt -eq 1 ] && { [ $status -eq 134 ] || [ $status -eq 124 ] || [ $status -eq 137 ]; }; then
      tail -n 3 "$private/export-$snapshot.log" | sed 's/^/ardour_render:   | /'
      if [ $status -eq 134 ]; then
        why="aborted (status 134: glibc found Ardour's heap corrupted)"
      else
        why="hung and was stopped (status $status: Ardour's export start waiting on its butler)"
      fi
      echo "ardour_render: RETRY: the $snapshot export $why; trying once more" >&2
      continue
    fi
    break
  done
  if [ $status -ne 0 ] || [ ! -s "$private/$snapshot.wav" ]; then
    cat "$private/export-$snapshot.log"
    echo "ardour_render: the $snapshot render failed (status $status)" >&2
    exit 1
  fi
done

python3 - "$private/default.wav" "$private/changed.wav" <<'PY'
import array, struct, sys

def samples(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"ardour_render: {path} is no WAV file")
    i = 12
    while i + 8 <= len(data):
        cid, n = data[i:i + 4], struct.unpack("<I", data[i + 4:i + 8])[0]
        if cid == b"data":
            values = array.array("f")
            values.frombytes(data[i + 8:i + 8 + (n // 4) * 4])
            return values
        i += 8 + n + (n & 1)
    sys.exit(f"ardour_render: {path} has no samples")

a, b = samples(sys.argv[1]), samples(sys.argv[2])
peak_a = max((abs(x) for x in a), default=0.0)
peak_b = max((abs(x) for x in b), default=0.0)
print(f"ardour_render: default peak {peak_a:.6f}, changed peak {peak_b:.6f}, {len(a)} and {len(b)} samples")
if not peak_a > 1e-4 or not peak_b > 1e-4:
    sys.exit("ardour_render: a render is silent")
if peak_a != peak_a or peak_a > 8 or peak_b > 8:
    sys.exit("ardour_render: a render is out of range")
if list(a) == list(b):
    sys.exit("ardour_render: changing the instrument did not change the sound")
print("ardour_render: ok")
PY
