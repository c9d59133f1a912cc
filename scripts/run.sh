#!/usr/bin/env bash
# The run command: installs what is missing, builds Quenlow into build/, installs it for the
# current user and starts it. Without a display (a bare server) it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build --parallel "$(nproc)"

program=build/bin/quenlow
if [ -x scripts/install-user.sh ]; then
  program=$(bash scripts/install-user.sh build)
fi

# When the system has no ODBC driver named "SQL Server", use the project's own ODBC configuration,
# in which "SQL Server" is the embedded SQLite database: log in with a database file's path.
if ! odbcinst -q -d -n "SQL Server" >/dev/null 2>&1; then
  export ODBCSYSINI="$PWD/build/odbc"
  export ODBCINI="$PWD/build/odbc/odbc.ini"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$program"
fi
exec "$program"
