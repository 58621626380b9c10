#!/usr/bin/env bash
# backup-store as the administrator uses it: backups of Client.db made while
# Portello runs and issues cards are whole SQLite databases holding what was
# committed; only the newest KEEP stay; a restore is refused while Portello
# serves the folder, and afterwards puts the backup's rows back.
# Usage: backup_store_test.sh SOURCE_DIR PORTELLO VTSIM PMS_CLIENT
set -euo pipefail
source_dir=$1 portello=$2 vtsim=$3 client=$4
backup=$source_dir/server/install/backup-store.sh
work=$(mktemp -d)
pid=""
cleanup() {
  [ -z "$pid" ] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "backup_store_test: $*" >&2; exit 1; }
rows() { sqlite3 "$1" 'select count(*) from T_IssueCardRecord'; }

folder=$work/portello
"$source_dir/server/install/prepare-program-folder.sh" "$folder" >/dev/null
export VANTREL_BACKEND=simulated VANTREL_DEVICE_DIR=$work/devices QT_QPA_PLATFORM=offscreen PORTELLO_HOME=$folder
"$vtsim" mifare attach 1 >/dev/null
"$vtsim" mifare put prepared >/dev/null
# A free port below the kernel's ephemeral range; another program may still take
# it first (a busy machine's outgoing connections), so a taken port means another try.
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 12000))
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((20000 + RANDOM % 12000)); done
  sed -i "s/^DoorlockPortNo=.*/DoorlockPortNo=$port/" "$folder/Option.ini"
  "$portello" 2>"$work/stderr" &
  pid=$!
  for _ in $(seq 200); do grep -q "listening on port\|no listener on port" "$work/stderr" && break; sleep 0.05; done
  grep -q "Address already in use" "$work/stderr" || break
  wait "$pid" || true
done
grep -q "listening on port" "$work/stderr" || fail "portello does not listen: $(cat "$work/stderr")"

# Cards issued without a pause while two backups are made.
issue() { "$client" --port "$port" issue "$1" "$(date +%F)T14:00" "$(date -d tomorrow +%F)T12:00" >/dev/null; }
for room in $(seq 101 110); do issue "$room"; done
( for room in $(seq 111 170); do issue "$room" || exit 1; done ) &
load=$!
"$backup" "$folder" 1 | tee "$work/first"
sleep 1.1  # backups are named by the second
"$backup" "$folder" 1 | tee "$work/second"
wait "$load" || fail "the issues failed during the backups"
made=$(sed -n 's/.* backed up to //p' "$work/second")
[ -f "$made" ] || fail "no backup file: $(cat "$work/second")"
[ "$(ls "$folder/backups")" = "$(basename "$made")" ] || fail "KEEP 1 kept: $(ls "$folder/backups")"
[ "$(sqlite3 "$made" 'pragma integrity_check')" = ok ] || fail "the backup is not whole"
saved=$(rows "$made")
[ "$saved" -ge 10 ] || fail "the backup holds $saved issue rows, not the 10 committed before it"
[ "$(stat -c %a "$made")" = 640 ] || fail "the backup is mode $(stat -c %a "$made")"

# No restore while Portello serves the folder.
if "$backup" --restore "$made" "$folder" 2>"$work/refused"; then fail "a restore under a running Portello"; fi
grep -q "serves $folder: stop it first" "$work/refused" || fail "the refusal says: $(cat "$work/refused")"

kill -TERM "$pid"; wait "$pid"; pid=""
live=$(rows "$folder/Client.db")
[ "$live" -eq 70 ] || fail "the store holds $live issue rows, not 70"
# A row written after the backup is gone after the restore.
sqlite3 "$folder/Client.db" "insert into T_Room values('late', null);" >/dev/null
"$backup" --restore "$made" "$folder"
[ "$(rows "$folder/Client.db")" -eq "$saved" ] || fail "restored $(rows "$folder/Client.db") rows, not $saved"
[ "$(sqlite3 "$folder/Client.db" "select count(*) from T_Room where RoomNo='late'")" = 0 ] ||
  fail "the restore kept a row written after the backup"
[ "$(sqlite3 "$folder/Client.db" 'pragma integrity_check')" = ok ] || fail "the restored store is not whole"
# A file that is no database is refused and changes nothing.
echo "not a database" >"$work/bad.db"
if "$backup" --restore "$work/bad.db" "$folder" 2>/dev/null; then fail "a restore of a file that is no database"; fi
[ "$(rows "$folder/Client.db")" -eq "$saved" ] || fail "a refused restore changed the store"
echo "backup_store_test: ok ($saved of $live rows in the backup taken under load)"
