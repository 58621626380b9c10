#!/bin/bash
# Prepares a Portello program folder: Option.ini (from the template Option.ini,
# admitting requests from this machine only), Zarimo.ini for Mifare cards on the
# encoder at COM1, and the record store Client.db made from schema.sql. Files that
# exist already are kept as they are, so running it again loses no settings and
# no records. In the source tree it also copies Db/EncodeMsg.ini; an installed
# Portello reads the result texts from its data folder.
#
# Usage: prepare-program-folder.sh FOLDER
# Portello finds the folder through PORTELLO_HOME (or runs from inside it).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 FOLDER" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
if [ -e "$here/schema.sql" ]; then                      # server/install of the source tree
  data=$here
  texts=$here/../../common/result_text/EncodeMsg.ini
else                                                    # <prefix>/libexec/portello
  data=$here/../../share/portello
  texts=""
fi
# The log holds every request (guest names, rooms), Zarimo.ini the hotel's system
# password and Option.ini the administrator password's hash: what this script
# creates is for the owner and group only.
umask 027
mkdir -p "$1"
folder="$(cd "$1" && pwd)"

copy_if_missing() {  # source target
  [ -e "$2" ] || cp "$1" "$2"
}

if [ -n "$texts" ]; then
  mkdir -p "$folder/Db"
  copy_if_missing "$texts" "$folder/Db/EncodeMsg.ini"
fi
copy_if_missing "$data/Zarimo.ini" "$folder/Zarimo.ini"

if [ ! -e "$folder/Option.ini" ]; then
  # No Password key: the administrator password is the default until it is
  # changed in the program, which stores it hashed.
  template=$(<"$data/Option.ini")
  printf '%s\n' "${template//@PROGRAM_FOLDER@/"$folder"}" > "$folder/Option.ini.new"
  mv "$folder/Option.ini.new" "$folder/Option.ini"
fi

if [ ! -e "$folder/Client.db" ]; then
  rm -f "$folder/Client.db.new"
  sqlite3 "$folder/Client.db.new" < "$data/schema.sql" >/dev/null
  mv "$folder/Client.db.new" "$folder/Client.db"
fi
echo "Portello program folder ready: $folder"
