#!/usr/bin/env bash
# vantrel-probe, run as an administrator runs it, against the private pcscd of the
# ctest fixture: a prepared card in the reader of port 1 is usable (status 0) and
# left as it was; an empty reader is reported as such (status 1); a card of another
# system is not usable.
# Usage: probe_reports_the_card.sh VTSIM PROBE PCSCD_DIR
set -euo pipefail
vtsim=$1
probe=$2
pcscd_dir=$3
export PCSCLITE_CSOCK_NAME=$pcscd_dir/run/pcscd/pcscd.comm VANTREL_BACKEND=simulated
work=$(mktemp -d)
export VANTREL_DEVICE_DIR=$work/devices VANTREL_SYSFS_ROOT=$work/sys
serve=
# The next test finds the reader empty: pcscd notices the card gone a moment
# after vtsim ends.
finish() {
  if [ -n "$serve" ]; then
    kill "$serve" 2>/dev/null || true
    wait "$serve" 2>/dev/null || true
    for _ in $(seq 50); do "$probe" --port 1 2>/dev/null | grep -q "no card in the reader" && break; sleep 0.2; done
  fi
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "$1:" >&2; cat "$work/out" >&2; exit 1; }

# An empty reader.
status=0; "$probe" --port 1 >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "an empty reader: status $status, not 1"
grep -q "no card in the reader" "$work/out" || fail "an empty reader is not reported"

# A card prepared for this site, presented in the reader of port 1.
"$vtsim" mifare attach 1 >/dev/null
"$vtsim" mifare put prepared >/dev/null
"$vtsim" mifare dump >"$work/before"
"$vtsim" pcsc serve mifare --reader "$pcscd_dir/slot0.sock" >/dev/null 2>&1 &
serve=$!
for _ in $(seq 50); do grep -q "card:     present" <("$probe" --port 2 2>/dev/null) && break; sleep 0.2; done
status=0; "$probe" --port 1 >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "a prepared card: status $status, not 0"
for line in "profile:  pcsc" "kind:   Mifare Classic 1K" "UID:    5C 91 0E A7 (4 bytes)" \
            "sector 1: opens with this site's key" "state:  empty card of this site" "Result: usable"; do
  grep -qF "$line" "$work/out" || fail "missing \"$line\""
done
"$vtsim" mifare dump >"$work/after"
cmp -s "$work/before" "$work/after" || fail "the probe changed the card"

# A card of another system.
"$vtsim" mifare put foreign >/dev/null
status=0; "$probe" --port 1 >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "a foreign card: status $status, not 1"
grep -q "no key of this system opens it" "$work/out" || fail "a foreign card is not reported"
