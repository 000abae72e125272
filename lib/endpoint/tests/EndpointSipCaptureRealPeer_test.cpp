// The endpoint's SIP as the wire carries it: the endpoint with its own
// networking on the test namespace's veth address, real peers (SIPp as the
// registrar and as a caller, baresip sending OPTIONS), and tshark's SIP
// dissector reading a capture of lo.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BaresipPeer.h"
#include "IsolatedNetwork.h"
#include "SippPeer.h"
#include "SippRequestScenario.h"
#include "TestEndpoint.h"
#include "TestFiles.h"
#include "WireCapture.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "endpoint/SecureSettingsIO.h"
#include "zor/base/MediaVersion.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SipCore.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;
using zor::net::test::IsolatedVeth;
using zor::sip::test::SippOptions;
using zor::sip::test::SippPeer;

// Configure stores this for both modes. The standard row expects it back unchanged in the contact,
// while the Lync row expects kEpidInstance instead, which shows that the derived value wins over
// the stored one.
constexpr const char* kInstance = "urn:uuid:6F1D4D2E-0F3A-4C55-9B7E-2A1C3B4D5E6F";
// Also stored in both modes, so the empty From parameters of the standard row check that the EPID
// stays off the wire there.
constexpr const char* kEpid = "0A1B2C3D4E5F";
// python3: uuid.UUID(bytes_le=sha1(UUID('fcacfb03-8a73-46ef-91b1-e5ebeeaba4fe').bytes_le
// + b'0A1B2C3D4E5F').digest()[:16], version=5), upper case.
constexpr const char* kEpidInstance = "urn:uuid:ACE577F9-F20F-5000-9EFD-D5DF1BB9B0AA";
// The parenthesised part is there to be dropped: OurUserAgent expects the two products around it
// without it.
constexpr const char* kUserAgent = "Acme/2.1 (Mac) Tool";

// The endpoint's own networking; no calls, no CSTA sessions.
class NetworkingOnlyParts : public endpoint::EndpointBaseParts {
public:
    // The INVITEs sent by these tests are all expected to be refused, so no object is needed to
    // carry a call.
    std::shared_ptr<endpoint::EndpointBaseCalls> MakeCalls(EndpointBase&) override {
        return nullptr;
    }
    std::shared_ptr<endpoint::EndpointBaseCSTASessions> MakeCSTASessions(
        EndpointBase&, const zor::base::SettingsIO&) override {
        return nullptr;
    }
    // The tests store no password, and Configure names its own cipher when it opens the
    // registration settings.
    std::shared_ptr<const zor::sip::SecureSettingsIO::Cipher> MakeSecretCipher() override {
        return nullptr;
    }
    boost::signals2::connection ConnectSIPCompatibilityModeChanged(
        std::function<void(KDSIPCompatibilityMode)>) override {
        // A default-constructed connection is attached to no signal, so the callback never runs.
        // The tests need no change notice, as the mode is stored before the endpoint is built.
        return {};
    }
};

// True once a socket is bound to UDP `address`:`port` (the kernel's table
// prints the address as the bytes of its network-order word).
bool UdpBound(const char* address, std::uint16_t port) {
    in_addr at{};
    ::inet_pton(AF_INET, address, &at);
    char local[16];
    std::snprintf(local, sizeof local, "%08X:%04X", at.s_addr, static_cast<unsigned>(port));
    return zor::test::ReadWholeFile("/proc/net/udp").find(local) != std::string::npos;
}

// Polls `done` until it holds or `limit` passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds returns without sleeping
    // and even a zero limit gets one try. The wait can overrun the limit by about one sleep and
    // one call of `done`.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The parameters of a From header's text after its URL, but the tag.
std::string ParametersWithoutTag(const std::string& from) {
    // Without a '>' find returns npos, and npos + 1 wraps to 0, so the whole text is kept.
    std::string parameters = from.substr(from.find('>') + 1);
    const std::size_t tag = parameters.find(";tag=");
    if (tag != std::string::npos) {
        // The search for the next ';' starts behind the tag's own one. ";tag=77;epid=X" loses its
        // first 7 characters and leaves ";epid=X". When the tag comes last, the search gives npos
        // and erase stops at the end of the string.
        parameters.erase(tag, parameters.find(';', tag + 1) - tag);
    }
    return parameters;
}

// Our products: the configured ones without the comment, then the core's,
// whose version has its spaces turned into "-".
std::string OurUserAgent() {
    std::string version = MediaVersion::GetVersionString();
    // A space separates products in a User-Agent header, so a version such as "1.2 beta" has to
    // become "1.2-beta" to stay one product.
    std::replace(version.begin(), version.end(), ' ', '-');
    // The configured products are written out here and not derived from kUserAgent, so a change to
    // that constant has to be repeated in this text.
    return "Acme/2.1 Tool Brenlo-X7-ME/" + version;
}

// The registrar: 200 to the REGISTER with the binding, 200 to the
// un-REGISTER with none left.
std::string RegistrarScenario() {
    // Builds one receive and send pair; only the Contact line differs between the two answers.
    // SIPp fills the [last_...] keywords from the request just received. Both pairs belong to one
    // SIPp call, so the un-REGISTER has to come with the Call-ID of the REGISTER.
    const auto answer = [](const std::string& contact) {
        return "  <recv request=\"REGISTER\"/>\n  <send><![CDATA[\n"
               "SIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]reg[call_number]\n"
               "[last_Call-ID:]\n[last_CSeq:]\n" +
               contact + "Content-Length: 0\n\n]]></send>\n";
    };
    // The 600 s granted are far longer than a row takes, so the second REGISTER the scenario waits
    // for is the un-REGISTER and not a refresh. The empty second contact reports that no binding
    // is left.
    return zor::sip::test::SippScenario(answer("[last_Contact:];expires=600\n") + answer(""),
                                        "registrar");
}

// Runs the endpoint in real time against external programs, so its waits are polls with generous
// limits. The endpoint is touched only on the dispatcher, and one settings store serves all the
// endpoints of a test.
class EndpointSipCaptureRealPeer : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but TearDown still follows, so Drop has to
    // cope with an endpoint that was never made.
    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
        if (!WireCapture::Available()) {
            GTEST_SKIP() << "tshark or dumpcap missing";
        }
    }
    void TearDown() override { Drop(); }

    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }
    // Callers have to name T, as in OnDispatcher<bool>, because it cannot be deduced from a
    // lambda; a plain call with a lambda takes the void overload. T needs a default value for
    // `result`, which is filled before SyncCall returns.
    template <class T>
    T OnDispatcher(const std::function<T()>& work) {
        T result{};
        m_dispatcher->SyncCall([&] { result = work(); });
        return result;
    }

    void StoreNetworking(const char* key, long value) {
        long error = 0;
        zor::base::SettingsIO networking = m_store.CreateSubkeySettingsIO(NW_SUBKEY);
        // A failed ASSERT leaves only this helper. Configure's callers therefore wrap it in
        // ASSERT_NO_FATAL_FAILURE, which stops the test itself.
        ASSERT_TRUE(networking.WriteLong(key, value, error));
    }
    void StoreNetworking(const char* key, const std::string& value) {
        long error = 0;
        zor::base::SettingsIO networking = m_store.CreateSubkeySettingsIO(NW_SUBKEY);
        ASSERT_TRUE(networking.WriteString(key, value, error));
    }
    // Identity, user agent and mode of the next endpoint; a registration
    // when `registrarPort` is set.
    void Configure(KDSIPCompatibilityMode mode, std::uint16_t registrarPort) {
        long error = 0;
        // Both identity values lie at the root of the store, unlike the user agent and the mode,
        // which go under NW_SUBKEY.
        ASSERT_TRUE(m_store.WriteString("InstanceID", kInstance, error));
        ASSERT_TRUE(m_store.WriteString("EPID", kEpid, error));
        StoreNetworking(NW_SIP_USER_AGENT, std::string(kUserAgent));
        StoreNetworking(NW_SIP_COMPATIBILITY_MODE, static_cast<long>(mode));
        // Port 0 leaves the registration settings untouched, so the endpoint sends no REGISTER.
        if (registrarPort == 0) {
            return;
        }
        zor::sip::SIPRegistrationSettings registration(
            zor::sip::SecureSettingsIO(m_store.CreateSubkeySettingsIO("SIPRegistration"),
                                       endpoint::ZvStringCipher::Get()),
            false);
        ASSERT_TRUE(registration.SetAOR("sip:bob@example.com"));
        // The registrar is a numeric address while the address of record keeps its example.com
        // domain, so the REGISTER can be sent without a name lookup. The second row overwrites the
        // port the first one stored.
        ASSERT_TRUE(registration.SetRegistrar(std::string("sip:") + IsolatedVeth::kPeerAddress +
                                              ":" + std::to_string(registrarPort)));
        // Stored as enabled, so the endpoint starts registering by itself; the test never calls
        // Enable.
        ASSERT_TRUE(registration.SetEnabled(true));
    }
    // The endpoint, up once its networking has started SIP (after the
    // first reset's 2-5 s).
    void StartEndpoint() {
        OnDispatcher([this] {
            m_endpoint = std::make_unique<TestEndpoint>("ep", m_store,
                                                        std::make_shared<NetworkingOnlyParts>());
            m_endpoint->Create();
        });
        // Create returns before SIP is running. No simulated clock is installed here, so the start
        // delay passes in real time and the 30 s leave room for a slow machine.
        ASSERT_TRUE(WaitUntil(
            [this] { return OnDispatcher<bool>([this] { return m_endpoint->GetSipServer(); }); },
            30s));
    }
    // The endpoint goes first, then the singletons it relies on. It runs after each registration
    // row and once more from TearDown, which also covers a test that ended early.
    void Drop() {
        OnDispatcher([this] {
            m_endpoint.reset();
            endpoint::NetworkingImpl::Release();
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
        });
    }
    bool Registered() {
        return OnDispatcher<bool>([this] { return m_endpoint->GetRegistration()->IsRegistered(); });
    }

    // Declared first and so destroyed last: the settings file as well as the files of SIPp,
    // baresip and the capture live in it.
    zor::test::TempDir m_dir;
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.json"));
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::unique_ptr<TestEndpoint> m_endpoint;
};

// The REGISTER and un-REGISTER of each mode: "+sip.instance" on the
// contact; in the Lync mode "proxy=replace" before it, the instance derived
// from the EPID, and "epid" on the address of record.
TEST_F(EndpointSipCaptureRealPeer, RegisterCarriesInstanceEpidAndUserAgent) {
    // Comes before the capture, the registrar and the endpoint, which all use the addresses of
    // this namespace.
    VELMORA_NET_ISOLATED(.veth = true);
    WireCapture capture(m_dir);
    // Nothing may be sent before the capture runs, since the comparison at the end expects the
    // very first REGISTER.
    ASSERT_TRUE(capture.Seen(1)) << "the capture did not start";
    struct Row {
        KDSIPCompatibilityMode mode;
        std::string contactParameters;  // after the contact's URL
        std::string to;
        std::string fromParameters;  // without the tag
        // Filled in by the first loop and read by the second, which is why the table is not const
        // and the first loop takes its rows by reference.
        std::uint16_t registrar = 0;
    };
    Row rows[] = {
        {KDCM_Standard, std::string(";+sip.instance=\"<") + kInstance + ">\"",
         "<sip:bob@example.com>", ""},
        {KDCM_LyncServer, std::string(";proxy=replace;+sip.instance=\"<") + kEpidInstance + ">\"",
         std::string("<sip:bob@example.com>;epid=") + kEpid, std::string(";epid=") + kEpid},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.mode);
        // A port per row is what later tells the rows apart, as both share one capture.
        row.registrar = zor::sip::test::FreeSipPort();
        SippOptions options;
        options.directory = m_dir.Path();
        options.name = "registrar" + std::to_string(row.mode);
        options.scenario = RegistrarScenario();
        options.port = row.registrar;
        options.seconds = 90;
        options.extra = {"-i", IsolatedVeth::kPeerAddress};
        // The check with UdpBound below takes the place of this wait, looking for the peer address
        // given by "-i".
        options.waitListening = false;
        SippPeer registrar(std::move(options));
        // The registrar has to be bound before the endpoint exists, because the endpoint registers
        // without being told to.
        ASSERT_TRUE(
            WaitUntil([&] { return UdpBound(IsolatedVeth::kPeerAddress, row.registrar); }, 20s));
        ASSERT_NO_FATAL_FAILURE(Configure(row.mode, row.registrar));
        ASSERT_NO_FATAL_FAILURE(StartEndpoint());
        // Registering starts on its own 2 s after SIP is up.
        ASSERT_TRUE(WaitUntil([this] { return Registered(); }, 30s)) << registrar.Failure();
        // Disabling sends the un-REGISTER, the second request the scenario needs before SIPp can
        // exit with 0.
        OnDispatcher([this] { m_endpoint->GetRegistration()->Disable(); });
        EXPECT_EQ(registrar.Wait(30s), 0) << registrar.Failure();
        // SIPp's exit shows that its answer was sent, not that the endpoint has handled it. The
        // terminating session has to be gone before Drop destroys the endpoint.
        ASSERT_TRUE(WaitUntil(
            [this] {
                return OnDispatcher<bool>([this] {
                    return m_endpoint->GetRegistration()->GetTerminatingSessions().empty();
                });
            },
            30s));
        // Frees the singletons and port 5060 for the next row, whose contact is expected to show
        // 5060 again.
        Drop();
    }
    ASSERT_TRUE(capture.Seen(2)) << "the capture did not catch up";
    capture.Stop();

    EXPECT_TRUE(capture.Fields("sip && _ws.malformed", {"frame.number"}).empty())
        << capture.Decoded("sip && _ws.malformed");
    const std::string userAgent = OurUserAgent();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        // Retransmissions over UDP depend on timing, so they are filtered out and exactly two
        // requests per registrar port remain.
        const auto registers =
            capture.Fields("sip.Method == \"REGISTER\" && sip.resend == 0 && udp.dstport == " +
                               std::to_string(row.registrar),
                           {"sip.Contact", "sip.contact.host", "sip.contact.port", "sip.To",
                            "sip.From", "sip.User-Agent", "sip.Expires", "sip.contact.user"});
        std::vector<std::vector<std::string>> seen;
        for (const auto& r : registers) {
            // Guards the indexes 0 to 7 used below.
            ASSERT_EQ(r.size(), 8U);
            const std::string& contact = r[0];
            // The contact is cut behind its URL because host, port and user are compared as fields
            // of their own. The From tag differs from run to run and is removed.
            seen.push_back({contact.substr(contact.find('>') + 1), r[1], r[2], r[3],
                            ParametersWithoutTag(r[4]), r[5], r[6], r[7]});
        }
        // The Expires value is the 3600 s the endpoint asks for, not the 600 s the registrar
        // grants.
        const std::vector<std::string> bound = {row.contactParameters,
                                                IsolatedVeth::kAddress,
                                                "5060",
                                                row.to,
                                                row.fromParameters,
                                                userAgent,
                                                "3600",
                                                "bob"};
        std::vector<std::string> unbound = bound;
        // Index 6 is Expires; the un-REGISTER has to equal the REGISTER in everything else,
        // instance and EPID included.
        unbound[6] = "0";
        EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{bound, unbound}))
            << capture.Decoded("sip");
    }
}

// Answers to SIPp's INVITEs refused by the policy (sips over UDP: 480 with
// Warning 380; SRTP keys over UDP: 488 with Warning 302) and to baresip's
// OPTIONS (200), each with our products.
TEST_F(EndpointSipCaptureRealPeer, AnswersCarryWarningsAndOurProducts) {
    // Checked here and not in SetUp, so the registration test still runs on a machine without
    // baresip.
    if (!zor::sip::test::HaveBaresip()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing;
    }
    VELMORA_NET_ISOLATED(.veth = true);
    WireCapture capture(m_dir);
    ASSERT_TRUE(capture.Seen(1)) << "the capture did not start";
    ASSERT_NO_FATAL_FAILURE(Configure(KDCM_Standard, 0));
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());

    SippRequest sips;
    sips.name = "sips";
    sips.uriScheme = "sips";
    sips.code = 480;
    // The offer puts its SRTP key in an a=crypto line, which UDP would carry in the clear; that is
    // the ground for the 488.
    SippRequest savp;
    savp.name = "savp";
    savp.contentType = "application/sdp";
    savp.body = std::string(kSippSdpSession) +
                "m=audio 6000 RTP/SAVP 0\na=crypto:1 AES_CM_128_HMAC_SHA1_80 "
                "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\n";
    savp.code = 488;
    // Each peer is waited for before the next one starts, which fixes the order of the answers in
    // the capture: 480, 488, then baresip's 200.
    for (const SippRequest* request : {&sips, &savp}) {
        SippOptions options;
        options.directory = m_dir.Path();
        options.name = request->name;
        options.scenario = SippRequestScenario(*request);
        options.target = std::string(IsolatedVeth::kAddress) + ":5060";
        options.seconds = 60;
        options.extra = {"-i", IsolatedVeth::kPeerAddress};
        options.waitListening = false;
        SippPeer peer(std::move(options));
        // The wait is 10 s longer than the time given to SIPp, so a peer that gets no answer can
        // end by itself and leave its own report.
        EXPECT_EQ(peer.Wait(70s), 0) << request->name << peer.Failure();
    }

    zor::sip::test::BaresipOptions baresipOptions;
    baresipOptions.directory = m_dir.Path();
    baresipOptions.user = "alice";
    zor::sip::test::BaresipPeer baresip(baresipOptions);
    ASSERT_TRUE(baresip.Ready()) << baresip.Log();
    const std::string target = std::string("sip:bob@") + IsolatedVeth::kAddress + ":5060";
    EXPECT_TRUE(baresip.Command("options", target).ok) << baresip.Log();
    // Compared as text in two places, baresip's received message and tshark's field, so the order
    // of the methods counts.
    const std::string allow =
        "INVITE, CANCEL, BYE, ACK, INFO, MESSAGE, PUBLISH, SUBSCRIBE, NOTIFY, REFER, SERVICE, "
        "OPTIONS";
    const auto answered = [&] {
        for (const auto& message : baresip.Messages()) {
            // The status alone does not say which request was answered, so the CSeq method is
            // checked too. The first match decides, and a different Allow list in it lets the wait
            // run out.
            if (message.StartsWith("SIP/2.0 200") &&
                message.Header("CSeq").find("OPTIONS") != std::string::npos) {
                return message.Header("Allow") == allow;
            }
        }
        return false;
    };
    EXPECT_TRUE(WaitUntil(answered, 20s)) << baresip.Log();
    // Baresip prints this heading for the target it queried, so its own log has to agree with the
    // message found above.
    EXPECT_NE(baresip.Log().find("----- OPTIONS of " + target + " -----"), std::string::npos)
        << baresip.Log();
    ASSERT_TRUE(capture.Seen(2)) << "the capture did not catch up";
    capture.Stop();

    EXPECT_TRUE(capture.Fields("sip && _ws.malformed", {"frame.number"}).empty())
        << capture.Decoded("sip && _ws.malformed");
    // Responses carry User-Agent, not Server.
    const std::string userAgent = OurUserAgent();
    const std::string host = IsolatedVeth::kAddress;
    // Source port 5060 selects what the endpoint sent, and the status code leaves only responses.
    // The whole table is compared, so an extra, missing or reordered answer fails. Empty texts
    // stand for absent headers: Server and Accept in every row, Warning in the 200.
    EXPECT_EQ(capture.Fields("sip.Status-Code && sip.resend == 0 && udp.srcport == 5060",
                             {"sip.CSeq.method", "sip.Status-Code", "sip.Warning", "sip.User-Agent",
                              "sip.Server", "sip.Allow", "sip.Accept"}),
              (std::vector<std::vector<std::string>>{
                  {"INVITE", "480",
                   "380 " + host + " \"Use of SIPS is not allowed over an insecure transport\"",
                   userAgent, "", allow, ""},
                  {"INVITE", "488", "302 " + host + " \"Incompatible Transport Protocol\"",
                   userAgent, "", allow, ""},
                  {"OPTIONS", "200", "", userAgent, "", allow, ""},
              }))
        << capture.Decoded("sip");
}

}  // namespace
}  // namespace endpoint::test
