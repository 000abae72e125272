#pragma once

// kamailio as a real SIP peer on loopback (ports away from 5060/5061), and an
// owner of client transactions that answers digest challenges the way a
// registration or call would: new CSeq, credentials from SipAuthentication,
// a new client transaction. Everything the owner does runs on the core's
// dispatcher.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "SipFramingHelpers.h"
#include "TestFiles.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipMessage.h"

namespace zor::sip::test {

inline constexpr char kKamailioBinary[] = "/usr/sbin/kamailio";
inline constexpr char kKamailioModules[] = "/usr/lib/x86_64-linux-gnu/kamailio/modules/";

inline bool HaveKamailio() {
    return ::access(kKamailioBinary, X_OK) == 0;
}
inline bool HaveKamailioTls() {
    return ::access((std::string(kKamailioModules) + "tls.so").c_str(), R_OK) == 0;
}

// A kamailio in the foreground with its log in the run directory, ended by
// timeout(1) after `seconds` at the latest.
class KamailioProcess {
public:
    KamailioProcess(const std::string& config, const std::string& runDir, int seconds = 90)
        : m_log(runDir + "/kamailio.log"),
          m_process({kKamailioBinary, "-f", config, "-DD", "-E", "-Y", runDir}, seconds, "",
                    m_log) {}

    bool Started() const { return m_process.Started(); }
    // Ends kamailio now (a registrar that goes away).
    void Stop() { m_process.Stop(); }
    std::string Log() const { return zor::test::ReadWholeFile(m_log); }
    // Waits until kamailio itself listens on `port` (see PeerProcess).
    bool WaitListening(int type, std::uint16_t port) { return m_process.WaitListening(type, port); }
    // Whether it ended because a port of its listens was taken.
    bool EndedOnTakenPort() { return m_process.EndedOnTakenPort(); }

private:
    std::string m_log;
    PeerProcess m_process;
};

// Starts kamailio on a free port of its own: `config(port)` is the
// configuration (written to kamailio.cfg in `dir`, its run directory) that
// listens there with each socket type of `types`. A port something else bound
// before kamailio did is picked again. The port once kamailio listens on it
// with every type, 0 when it does not (its log tells why).
inline std::uint16_t StartKamailio(std::optional<KamailioProcess>& kamailio,
                                   const zor::test::TempDir& dir,
                                   const std::function<std::string(std::uint16_t)>& config,
                                   const std::vector<int>& types, int seconds = 90) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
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
        if (!kamailio->EndedOnTakenPort()) {
            return 0;
        }
    }
    return 0;
}

// A configuration: `listens` are whole "listen=" values ("udp:127.0.0.1:5070");
// `head` adds core settings and module parameters; `route` is the body of
// request_route. sl, pv, auth and textops are always loaded.
// `moduleParams` follows the loading of those modules.
inline std::string KamailioConfig(const std::vector<std::string>& listens, const std::string& head,
                                  const std::string& route,
                                  const std::string& moduleParams = std::string()) {
    std::string config =
        "#!KAMAILIO\n"
        "debug=2\nlog_stderror=yes\nchildren=1\ntcp_children=1\ndisable_sctp=yes\n"
        "mpath=\"" +
        std::string(kKamailioModules) + "\"\n";
    for (const auto& listen : listens) {
        config += "listen=" + listen + "\n";
    }
    config += head;
    config +=
        "loadmodule \"sl.so\"\nloadmodule \"pv.so\"\nloadmodule \"auth.so\"\n"
        "loadmodule \"textops.so\"\n"
        "modparam(\"auth\", \"secret\", \"a1b2c3d4e5f60718\")\n" +
        moduleParams + "request_route {\n" + route + "}\n";
    return config;
}

// A record-routing proxy on UDP `port` forking every new INVITE to two UAS
// on loopback (append_branch); in-dialog requests follow the route set.
inline std::string ForkingProxyConfig(std::uint16_t port, std::uint16_t uasA, std::uint16_t uasB) {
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

// One user of the tests and the password kamailio checks.
inline constexpr char kUser[] = "alice";
inline constexpr char kPassword[] = "Circle Of Life";

// The route every kamailio of these tests runs: ACKs are dropped; REGISTER is
// challenged by the registrar's realm (401), everything else by the proxy's
// (407); request-URI user "both" gets a 401 offering qop="auth,auth-int"
// (kamailio itself offers one qop only); user "open" is never challenged.
// Authenticated requests get a 200 telling the transport, source port and
// topmost Via as kamailio saw them.
inline std::string DigestRoute() {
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

// A request without Via (the channel adds it) to user@example.com.
inline std::shared_ptr<SipRequest> ClientRequest(const std::string& method,
                                                 const std::string& uriUser,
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

// Sends one request through client transactions and answers each 401/407
// once per challenge with SipAuthentication's credentials, as a registration
// or call would. Lives and runs on the core's dispatcher.
class ChallengedClient : public SipClientInviteTransaction::Callback,
                         public SipClientGenericTransaction::Callback {
public:
    ChallengedClient(std::string method, std::string uriUser, zor::sip::Hop hop,
                     std::uint16_t contactPort, const std::string& password = kPassword)
        : m_method(std::move(method)),
          m_uriUser(std::move(uriUser)),
          m_hop(std::move(hop)),
          m_contactPort(contactPort),
          m_callId("kamailio-core-" + std::to_string(contactPort) + "-" + m_method + "@127.0.0.1") {
        m_auth->AddUserIdentity("sip:alice@example.com", kUser, password);
    }

    void Send() {
        auto request = ClientRequest(m_method, m_uriUser, m_callId, ++m_cseq, m_contactPort);
        m_auth->AddRequestAuthentication(request);
        sent.push_back(request);
        const auto self = std::shared_ptr<SipTransaction::Callback>(
            static_cast<SipClientGenericTransaction::Callback*>(this), empty_deleter());
        if (m_method == "INVITE") {
            (new SipClientInviteTransaction(request, m_hop, m_auth, self))->Start();
        } else {
            (new SipClientGenericTransaction(request, m_hop, m_auth, self))->Start();
        }
    }

    // SipClientInviteTransaction::Callback
    void OnProvisional(const std::shared_ptr<SipResponse>&) override {}
    void OnNegative(const std::shared_ptr<SipResponse>& response) override { OnFinal(response); }
    void OnTransactionTimeout() override { failed = true; }
    void OnPositive(const std::shared_ptr<SipResponse>& response) override { OnFinal(response); }
    void OnTransactionFinished() override {}
    // SipClientGenericTransaction::Callback
    void OnFinalResponse(const std::shared_ptr<SipResponse>& response) override {
        OnFinal(response);
    }
    void OnFailed() override { failed = true; }

    bool Done() const { return failed || (!finals.empty() && !retrying); }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const auto& r : finals) {
            codes.push_back(static_cast<int>(r->GetStatus().GetCode()));
        }
        return codes;
    }

    std::vector<std::shared_ptr<SipRequest>> sent;
    std::vector<std::shared_ptr<SipResponse>> finals;
    bool failed = false;
    bool retrying = false;
    std::shared_ptr<SipAuthentication> m_auth = std::make_shared<SipAuthentication>();

private:
    void OnFinal(const std::shared_ptr<SipResponse>& response) {
        finals.push_back(response);
        const int code = static_cast<int>(response->GetStatus().GetCode());
        retrying = (code == 401 || code == 407) && finals.size() < 3 &&
                   m_auth->OnAuthFailedResponse(response);
        if (retrying) {
            Send();
        }
    }

    std::string m_method;
    std::string m_uriUser;
    zor::sip::Hop m_hop;
    std::uint16_t m_contactPort;
    std::string m_callId;
    unsigned m_cseq = 0;
};

}  // namespace zor::sip::test
