#!/usr/bin/env bash
# Prepares a Portello program folder: Option.ini, Zarimo.ini for Mifare cards on
# the encoder at COM1, Db/EncodeMsg.ini and the record store Client.db made from
# schema.sql. Files that exist already are kept as they are, so running it again
# loses no settings and no records.
#
# Usage: prepare-program-folder.sh FOLDER
# Portello finds the folder through PORTELLO_HOME (or runs from inside it).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 FOLDER" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
# The log holds every request (guest names, rooms) and Zarimo.ini the hotel's
# system password: what this script creates is for the owner and group only.
umask 027
mkdir -p "$1/Db"
folder="$(cd "$1" && pwd)"

copy_if_missing() {  # source target
  [ -e "$2" ] || cp "$1" "$2"
}

copy_if_missing "$here/../../common/result_text/EncodeMsg.ini" "$folder/Db/EncodeMsg.ini"
copy_if_missing "$here/Zarimo.ini" "$folder/Zarimo.ini"

if [ ! -e "$folder/Option.ini" ]; then
  # No Password key: the administrator password is the default until it is
  # changed in the program, which stores it hashed.
  cat > "$folder/Option.ini" <<INI
[DoorlockOption]
ConfigFilePath=$folder/Zarimo.ini
DelayMinutes=0
DelayMinutes2=0
UseNativeDoorlockDb=1
SaveDoorlockRecord=1
; The record store: empty for Client.db in this folder; for one database server
; shared by every desk, libpq keywords after "postgresql:", for example
; RecordStore=postgresql: host=db.hotel.lan dbname=portello user=portello
RecordStore=
[SysOption]
; The PMS machines that may send requests: addresses or blocks such as
; 192.168.1.20 or 10.0.0.0/24, separated by commas. Empty: every machine.
AllowedClients=127.0.0.1
DoorlockPortNo=8886
PolicePortNo=8885
MemberPortNo=8883
ScanPortNo=8881
INI
fi

if [ ! -e "$folder/Client.db" ]; then
  rm -f "$folder/Client.db.new"
  sqlite3 "$folder/Client.db.new" < "$here/schema.sql" >/dev/null
  mv "$folder/Client.db.new" "$folder/Client.db"
fi
echo "Portello program folder ready: $folder"
