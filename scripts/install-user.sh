#!/usr/bin/env bash
# The installation step for the current user, without root:
#
#     bash scripts/install-user.sh BUILD-DIR [PREFIX]
#
# installs the build into PREFIX (default ~/.local): the program folder PREFIX/lib/quenlow with the
# executable, the sample files and the pointers side by side, the command PREFIX/bin/quenlow, a
# desktop entry and an icon. It then writes the current user's list of sample files (the "Snapshot"
# entry of the settings store), so that "Load Sample/Example Files" lists the installed samples.
#
# The last line on stdout is the installed program's path; everything else goes to stderr, so
# program=$(bash scripts/install-user.sh build) works.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD-DIR [PREFIX]" >&2
  exit 2
fi
build=$1
prefix=${2:-$HOME/.local}

if [ ! -f "$build/cmake_install.cmake" ]; then
  echo "install-user: $build is not a configured Quenlow build folder" >&2
  exit 1
fi

cmake --install "$build" --prefix "$prefix" >&2

# The command in the binary folder is a link into the program folder; the program looks for its
# files beside the real executable.
program=$(readlink -f "$prefix/bin/quenlow")
if [ ! -x "$program" ]; then
  echo "install-user: the installation has no executable at $prefix/bin/quenlow" >&2
  exit 1
fi
program_dir=$(dirname "$program")

# The sample list is the user's own setting, so it is written for whoever runs this. A path the
# list cannot carry is refused with the reason; the program still works, only without the samples
# in "Load Sample/Example Files".
if ! "$program_dir/quenlow-write-snapshot" "$program_dir/Samples" >&2; then
  echo "install-user: the sample files were installed in $program_dir/Samples, but the list of them" \
       "could not be written (see above); add them with \"Add Text File(s)\" instead." >&2
fi

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$prefix/share/applications" 2>/dev/null || true
fi
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "install-user: $prefix/bin is not on PATH; start Quenlow as $program" >&2 ;;
esac

echo "$program"
