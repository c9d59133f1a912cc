#!/usr/bin/env bash
# Makes the driver name "SQL Server", which Quenlow's connection strings ask for, reach a real
# SQL Server through FreeTDS (Debian package tdsodbc), and has FreeTDS exchange text with the
# program as UTF-8, the encoding Quenlow sends statements and reads names and messages in.
#
#   bash scripts/register-freetds.sh [--force]
#
# Safe to run again: nothing changes once the registration and the charset are in place.
# --force replaces a "SQL Server" registration that names another driver.
# Works as root or through sudo. ODBCSYSINI (the folder of odbcinst.ini) and FREETDSCONF (the
# FreeTDS configuration file) are honoured, as unixODBC and FreeTDS themselves honour them.
set -euo pipefail

force=false
case "${1:-}" in
  --force) force=true ;;
  "") ;;
  *) echo "usage: $0 [--force]" >&2; exit 2 ;;
esac

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
as_root() { "${sudo[@]}" env ${ODBCSYSINI:+ODBCSYSINI="$ODBCSYSINI"} "$@"; }

command -v odbcinst >/dev/null || { echo "register-freetds: odbcinst is missing; run scripts/install-deps.sh" >&2; exit 1; }

# The driver library, wherever the package put it.
driver=""
if dpkg-query -W -f='${Status}' tdsodbc 2>/dev/null | grep -q 'install ok installed'; then
  driver=$(dpkg -L tdsodbc | grep -m1 '/libtdsodbc\.so$' || true)
fi
if [ -z "$driver" ]; then
  driver=$(find /usr/lib /usr/local/lib -name libtdsodbc.so 2>/dev/null | head -n1 || true)
fi
[ -n "$driver" ] || { echo "register-freetds: libtdsodbc.so not found; install the package tdsodbc" >&2; exit 1; }

# 1. The driver name "SQL Server".
current=$(odbcinst -q -d -n "SQL Server" 2>/dev/null | sed -n 's/^[[:space:]]*Driver[[:space:]]*=[[:space:]]*//p' | head -n1 || true)
if [ "$current" = "$driver" ]; then
  echo "register-freetds: \"SQL Server\" already names $driver"
else
  if [ -n "$current" ]; then
    if ! $force; then
      echo "register-freetds: \"SQL Server\" already names $current; run with --force to replace it" >&2
      exit 1
    fi
    # Remove every count of the old entry, so the new one stands alone.
    while odbcinst -q -d -n "SQL Server" >/dev/null 2>&1; do
      as_root odbcinst -u -d -n "SQL Server" >/dev/null
    done
  fi
  template=$(mktemp)
  trap 'rm -f "$template"' EXIT
  printf '[SQL Server]\nDescription=FreeTDS driver for SQL Server\nDriver=%s\n' "$driver" > "$template"
  as_root odbcinst -i -d -f "$template" >/dev/null
  echo "register-freetds: \"SQL Server\" now names $driver"
fi

# 2. UTF-8 between FreeTDS and the program. A connection string without a data source name
# cannot carry FreeTDS's ClientCharset, so the charset goes into the [global] section of the
# FreeTDS configuration, which every connection reads.
conf=${FREETDSCONF:-/etc/freetds/freetds.conf}
if [ ! -f "$conf" ]; then
  as_root mkdir -p "$(dirname "$conf")"
  printf '[global]\n' | as_root tee "$conf" >/dev/null
fi
updated=$(mktemp)
awk '
  function emit_charset() { print "\tclient charset = UTF-8"; done = 1 }
  /^[[:space:]]*\[/ {
    if (in_global && !done) emit_charset()
    in_global = ($0 ~ /^[[:space:]]*\[global\][[:space:]]*$/)
    if (in_global) seen_global = 1
    print; next
  }
  in_global && /^[[:space:]]*client charset[[:space:]]*=/ {
    if (!done) emit_charset()
    next
  }
  { print }
  END {
    if (in_global && !done) emit_charset()
    if (!seen_global) { print "[global]"; print "\tclient charset = UTF-8" }
  }
' "$conf" > "$updated"
if cmp -s "$conf" "$updated"; then
  echo "register-freetds: $conf already sets client charset = UTF-8"
else
  as_root cp "$updated" "$conf"
  echo "register-freetds: $conf now sets client charset = UTF-8"
fi
rm -f "$updated"
