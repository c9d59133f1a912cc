#!/bin/sh
# Runs a command with a real Secret Service: a private session bus and a gnome-keyring daemon
# whose keyring is unlocked and lives in a scratch folder, so tests never see the user's own
# keyring and leave nothing behind. Works as root and without a display.
#
#     with-keyring.sh ./tst_form1 [arguments]
set -eu

for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "with-keyring: $tool is missing; scripts/install-deps.sh installs it" >&2
        exit 1
    fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quenlow-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$scratch/share" "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"

# The keyring daemon keeps its files under the data folder and its control socket under the
# runtime folder; both point into the scratch folder.
export HOME="$scratch" XDG_DATA_HOME="$scratch/share" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

status=0
dbus-run-session -- sh -c '
    # Unlocking with a password on standard input creates the login keyring on first use.
    printf %s quenlow-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || {
        echo "with-keyring: gnome-keyring-daemon did not start" >&2
        exit 1
    }
    exec "$@"
' with-keyring "$@" || status=$?
exit "$status"
