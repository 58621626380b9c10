#!/usr/bin/env bash
# vtsim pcsc serve ends when its reader goes away, also while no card lies on the
# encoder (then it holds no connection that could tell): the reader's socket is
# removed, as the private pcscd's stop does, and serve ends with an error.
# Usage: serve_ends_when_the_reader_goes.sh VTSIM
set -euo pipefail
vtsim=$1
work=$(mktemp -d)
export VANTREL_BACKEND=simulated VANTREL_DEVICE_DIR=$work/devices
reader= serve=
finish() {
  for p in $serve $reader; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT
# A listening socket stands in for the virtual reader.
socat UNIX-LISTEN:"$work/slot0.sock",fork /dev/null &
reader=$!
for _ in $(seq 50); do [ -S "$work/slot0.sock" ] && break; sleep 0.1; done
"$vtsim" mifare attach 1 >/dev/null        # the encoder, with no card on it
"$vtsim" pcsc serve mifare --reader "$work/slot0.sock" 2>"$work/serve.err" &
serve=$!
sleep 0.5
kill -0 "$serve" || { echo "serve ended while its reader was there:" >&2; cat "$work/serve.err" >&2; exit 1; }
kill "$reader"; wait "$reader" 2>/dev/null || true; reader=
rm -f "$work/slot0.sock"
for _ in $(seq 100); do kill -0 "$serve" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$serve" 2>/dev/null; then echo "serve still runs after its reader went away" >&2; exit 1; fi
status=0; wait "$serve" || status=$?; serve=
[ "$status" -ne 0 ] || { echo "serve ended with status 0 after losing its reader" >&2; exit 1; }
grep -q "is gone" "$work/serve.err" || { echo "serve did not say why:" >&2; cat "$work/serve.err" >&2; exit 1; }
