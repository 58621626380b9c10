#!/usr/bin/env bash
# pcsc_scan, the scanner of the PC/SC tools, sees the Mifare card that vtsim
# presents in the first reader of the private pcscd (the ctest fixture's).
# Usage: pcsc_scan_shows_the_card.sh VTSIM PCSCD_DIR
set -euo pipefail
vtsim=$1
pcscd_dir=$2
export PCSCLITE_CSOCK_NAME=$pcscd_dir/run/pcscd/pcscd.comm VANTREL_BACKEND=simulated
VANTREL_DEVICE_DIR=$(mktemp -d)
export VANTREL_DEVICE_DIR
serve=
# The next test finds the reader empty: pcscd notices the card gone a moment
# after vtsim ends.
finish() {
  if [ -n "$serve" ]; then
    kill "$serve" 2>/dev/null || true
    wait "$serve" 2>/dev/null || true
    for _ in $(seq 50); do
      timeout 10 pcsc_scan -c -n 2>&1 | grep -A3 'Virtual PCD 00 00' | grep -q 'Card inserted' || break
      sleep 0.2
    done
  fi
  rm -rf "$VANTREL_DEVICE_DIR"
}
trap finish EXIT
"$vtsim" mifare attach 1 >/dev/null
"$vtsim" mifare put prepared >/dev/null
"$vtsim" pcsc serve mifare --reader "$pcscd_dir/slot0.sock" >/dev/null &
serve=$!
# A Mifare Classic 1K's answer to reset, as contactless readers build it.
atr='ATR: 3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01'
for _ in $(seq 50); do
  out=$(timeout 10 pcsc_scan -c -n 2>&1 || true)
  if grep -A3 'Virtual PCD 00 00' <<<"$out" | grep -q "$atr"; then exit 0; fi
  sleep 0.2
done
echo "pcsc_scan does not show the card:" >&2
echo "$out" >&2
exit 1
