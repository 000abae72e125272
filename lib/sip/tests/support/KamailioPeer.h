#pragma once

// kamailio as a real SIP peer on loopback (ports away from 5060/5061), and an
// owner of client transactions that answers digest challenges the way a
// registration or call would: new CSeq, credentials from SipAuthentication,
// a new client transaction. Everything the owner does runs on the core's
// dispatcher.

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
std::uint16_t StartKamailio(std::optional<KamailioProcess>& kamailio, const zor::test::TempDir& dir,
                            const std::function<std::string(std::uint16_t)>& config,
                            const std::vector<int>& types, int seconds = 90);

// What kamcmd prints (stdout and stderr) for `command` on the control
// socket `control`, within 10 s.
std::string KamailioControl(const std::string& control, const std::string& command);

// A configuration: `listens` are whole "listen=" values ("udp:127.0.0.1:5070");
// `head` adds core settings and module parameters; `route` is the body of
// request_route. sl, pv, auth and textops are always loaded.
// `moduleParams` follows the loading of those modules.
std::string KamailioConfig(const std::vector<std::string>& listens, const std::string& head,
                           const std::string& route,
                           const std::string& moduleParams = std::string());

// A record-routing proxy on UDP `port` forking every new INVITE to two UAS
// on loopback (append_branch); in-dialog requests follow the route set.
std::string ForkingProxyConfig(std::uint16_t port, std::uint16_t uasA, std::uint16_t uasB);

// One user of the tests and the password kamailio checks.
inline constexpr char kUser[] = "alice";
inline constexpr char kPassword[] = "Circle Of Life";

// The route every kamailio of these tests runs: ACKs are dropped; REGISTER is
// challenged by the registrar's realm (401), everything else by the proxy's
// (407); request-URI user "both" gets a 401 offering qop="auth,auth-int"
// (kamailio itself offers one qop only); user "open" is never challenged.
// Authenticated requests get a 200 telling the transport, source port and
// topmost Via as kamailio saw them.
std::string DigestRoute();

// The end of a registrar's route (tm, usrloc and registrar loaded): a
// REGISTER without kPassword's credentials is challenged by its From
// domain's realm (401), one with them has its binding saved.
std::string RegistrarRoute();

// A request without Via (the channel adds it) to user@example.com.
std::shared_ptr<SipRequest> ClientRequest(const std::string& method, const std::string& uriUser,
                                          const std::string& callId, unsigned cseq,
                                          std::uint16_t port);

// Sends one request through client transactions and answers each 401/407
// once per challenge with SipAuthentication's credentials, as a registration
// or call would. Lives and runs on the core's dispatcher.
class ChallengedClient : public SipClientInviteTransaction::Callback,
                         public SipClientGenericTransaction::Callback {
public:
    ChallengedClient(std::string method, std::string uriUser, zor::sip::Hop hop,
                     std::uint16_t contactPort, const std::string& password = kPassword);

    void Send();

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
    std::vector<int> Codes() const;

    std::vector<std::shared_ptr<SipRequest>> sent;
    std::vector<std::shared_ptr<SipResponse>> finals;
    bool failed = false;
    bool retrying = false;
    std::shared_ptr<SipAuthentication> m_auth = std::make_shared<SipAuthentication>();

private:
    void OnFinal(const std::shared_ptr<SipResponse>& response);

    std::string m_method;
    std::string m_uriUser;
    zor::sip::Hop m_hop;
    std::uint16_t m_contactPort;
    std::string m_callId;
    unsigned m_cseq = 0;
};

}  // namespace zor::sip::test
