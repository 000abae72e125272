/*
 * Builds kamailio configurations as text, starts kamailio on a free port, and sends it requests
 * that answer digest challenges. StartKamailio writes the text a callback returns for the chosen
 * port; KamailioConfig and ForkingProxyConfig make such texts, and DigestRoute and RegistrarRoute
 * supply request_route bodies for the former. On the client side ChallengedClient::Send builds a
 * message with ClientRequest and starts a transaction, whose final response comes back through
 * OnFinal, which either sends again or leaves the client done.
 */
#include "KamailioPeer.h"

#include <cstdio>

#include "SipFramingHelpers.h"

namespace zor::sip::test {

std::uint16_t StartKamailio(std::optional<KamailioProcess>& kamailio, const zor::test::TempDir& dir,
                            const std::function<std::string(std::uint16_t)>& config,
                            const std::vector<int>& types, int seconds) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Ends the kamailio of a previous attempt, or one the caller still had, before another
        // port is picked and kamailio.cfg is written again.
        kamailio.reset();
        const std::uint16_t port = FreeSipPort();
        if (port == 0) {
            return 0;
        }
        kamailio.emplace(dir.Write("kamailio.cfg", config(port)), dir.Path(), seconds);
        bool listening = kamailio->Started();
        for (const int type : types) {
            listening = listening && kamailio->WaitListening(type, port);
        }
        if (listening) {
            return port;
        }
        // Another port helps only when the bind failed; a bad configuration would fail the same
        // way again. The object stays in `kamailio`, so the caller can still read its Log().
        if (!kamailio->EndedOnTakenPort()) {
            return 0;
        }
    }
    return 0;
}

std::string KamailioControl(const std::string& control, const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(
            ("timeout 10 kamcmd -s unix:" + control + " " + command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            text += buffer;
        }
        ::pclose(pipe);
    }
    return text;
}

std::string KamailioConfig(const std::vector<std::string>& listens, const std::string& head,
                           const std::string& route, const std::string& moduleParams) {
    std::string config =
        "#!KAMAILIO\n"
        "debug=2\nlog_stderror=yes\nchildren=1\ntcp_children=1\ndisable_sctp=yes\n"
        "mpath=\"" +
        std::string(kKamailioModules) + "\"\n";
    for (const auto& listen : listens) {
        config += "listen=" + listen + "\n";
    }
    config += head;
    // A modparam needs its module loaded first, so `moduleParams` comes behind these lines;
    // modules that `head` loads are known by then as well.
    config +=
        "loadmodule \"sl.so\"\nloadmodule \"pv.so\"\nloadmodule \"auth.so\"\n"
        "loadmodule \"textops.so\"\n"
        "modparam(\"auth\", \"secret\", \"a1b2c3d4e5f60718\")\n" +
        moduleParams + "request_route {\n" + route + "}\n";
    return config;
}

std::string ForkingProxyConfig(std::uint16_t port, std::uint16_t uasA, std::uint16_t uasB) {
    return "#!KAMAILIO\n"
           "debug=2\nlog_stderror=yes\nchildren=1\ndisable_tcp=yes\ndisable_sctp=yes\n"
           "listen=udp:127.0.0.1:" +
           std::to_string(port) + "\nmpath=\"" + kKamailioModules +
           "\"\n"
           "loadmodule \"tm.so\"\nloadmodule \"sl.so\"\nloadmodule \"rr.so\"\n"
           "loadmodule \"pv.so\"\nloadmodule \"siputils.so\"\nloadmodule \"textops.so\"\n"
           "loadmodule \"corex.so\"\n"
           "request_route {\n"
           "    if (has_totag()) {\n"
           "        if (loose_route()) { t_relay(); exit; }\n"
           "        if (is_method(\"ACK\") && t_check_trans()) { t_relay(); }\n"
           "        exit;\n"
           "    }\n"
           "    if (is_method(\"CANCEL\")) { if (t_check_trans()) { t_relay(); } exit; }\n"
           "    record_route();\n"
           "    $ru = \"sip:uas@127.0.0.1:" +
           std::to_string(uasA) +
           "\";\n"
           "    append_branch(\"sip:uas@127.0.0.1:" +
           std::to_string(uasB) +
           "\");\n"
           "    t_relay();\n"
           "}\n";
}

std::string DigestRoute() {
    // The cfg delimiter is needed because the route itself contains )" (after $var(wauth)), which
    // would end a plain raw string. The \r\n and $ sequences reach kamailio as written here, for
    // it to interpret.
    return R"cfg(    if (method == "ACK") {
        exit;
    }
    if ($rU != "open") {
        if ($rU == "both") {
            if (!pv_www_authenticate("$fd", "Circle Of Life", "0")) {
                auth_get_www_authenticate("$fd", "1", "$var(wauth)");
                append_to_reply('$(var(wauth){re.subst,/qop="auth"/qop="auth,auth-int"/})');
                sl_send_reply("401", "Unauthorized");
                exit;
            }
        } else if (method == "REGISTER") {
            if (!pv_www_authenticate("$fd", "Circle Of Life", "0")) {
                www_challenge("$fd", "1");
                exit;
            }
        } else if (!pv_proxy_authenticate("$fd", "Circle Of Life", "0")) {
            proxy_challenge("$fd", "1");
            exit;
        }
    }
    append_to_reply("X-Seen: $pr $sp $hdr(Via)\r\n");
    sl_send_reply("200", "Authenticated");
)cfg";
}

std::string RegistrarRoute() {
    return std::string("    if (!pv_www_authenticate(\"$fd\", \"") + kPassword +
           "\", \"0\")) {\n"
           "        www_challenge(\"$fd\", \"1\");\n"
           "        exit;\n"
           "    }\n"
           "    if (!save(\"location\")) { sl_reply_error(); }\n";
}

// The request is parsed from text by the framer, as a received one would be. `uriUser` goes into
// the request URI alone, where DigestRoute looks for "open" or "both"; To and From stay alice.
// Null when the text did not yield exactly one message or that message is no request.
std::shared_ptr<SipRequest> ClientRequest(const std::string& method, const std::string& uriUser,
                                          const std::string& callId, unsigned cseq,
                                          std::uint16_t port) {
    Framer framer(true);
    framer.Feed(method + " sip:" + uriUser + "@example.com SIP/2.0\r\n" +
                "To: <sip:alice@example.com>\r\n"
                "From: <sip:alice@example.com>;tag=9fxced76sl\r\n"
                "Call-ID: " +
                callId +
                "\r\n"
                "CSeq: " +
                std::to_string(cseq) + " " + method +
                "\r\n"
                "Contact: <sip:alice@127.0.0.1:" +
                std::to_string(port) +
                ">\r\n"
                "Max-Forwards: 70\r\n"
                "Content-Length: 0\r\n\r\n");
    auto messages = framer.listener.Messages();
    return messages.size() == 1 ? std::dynamic_pointer_cast<SipRequest>(messages[0]) : nullptr;
}

ChallengedClient::ChallengedClient(std::string method, std::string uriUser, zor::sip::Hop hop,
                                   std::uint16_t contactPort, const std::string& password)
    : m_method(std::move(method)),
      m_uriUser(std::move(uriUser)),
      m_hop(std::move(hop)),
      m_contactPort(contactPort),
      m_callId("kamailio-core-" + std::to_string(contactPort) + "-" + m_method + "@127.0.0.1") {
    m_auth->AddUserIdentity("sip:alice@example.com", kUser, password);
}

void ChallengedClient::Send() {
    // A retry keeps the Call-ID and takes the next CSeq: 1 for the first request, then 2 and 3.
    auto request = ClientRequest(m_method, m_uriUser, m_callId, ++m_cseq, m_contactPort);
    m_auth->AddRequestAuthentication(request);
    sent.push_back(request);
    // The pointer does not own this client, so the client must outlive the transactions it starts.
    const auto self = std::shared_ptr<SipTransaction::Callback>(
        static_cast<SipClientGenericTransaction::Callback*>(this), empty_deleter());
    if (m_method == "INVITE") {
        (new SipClientInviteTransaction(request, m_hop, m_auth, self))->Start();
    } else {
        (new SipClientGenericTransaction(request, m_hop, m_auth, self))->Start();
    }
}

std::vector<int> ChallengedClient::Codes() const {
    std::vector<int> codes;
    for (const auto& r : finals) {
        codes.push_back(static_cast<int>(r->GetStatus().GetCode()));
    }
    return codes;
}

void ChallengedClient::OnFinal(const std::shared_ptr<SipResponse>& response) {
    finals.push_back(response);
    const int code = static_cast<int>(response->GetStatus().GetCode());
    // The response is already in `finals`, so the third final response ends the exchange: at most
    // three requests go out. With 401 then 200, the first sets `retrying` and sends CSeq 2, the
    // second clears it and Done() turns true, with Codes() giving {401, 200}.
    retrying =
        (code == 401 || code == 407) && finals.size() < 3 && m_auth->OnAuthFailedResponse(response);
    if (retrying) {
        Send();
    }
}

}  // namespace zor::sip::test
