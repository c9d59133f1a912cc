#!/usr/bin/env bash
# Photographs Quenlow's two windows under Xvfb, as a newcomer sees them on the embedded default:
#   docs/screenshots/form1.png, docs/screenshots/form2.png   the README's pictures
#   data/local-connection-example.jpg                          the login window's connection help
#
#     bash scripts/screenshots.sh [BUILD-DIR]     (default build-screenshots)
#
# Everything the program touches (settings, the database file, the samples) lives in a fresh
# folder under /tmp/quenlow-demo, whose short paths are what the pictures show.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-screenshots}

cmake -S . -B "$build" -G Ninja >&2
cmake --build "$build" --target quenlow-screenshots >&2

work=/tmp/quenlow-demo
rm -rf "$work"
mkdir -p "$work/home" "$work/Samples"
cp data/Samples/* "$work/Samples/"
# A database with a few tables, for the main window's table list.
sqlite3 "$work/quenlow.db" "CREATE TABLE Customers(Name TEXT, State TEXT); CREATE TABLE Orders(OrderNo TEXT, Customer TEXT, Amount TEXT);"

shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  ODBCSYSINI="$PWD/$build/odbc" ODBCINI="$PWD/$build/odbc/odbc.ini" \
  QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/quenlow-screenshots" "$shots" "$work"

mkdir -p docs/screenshots
cp "$shots/form1.png" "$shots/form2.png" docs/screenshots/
cp "$shots/local-connection-example.jpg" data/
echo "screenshots: docs/screenshots/form1.png docs/screenshots/form2.png data/local-connection-example.jpg" >&2
