#pragma once

// kamailio as registrar (www digest, usrloc in memory) and record-routing
// proxy (proxy digest for new requests, lookup("location"), t_relay;
// requests inside a dialog follow their Route) on 127.0.0.2, for alice and
// bob; it logs one line per request it sees, naming the method, the From
// user, the CSeq, whether credentials came along and whether the request
// was routed by its Route header, and for a REGISTER a line with its
// source port, its Expires header and its Contact. And a baresip user agent registered with
// it as a further account.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "BaresipPeer.h"
#include "KamailioPeer.h"

namespace endpoint::test {

inline constexpr char kProxyAddress[] = "127.0.0.2";
inline constexpr char kAlicePassword[] = "Circle Of Life";
// baresip's account parameters end at a space.
inline constexpr char kBobPassword[] = "Open-Sesame-7";

// A TLS listener of the registrar: its port and the PEM files it presents
// (the certificate file may hold the chain after the leaf).
struct KamailioTls {
    std::uint16_t port;
    std::string certificate;
    std::string privateKey;
};

// The registrar and proxy on UDP and TCP `port` (and TLS with `tls`);
// `control` is its kamcmd socket. With `maxExpires` the registrar grants at
// most that many seconds (and has no lower bound).
inline std::string KamailioCallConfig(std::uint16_t port, const std::string& control,
                                      std::optional<int> maxExpires = std::nullopt,
                                      const std::optional<KamailioTls>& tls = std::nullopt) {
    const std::string listen = std::string(kProxyAddress) + ":" + std::to_string(port);
    return std::string("#!KAMAILIO\n") +
           "debug=2\nlog_stderror=yes\nchildren=2\ndisable_sctp=yes\ntcp_children=2\n"
           "listen=tcp:" +
           listen + "\nlisten=udp:" + listen + "\n" +
           (tls ? "enable_tls=yes\nlisten=tls:" + std::string(kProxyAddress) + ":" +
                      std::to_string(tls->port) + "\n"
                : std::string()) +
           "mpath=\"" + zor::sip::test::kKamailioModules +
           "\"\n"
           "loadmodule \"tm.so\"\nloadmodule \"sl.so\"\nloadmodule \"pv.so\"\n"
           "loadmodule \"rr.so\"\nloadmodule \"auth.so\"\nloadmodule \"usrloc.so\"\n"
           "loadmodule \"registrar.so\"\nloadmodule \"textops.so\"\nloadmodule \"siputils.so\"\n"
           "loadmodule \"xlog.so\"\nloadmodule \"ctl.so\"\nloadmodule \"kex.so\"\n"
           "modparam(\"auth\", \"secret\", \"a1b2c3d4e5f60718\")\n"
           "modparam(\"usrloc\", \"db_mode\", 0)\n" +
           (tls ? "loadmodule \"tls.so\"\nmodparam(\"tls\", \"certificate\", \"" +
                      tls->certificate + "\")\nmodparam(\"tls\", \"private_key\", \"" +
                      tls->privateKey + "\")\nmodparam(\"tls\", \"tls_method\", \"TLSv1.2+\")\n"
                : std::string()) +
           (maxExpires ? "modparam(\"registrar\", \"min_expires\", 0)\n"
                         "modparam(\"registrar\", \"max_expires\", " +
                             std::to_string(*maxExpires) + ")\n"
                       : std::string()) +
           "modparam(\"ctl\", \"binrpc\", \"unix:" + control +
           "\")\n"
           "request_route {\n"
           "    if (is_present_hf(\"Proxy-Authorization\")) { $var(cred) = \"proxy\"; }\n"
           "    else if (is_present_hf(\"Authorization\")) { $var(cred) = \"www\"; }\n"
           "    else { $var(cred) = \"none\"; }\n"
           "    xlog(\"L_NOTICE\", \"seen $rm from $fU cseq $cs credentials $var(cred)\\n\");\n"
           "    if (is_method(\"REGISTER\")) {\n"
           "        xlog(\"L_NOTICE\", \"register from $fU port $sp expires $hdr(Expires) contact "
           "$ct\\n\");\n"
           "    }\n"
           "    if (has_totag()) {\n"
           "        if (loose_route()) {\n"
           "            xlog(\"L_NOTICE\", \"routed $rm from $fU\\n\");\n"
           "            t_relay();\n"
           "            exit;\n"
           "        }\n"
           "        if (is_method(\"ACK\")) { if (t_check_trans()) { t_relay(); } exit; }\n"
           "        sl_send_reply(\"404\", \"Not Routed\");\n"
           "        exit;\n"
           "    }\n"
           "    if (is_method(\"ACK|CANCEL\")) { if (t_check_trans()) { t_relay(); } exit; }\n"
           "    if ($au == \"alice\") { $var(pw) = \"" +
           kAlicePassword +
           "\"; }\n"
           "    else if ($au == \"bob\") { $var(pw) = \"" +
           kBobPassword +
           "\"; }\n"
           "    else { $var(pw) = \"-\"; }\n"
           "    if (is_method(\"REGISTER\")) {\n"
           "        if (!pv_www_authenticate(\"$fd\", \"$var(pw)\", \"0\")) {\n"
           "            www_challenge(\"$fd\", \"1\");\n"
           "            exit;\n"
           "        }\n"
           "        if (!save(\"location\")) { sl_reply_error(); }\n"
           "        exit;\n"
           "    }\n"
           "    if (!pv_proxy_authenticate(\"$fd\", \"$var(pw)\", \"0\")) {\n"
           "        proxy_challenge(\"$fd\", \"0\");\n"
           "        exit;\n"
           "    }\n"
           "    xlog(\"L_NOTICE\", \"authenticated $rm from $fU\\n\");\n"
           "    consume_credentials();\n"
           "    if (is_method(\"INVITE\")) { record_route(); }\n"
           "    if (!lookup(\"location\")) { sl_send_reply(\"404\", \"Not Here\"); exit; }\n"
           "    t_relay();\n"
           "}\n";
}

// Adds `aor` with `password` (up to its first space) to `peer` as a further
// user agent offering only `codec`, waits (30 s at most) for its
// registration and makes it the current one; `registrarLog` names what the
// registrar saw when that fails.
inline void AddBaresipAccount(zor::sip::test::BaresipPeer& peer, const std::string& aor,
                              const std::string& password, const std::string& codec,
                              const std::function<std::string()>& registrarLog) {
    const std::string account = "<" + aor + ">;auth_pass=" + password +
                                ";regint=600;answermode=manual;audio_codecs=" + codec;
    ASSERT_TRUE(peer.Command("uanew", account).ok) << peer.Log();
    ASSERT_FALSE(peer.WaitEvent("REGISTER_OK", std::chrono::seconds(30)).type.empty())
        << peer.Log() << registrarLog();
    ASSERT_TRUE(peer.Command("uafind", aor).ok) << peer.Log();
}

}  // namespace endpoint::test
