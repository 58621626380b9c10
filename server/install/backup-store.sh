#!/bin/bash
# Backs up Portello's record store, the SQLite file Client.db, while Portello
# runs, and puts a backup back.
#
#   backup-store [FOLDER [KEEP]]
#       Writes FOLDER/backups/Client-yyyymmdd-hhmmss.db through SQLite's online
#       backup (one consistent state, what the write-ahead log holds included;
#       a plain copy of Client.db can miss it), checks the copy, and keeps the
#       newest KEEP backups (14). FOLDER: /var/lib/portello.
#   backup-store --restore FILE [FOLDER]
#       Puts the backup FILE in place of FOLDER/Client.db, after checking it.
#       Portello must be stopped (systemctl stop portello): it is refused while
#       a Portello serves the folder.
#
# Run it as the service's user (sudo -u portello ...), so the files stay its
# own. The backups hold guest names: they are made for the user and its group
# only. portello-backup.timer runs the backup daily once enabled. A PostgreSQL
# record store is backed up on its server (pg_dump), not here.
set -euo pipefail

fail() { echo "backup-store: $*" >&2; exit 1; }
usage() {
  echo "usage: backup-store [FOLDER [KEEP]] | backup-store --restore FILE [FOLDER]" >&2
  exit 2
}
# A path given to sqlite3's dot commands, which take it in single quotes.
quotable() { [[ $1 != *\'* ]] || fail "$1: a path with a single quote cannot be handed to sqlite3"; }
# Whether the SQLite file is whole.
intact() { [ "$(sqlite3 "$1" 'PRAGMA integrity_check;' 2>/dev/null)" = ok ]; }

umask 027
if [ "${1:-}" = --restore ]; then
  [ $# -ge 2 ] && [ $# -le 3 ] || usage
  file=$2
  folder=${3:-/var/lib/portello}
  database=$folder/Client.db
  [ -f "$file" ] || fail "$file: no such file"
  quotable "$file"; quotable "$database"
  status=$folder/portello.status
  if [ -f "$status" ]; then
    pid=$(sed -n 's/^pid=//p' "$status")
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      fail "a Portello (process $pid) serves $folder: stop it first (systemctl stop portello)"
    fi
  fi
  intact "$file" || fail "$file is no whole SQLite database: nothing restored"
  # The restore goes through SQLite as well: the write-ahead log of the file in
  # place is taken along, not left to be played over the restored pages.
  sqlite3 "$database" ".timeout 5000" ".restore '$file'" || fail "restoring $file into $database failed"
  intact "$database" || fail "$database is not whole after the restore"
  echo "backup-store: $database restored from $file"
  exit 0
fi

[ $# -le 2 ] || usage
case ${1:-} in -*) usage ;; esac
folder=${1:-/var/lib/portello}
keep=${2:-14}
[[ $keep =~ ^[1-9][0-9]*$ ]] || fail "KEEP must be a whole number of at least 1, not \"$keep\""
database=$folder/Client.db
[ -f "$database" ] || fail "$database: no such file"
mkdir -p "$folder/backups"
backup=$folder/backups/Client-$(date +%Y%m%d-%H%M%S).db
quotable "$backup"
rm -f "$backup.new"
sqlite3 "$database" ".timeout 5000" ".backup '$backup.new'" || { rm -f "$backup.new"; fail "the backup of $database failed"; }
# The copy is one file of its own, without a write-ahead log beside it.
sqlite3 "$backup.new" 'PRAGMA journal_mode=DELETE;' >/dev/null || { rm -f "$backup.new"*; fail "the backup cannot be closed"; }
intact "$backup.new" || { rm -f "$backup.new"*; fail "the backup of $database is not whole"; }
mv "$backup.new" "$backup"
echo "backup-store: $database backed up to $backup"
# The newest KEEP stay (their names sort by time).
find "$folder/backups" -maxdepth 1 -name 'Client-????????-??????.db' -printf '%f\n' | sort -r |
  tail -n +"$((keep + 1))" | while read -r old; do rm -f "$folder/backups/$old"; done
