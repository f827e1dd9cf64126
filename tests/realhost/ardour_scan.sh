#!/usr/bin/env bash
# Runs Ardour's VST3 scanner on one bundle, the way Ardour itself does before it
# offers a plug-in, and fails when the scan does.
#
#   ardour_scan.sh BUNDLE [EXPECTED_NAME]
#
# BUNDLE is a .vst3 folder. EXPECTED_NAME, when given, must be the name of a class
# the scanner indexed. The scanner exits 0 even for a module it rejects, so besides
# its exit status any output line beginning "[ERROR]" fails the scan, and so does a
# scan that indexed nothing.
#
# The scanner writes its cache (one .v3i file per bundle) under XDG_CACHE_HOME and
# reads settings under XDG_CONFIG_HOME; both point at a private folder removed at
# the end, so a run never sees or leaves state of the user's Ardour.
#
# ARDOUR_LIBDIR overrides where the scanner and its libraries live.
set -uo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: ardour_scan.sh BUNDLE [EXPECTED_NAME]" >&2
  exit 2
fi
bundle=$1
expected=${2-}

libdir=${ARDOUR_LIBDIR:-/usr/lib/ardour7}
scanner=$libdir/ardour-vst3-scanner
if [ ! -x "$scanner" ]; then
  echo "ardour_scan: no scanner at $scanner (Debian package ardour)" >&2
  exit 1
fi
if [ ! -d "$bundle" ]; then
  echo "ardour_scan: no bundle at $bundle" >&2
  exit 1
fi
# The scanner wants an absolute path; `--` keeps a bundle name starting with "-"
# from being read as an option.
bundle=$(realpath -e -- "$bundle") || exit 1

private=$(mktemp -d "${TMPDIR:-/tmp}/ardour-scan.XXXXXX") || exit 1
trap 'rm -rf -- "$private"' EXIT
mkdir -p "$private/cache" "$private/config"

log=$private/scan.log
XDG_CACHE_HOME=$private/cache XDG_CONFIG_HOME=$private/config \
  LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
  timeout --kill-after=10 120 "$scanner" -f -v -- "$bundle" >"$log" 2>&1
status=$?
cat "$log"

failed=0
if [ $status -ne 0 ]; then
  echo "ardour_scan: scanner exited with status $status" >&2
  failed=1
fi
if grep -q '^\[ERROR\]' "$log"; then
  echo "ardour_scan: the scanner reported errors" >&2
  failed=1
fi

# The index the scanner wrote: an XML file per bundle naming every class it accepted.
index=$(find "$private/cache" -name '*.v3i' -type f -print -quit)
if [ -z "$index" ]; then
  echo "ardour_scan: the scanner wrote no index for $bundle" >&2
  failed=1
else
  echo "--- index $(basename "$index")"
  cat "$index"
  echo
  if ! grep -q '<VST3Info ' "$index"; then
    echo "ardour_scan: the index lists no class" >&2
    failed=1
  fi
  # The index quotes attribute values as XML does.
  quoted=${expected//&/"&amp;"}
  quoted=${quoted//</"&lt;"}
  quoted=${quoted//>/"&gt;"}
  quoted=${quoted//\"/"&quot;"}
  if [ -n "$expected" ] && ! grep -qF -- " name=\"$quoted\"" "$index"; then
    echo "ardour_scan: the index does not list \"$expected\"" >&2
    failed=1
  fi
fi

[ $failed -eq 0 ] && echo "ardour_scan: ok"
exit $failed
