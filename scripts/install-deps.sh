#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev                       # libFuzzer and LeakSanitizer
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  libgl-dev libxkbcommon-dev
  libpugixml-dev
  libsqlite3-dev sqlite3 libsoci-dev libboost-dev   # soci.h includes Boost headers on Debian
  libpq-dev zlib1g-dev                              # SOCI's PostgreSQL backend; CRC-32 of the outbox
  postgresql                                        # the private test server (scripts/pg-test-server)
  libsodium-dev
  nlohmann-json3-dev
  libcli11-dev                                   # command-line parsing of the tools
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  fonts-arphic-uming fonts-noto-cjk fonts-dejavu-extra fontconfig
  xvfb xauth x11-utils                          # x11-utils: xprop, for the window caption test
  openbox                                        # frames the box that VANTREL_CAPTION_SHOT photographs
  socat
  libsystemd-dev                                 # sd_notify: Portello as a notify service
  systemd file lintian                           # scripts/check-packages: the unit, cpack, the packages
  groff-base                                     # the ctest that formats vantrel(3)
  libpcsclite-dev pcscd vsmartcard-vpcd pcsc-tools iproute2   # PC/SC readers; the private pcscd with the virtual reader
  libmicrohttpd-dev                              # the HTTPS API and the front-desk page (TLS through GnuTLS)
  libcurl4-openssl-dev curl openssl              # the API's tests and the load tool as HTTPS clients; test certificates
  chromium chromium-driver                       # the front-desk page in a headless browser (WebDriver)
  libjson-validator-perl                         # checks the OpenAPI document against the OpenAPI 3 schema
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
