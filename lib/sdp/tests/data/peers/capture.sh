#!/bin/bash
# Regenerates the fixtures in this folder. Not run by the tests.
#   capture.sh [all|offers|answers]
# offers: each peer calls a UDP listener on loopback that keeps the body of
# the first INVITE (<peer>-*.sdp).
# answers: our offers are printed (our-offer-*.sdp, by sdp_tests; set
# SDP_TESTS to it when the build is not in build/ of the checkout), then SIPp
# delivers each to baresip and to linphonec (our-offer-uac.xml) and the body
# of their 200 answer is kept (<peer>-answer-<variant>.sdp).
# Needs baresip-core, baresip-ffmpeg, linphone-cli, ffmpeg, sip-tester.
set -u
out=$(cd "$(dirname "$0")" && pwd)
mode=${1:-all}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

grab() {  # grab <port> <file>: one INVITE's body
    python3 - "$1" "$2" <<'PY'
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.settimeout(15)
while True:
    data, _ = s.recvfrom(65535)
    if data.startswith(b"INVITE"):
        open(sys.argv[2], "wb").write(data.partition(b"\r\n\r\n")[2])
        break
PY
}

baresip_offer() {  # <name> <account parameters> <extra modules...>
    local name=$1 params=$2 d=$work/$1
    shift 2
    mkdir -p "$d"
    {
        printf 'poll_method\tepoll\nsip_listen\t127.0.0.1:27100\nnet_interface\t127.0.0.1\n'
        printf 'rtp_ports\t27110-27190\nrtcp_mux\tyes\n'
        printf 'audio_player\taubridge,nil\naudio_source\taubridge,nil\naudio_alert\taubridge,nil\n'
        printf 'video_source\tfakevideo,nil\nvideo_display\tfakevideo,nil\nvideo_size\t1280x720\n'
        printf 'video_fps\t30\nmodule_path\t/usr/lib/baresip/modules\n'
        for m in g711 opus aubridge fakevideo avcodec vp8 "$@"; do printf 'module\t%s.so\n' "$m"; done
        printf 'module_app\taccount.so\nmodule_app\tmenu.so\n'
    } >"$d/config"
    echo "<sip:alice@127.0.0.1:27100>;regint=0$params" >"$d/accounts"
    grab 27200 "$out/$name.sdp" &
    local g=$!
    timeout 8 baresip -4 -f "$d" -e "/dial sip:bob@127.0.0.1:27200" >"$d/log" 2>&1 &
    local b=$!
    wait $g
    kill $b 2>/dev/null
    wait $b 2>/dev/null
}

linphone_offer() {  # <name> <encryption none|srtp|dtls> <ice 0|1> <avpf 0|1>
    local name=$1 enc=$2 ice=$3 avpf=$4 d=$work/$1
    mkdir -p "$d"
    cat >"$d/rc" <<EOC
[sip]
sip_tcp_port=-1
sip_tls_port=-1
default_proxy=-1
media_encryption=$enc
media_encryption_mandatory=$([ "$enc" = none ] && echo 0 || echo 1)
[rtp]
audio_rtp_port=27310-27330
video_rtp_port=27340-27360
rtcp_mux=1
avpf=$avpf
[net]
firewall_policy=$([ "$ice" = 1 ] && echo 3 || echo 0)
[video]
enabled=1
capture=1
display=0
size=vga
EOC
    grab 27200 "$out/$name.sdp" &
    local g=$!
    (printf 'soundcard use files\nports sip 27300\n'; sleep 1
     printf 'call sip:bob@127.0.0.1:27200\n'; sleep 5; printf 'quit\n') |
        HOME=$d timeout 12 linphonec -c "$d/rc" -d 0 -V -C >"$d/log" 2>&1 &
    local l=$!
    wait $g
    kill $l 2>/dev/null
    wait $l 2>/dev/null
}

answer_of() {  # answer_of <offer> <peer port> <file>: SIPp calls, the 200's body is kept
    local d
    d=$work/sipp-$(basename "$3" .sdp)
    mkdir -p "$d"
    python3 - "$out/our-offer-uac.xml" "$1" "$d/uac.xml" <<'PY'
import sys
scenario = open(sys.argv[1]).read()
body = open(sys.argv[2], newline="").read().replace("\r\n", "\n")
open(sys.argv[3], "w").write(scenario.replace("@BODY@\n", body))
PY
    # A peer still starting up (linphonec's core comes on late under load)
    # answers 503 or not at all: up to three tries.
    local try
    for try in 1 2 3; do
        timeout 15 sipp -sf "$d/uac.xml" -i 127.0.0.1 -p 27650 -t u1 -m 1 -nostdin -s bob \
            -trace_msg -message_file "$d/messages-$try" 127.0.0.1:"$2" >"$d/out" 2>&1 && break
        sleep 2
    done
    python3 - "$d/messages-$try" "$3" <<'PY'
import re, sys
trace = open(sys.argv[1], "rb").read()
for m in re.finditer(rb"message received \[(\d+)\] bytes :\n\n", trace):
    message = trace[m.end():m.end() + int(m.group(1))]
    head, _, body = message.partition(b"\r\n\r\n")
    if head.startswith(b"SIP/2.0 200") and b"\r\nCSeq: 1 INVITE" in head:
        open(sys.argv[2], "wb").write(body)
        break
else:
    sys.exit("no 200 answer to the INVITE in " + sys.argv[1])
PY
}

baresip_answer() {  # <variant> <account parameters> <extra modules...>
    local variant=$1 params=$2 d=$work/baresip-$1
    shift 2
    mkdir -p "$d"
    {
        printf 'poll_method\tepoll\nsip_listen\t127.0.0.1:27600\nnet_interface\t127.0.0.1\n'
        printf 'rtp_ports\t27610-27690\nrtcp_mux\tyes\n'
        # Not ausine: it takes 48 kHz only and fails the call on a PCMU answer.
        printf 'audio_player\taubridge,nil\naudio_source\taubridge,nil\naudio_alert\taubridge,nil\n'
        printf 'video_source\tfakevideo,nil\nvideo_display\tfakevideo,nil\nvideo_size\t1280x720\n'
        printf 'video_fps\t30\nmodule_path\t/usr/lib/baresip/modules\n'
        for m in g711 opus aubridge fakevideo avcodec vp8 "$@"; do
            printf 'module\t%s.so\n' "$m"
        done
        printf 'module_app\taccount.so\nmodule_app\tmenu.so\n'
    } >"$d/config"
    echo "<sip:bob@127.0.0.1:27600>;regint=0;answermode=auto$params" >"$d/accounts"
    timeout 55 baresip -4 -f "$d" >"$d/log" 2>&1 &
    local b=$!
    sleep 1.5
    answer_of "$out/our-offer-$variant.sdp" 27600 "$out/baresip-answer-$variant.sdp"
    kill $b 2>/dev/null
    wait $b 2>/dev/null
}

linphone_answer() {  # <variant> <encryption none|srtp|dtls> <ice 0|1>
    local variant=$1 enc=$2 ice=$3 d=$work/linphone-$1
    # Without its database the core never comes on and calls get 503.
    mkdir -p "$d/.local/share/linphone"
    cat >"$d/rc" <<EOC
[sip]
sip_tcp_port=-1
sip_tls_port=-1
default_proxy=-1
media_encryption=$enc
media_encryption_mandatory=0
[rtp]
audio_rtp_port=27710-27730
video_rtp_port=27740-27760
rtcp_mux=1
[net]
firewall_policy=$([ "$ice" = 1 ] && echo 3 || echo 0)
[video]
enabled=1
capture=1
display=0
size=vga
automatically_accept=1
EOC
    (printf 'soundcard use files\nports sip 27700\nautoanswer enable\n'; sleep 50; printf 'quit\n') |
        HOME=$d timeout 55 linphonec -c "$d/rc" -a -d 0 -V -C >"$d/log" 2>&1 &
    local l=$!
    sleep 3
    answer_of "$out/our-offer-$variant.sdp" 27700 "$out/linphone-answer-$variant.sdp"
    kill $l 2>/dev/null
    wait $l 2>/dev/null
}

capture_offers() {
    baresip_offer baresip-av ""
    baresip_offer baresip-av-ice-mux ";medianat=ice" ice
    baresip_offer baresip-av-sdes ";mediaenc=srtp-mand" srtp
    baresip_offer baresip-av-sdes-ice-mux ";medianat=ice;mediaenc=srtp" ice srtp
    baresip_offer baresip-av-dtls-ice-mux ";medianat=ice;mediaenc=dtls_srtp" ice dtls_srtp
    linphone_offer linphone-av none 0 0
    linphone_offer linphone-av-ice none 1 0
    linphone_offer linphone-av-sdes-ice srtp 1 0
    linphone_offer linphone-av-dtls-ice dtls 1 0
    linphone_offer linphone-av-dtls-avpf-ice dtls 1 1
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1280x720:rate=30 -t 0.5 \
        -c:v libx264 -pix_fmt yuv420p -flags +global_header -f rtp rtp://127.0.0.1:27400 \
        -sdp_file "$out/ffmpeg-h264.sdp"
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.5 \
        -c:a libopus -f rtp rtp://127.0.0.1:27402 -sdp_file "$out/ffmpeg-opus.sdp"
}

capture_answers() {
    local tests=${SDP_TESTS:-$out/../../../../../build/lib/sdp/sdp_tests}
    VELMORA_WRITE_OUR_OFFERS=$out "$tests" --gtest_filter='SdpOurOffers.*' >/dev/null || exit 1
    baresip_answer av ""
    baresip_answer av-sdes ";mediaenc=srtp-mand" srtp
    baresip_answer av-ice-mux ";medianat=ice" ice
    baresip_answer av-sdes-ice-mux ";medianat=ice;mediaenc=srtp-mand" ice srtp
    baresip_answer av-dtls-ice-mux ";medianat=ice;mediaenc=dtls_srtp" ice dtls_srtp
    linphone_answer av none 0
    linphone_answer av-sdes srtp 0
    linphone_answer av-ice-mux none 1
    linphone_answer av-sdes-ice-mux srtp 1
    linphone_answer av-dtls-ice-mux dtls 1
}

case $mode in
    offers) capture_offers ;;
    answers) capture_answers ;;
    *)
        capture_offers
        capture_answers
        ;;
esac
