#!/usr/bin/env bash
# Installs the build to a fresh prefix, builds the example out of tree with
# g++ and `pkg-config velmora` against that prefix alone, and runs it.
#   install-test.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name velmora.pc -path '*/pkgconfig/*' | head -n 1)
[ -n "$pc" ] || { echo "no velmora.pc installed" >&2; exit 1; }
export PKG_CONFIG_LIBDIR=$(dirname "$pc")
export PKG_CONFIG_PATH=
libdir=$(pkg-config --variable=libdir velmora)
[ -e "$libdir/libVelmora.so" ] || { echo "no libVelmora.so in $libdir" >&2; exit 1; }

# The example includes the facade's umbrella header and nothing else of ours.
example=$source/examples/softphone/softphone.cpp
ours=$(grep -E '^#include "' "$example" || true)
[ "$ours" = '#include "ZVME/ZVME.h"' ] || { echo "example includes: $ours" >&2; exit 1; }

# Only the prefix's headers are on the include path: each installed facade
# header stands alone.
for header in ZVME/ZVME.h EngineFacade/FacadeEvents.h EngineFacade/ValidationErrorsBase.h; do
    echo "#include \"$header\"" | g++ -std=c++20 -fsyntax-only -x c++ - $(pkg-config --cflags velmora)
done

g++ -std=c++20 -o "$tmp/softphone" "$example" $(pkg-config --cflags --libs velmora) \
    -Wl,-rpath,"$libdir"

export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/data XDG_STATE_HOME=$tmp/home/state
mkdir -p "$HOME"
output=$(timeout 60 "$tmp/softphone" SoftphoneExample)
echo "$output"
grep -qx 'engine .* on profile .*SoftphoneExample.*' <<<"$output"
grep -qx 'call log entries: [0-9]\+ (missed [0-9]\+)' <<<"$output"
[ "$(tail -n 1 <<<"$output")" = terminated ]
