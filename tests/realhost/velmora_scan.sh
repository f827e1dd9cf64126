#!/usr/bin/env bash
# Ardour's scanner on the Velmora bundle: the scan must pass (ardour_scan.sh) and
# index "Velmora" as an instrument with no audio input, two audio outputs and one
# MIDI input.
#
#   velmora_scan.sh BUNDLE
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$("$here/ardour_scan.sh" "$1" Velmora 2>&1)
status=$?
printf '%s\n' "$out"
[ $status -eq 0 ] || exit $status
line=$(printf '%s\n' "$out" | grep -m1 '<VST3Info .* name="Velmora"')
failed=0
for want in 'category="Instrument|Synth"' 'n_inputs="0"' 'n_outputs="2"' 'n_aux_inputs="0"' 'n_midi_inputs="1"'; do
  case $line in
    *"$want"*) ;;
    *) echo "velmora_scan: the index lacks $want" >&2; failed=1 ;;
  esac
done
[ $failed -eq 0 ] && echo "velmora_scan: ok"
exit $failed
