#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Quenlow needs.
# Safe to run again: apt-get skips what is already there. Works as root or through sudo.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang
  # windows, dialogs, cursors
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # database access: the driver manager, the SQL Server driver and the embedded default
  unixodbc unixodbc-dev odbcinst tdsodbc libsqliteodbc sqlite3
  # the server's code pages, for the check that no character is lost
  libicu-dev
  # the SHA-256 of a whole file for the load ledger, at the processor's own speed
  libssl-dev
  # reading the database file back in the import's tests
  libsqlite3-dev
  # the password's secret store and a private session bus for it
  qtkeychain-qt6-dev gnome-keyring dbus dbus-x11 libsecret-tools
  # a display for the run command on a headless machine and for screenshots
  xvfb xauth x11-apps
  # desktop integration of the installation step
  desktop-file-utils xdg-utils
  # the manual page of quenlow-import, made from its --help
  help2man
  # the ThreadSanitizer run of the tests of code on several threads
  libtsan2
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
