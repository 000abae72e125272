#!/usr/bin/env bash
# Builds a tiny facade program with g++ and `pkg-config velmora` against the
# build folder itself (its velmora-uninstalled.pc) and runs it; then installs
# the build to a fresh prefix, builds the example out of tree against that
# prefix alone, and runs it with a kamailio registrar (digest) in a network
# namespace of its own.
#   install-test.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

# Against the build folder without an install: with the folder on
# PKG_CONFIG_PATH pkg-config takes its velmora-uninstalled.pc, and a tiny
# facade program compiles, links and runs from there.
(
    export PKG_CONFIG_PATH=$build PKG_CONFIG_LIBDIR=$tmp/no-system-pc
    [ "$(pkg-config --variable=libdir velmora)" = "$build/lib" ] ||
        { echo "pkg-config did not take velmora-uninstalled.pc" >&2; exit 1; }
    cat >"$tmp/tiny.cpp" <<'CPP'
#include <cstdio>
#include <memory>

#include "ZVME/ZVME.h"

int main() {
    auto root = newZVMEMediaEngine(std::make_shared<ZVMEMainQueue>());
    if (!root) {
        return 1;
    }
    std::printf("version %s\n", root->version().c_str());
    return root->version().empty() ? 1 : 0;
}
CPP
    g++ -std=c++20 -o "$tmp/tiny" "$tmp/tiny.cpp" $(pkg-config --cflags --libs velmora)
    said=$(HOME=$tmp/tiny-home XDG_DATA_HOME=$tmp/tiny-home/data \
        XDG_STATE_HOME=$tmp/tiny-home/state "$tmp/tiny")
    grep -q '^version .' <<<"$said" || { echo "the tiny program said: $said" >&2; exit 1; }
)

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

# kamailio as a registrar with digest on 127.0.0.2, inside network, mount and
# UTS namespaces of the test's own: a veth pair gives the engine an interface
# it lists, and the resolver is 127.0.0.1, where nothing answers, so no
# lookup waits for a server the namespace cannot reach.
registrar=127.0.0.2
registrar_port=5070
password='Circle Of Life'
cat >"$tmp/kamailio.cfg" <<CFG
#!KAMAILIO
debug=2
log_stderror=yes
children=1
disable_sctp=yes
disable_tcp=yes
dns=no
rev_dns=no
listen=udp:$registrar:$registrar_port
mpath="/usr/lib/x86_64-linux-gnu/kamailio/modules/"
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "pv.so"
loadmodule "auth.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "xlog.so"
loadmodule "textops.so"
modparam("usrloc", "db_mode", 0)
request_route {
    if (!is_method("REGISTER")) { sl_send_reply("405", "Registrar Only"); exit; }
    if (\$au != "alice" || !pv_www_authenticate("\$fd", "$password", "0")) {
        www_challenge("\$fd", "1");
        exit;
    }
    if (!save("location")) { sl_reply_error(); exit; }
    xlog("L_NOTICE", "saved REGISTER of \$fU expires \$hdr(Expires)\\n");
}
CFG

isolated() {
    set -euo pipefail
    ip link set lo up
    ip link add vel0 type veth peer name vel0p
    ip addr add 198.18.0.1/24 dev vel0
    ip addr add 198.18.0.2/24 dev vel0p
    ip link set vel0 up
    ip link set vel0p up
    ip route add default via 198.18.0.2 dev vel0
    printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$tmp/resolv.conf"
    mount --bind "$tmp/resolv.conf" /etc/resolv.conf
    mkdir -p "$tmp/kamailio"
    kamailio -f "$tmp/kamailio.cfg" -DD -E -Y "$tmp/kamailio" >"$tmp/kamailio.log" 2>&1 &
    kamailio_pid=$!
    trap 'kill $kamailio_pid 2>/dev/null || true; wait $kamailio_pid 2>/dev/null || true' EXIT
    local tries=0
    until ss -lnu | grep -q "$registrar:$registrar_port "; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ] || ! kill -0 $kamailio_pid 2>/dev/null; then
            echo "kamailio did not start" >&2
            cat "$tmp/kamailio.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    timeout 60 "$tmp/softphone" --profile SoftphoneExample \
        --registrar "sip:$registrar:$registrar_port;transport=udp" --aor "sip:alice@$registrar" \
        --user alice --password "$password" || {
        status=$?
        cat "$tmp/kamailio.log" >&2
        exit $status
    }
    grep -q "saved REGISTER of alice" "$tmp/kamailio.log" || { cat "$tmp/kamailio.log" >&2; exit 1; }
}
# Skipped (77) where namespaces are refused, as the tests' isolated runs are.
unshare -rnmu true 2>/dev/null || { echo "namespaces refused: skipped" >&2; exit 77; }
command -v kamailio >/dev/null || { echo "kamailio is not installed: skipped" >&2; exit 77; }
export -f isolated
export tmp registrar registrar_port password
output=$(unshare -rnmu bash -c isolated)
echo "$output"
grep -qx 'engine .* on profile .*SoftphoneExample.*' <<<"$output"
grep -qx 'registration state 3 reason 0 status 200' <<<"$output"
grep -qx 'unregistered: state 0' <<<"$output"
grep -qx 'call log entries: [0-9]\+ (missed [0-9]\+)' <<<"$output"
[ "$(tail -n 1 <<<"$output")" = terminated ]
