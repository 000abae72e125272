#pragma once

// The desktop Endpoint in real calls with baresip, inside the test's
// network namespace with the veth pair (each test body starts with
// VELMORA_NET_ISOLATED(.veth = true)).
//
// The endpoint is made as the engine makes it: from a profile folder of a
// temporary directory holding "settings.conf" (written by the test before
// StartEndpoint), with the real networking, call collection and CSTA
// sessions, on its own "DefDisp" dispatcher and a desktop hardware handler
// over a private PulseAudio daemon. Its SIP listens on the veth address
// (port 5060; transports as the settings say); its microphone is the
// monitor of a null sink playing a 1 kHz sine, its speaker the daemon's
// null sink "spk". baresip (BaresipPeer) listens on 127.0.0.1 with its media
// on the veth address.
//
// Calls are placed and answered as the facade does: Calls::CreateNewCall
// and InviteNoActiveCall, AnswerNoActiveCall, Hangup; every call operation
// runs on the endpoint's dispatcher.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BaresipPeer.h"
#include "MediaEngine/Endpoint.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointEventHandler.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/PointCall.h"

class CertificateManagment;

namespace zor::medialib {
class AudioUnitController;
}
namespace zor::net::test {
class TestPki;
}

namespace mediaengine::test {

// The endpoint events of calls and call-log records, in order, from any
// thread: "outgoing <Call-ID>", "incoming <Call-ID>", "created <id> <Call-ID>",
// "updated <id> <Call-ID>", "deleted <ids>".
class CallEventJournal : public EndpointEventHandlerDefaultImpl {
public:
    void OnIncomingCall(const std::shared_ptr<EndpointCall>& call) override;
    void OnOutgoingCall(const std::shared_ptr<EndpointCall>& call) override;
    void OnCallLogRecordCreated(long long id,
                                std::shared_ptr<EndpointObject::CallInfo> info) override;
    void OnCallLogRecordUpdated(long long id,
                                std::shared_ptr<EndpointObject::CallInfo> info) override;
    void OnCallLogRecordsDeleted(const std::vector<long long>& ids) override;

    std::vector<std::string> Entries() const;
    // The call-log entries alone ("created ...", "updated ...", "deleted ...").
    std::vector<std::string> CallLogEntries() const;
    // Until `done` holds on the entries; false after `limit`.
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                 std::chrono::milliseconds limit);

private:
    void Note(std::string entry);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

class DesktopCallFixture : public ::testing::Test {
protected:
    static constexpr int kOurHz = 1000;
    static constexpr const char* kUser = "alice";

    DesktopCallFixture();
    ~DesktopCallFixture() override;
    void TearDown() override;

    // ---- before StartEndpoint: the profile's settings
    // Under the "Networking" subkey of the profile's settings.
    void StoreNetworking(const char* key, long value);
    void StoreNetworking(const char* key, const std::string& value);
    // Under any subkey ("" for the top level).
    void Store(const std::string& subkey, const std::string& key, long value);
    void Store(const std::string& subkey, const std::string& key, const std::string& value);
    void StoreBool(const std::string& subkey, const std::string& key, bool value);

    // SIP over TLS: a test PKI issues our certificate and baresip's (both
    // for 127.0.0.1 and the veth addresses); the endpoint gets ours, accepts
    // a peer by its IP address and trusts the root; PeerOptions() then gives
    // baresip its own and the root. The secure transport setting stays the
    // test's. Call before StartEndpoint.
    void UseTls();

    // ---- start
    // The PulseAudio daemon and its tone, the audio units, the endpoint from
    // the profile on its hardware handler; returns once its SIP server is up.
    // Fails the test when a part does not start.
    void StartEndpoint();
    // baresip's options as the fixture uses them: its folder in the
    // temporary directory, media on the veth address, up to 150 s of life.
    zor::sip::test::BaresipOptions PeerOptions() const;
    // baresip with those options; fails the test when it does not start.
    void StartPeer(zor::sip::test::BaresipOptions options);
    void StartPeer() { StartPeer(PeerOptions()); }
    // PeerOptions() for a baresip that sends a `hz` tone from a file and
    // plays what it hears to a null sink "peer" (loaded here), over opus with
    // the file, alsa, sndfile and `modules` (module lines) loaded, its dumps
    // in its folder. Fails the test when the sink does not load.
    void TonePeerOptions(int hz, const std::string& modules,
                         zor::sip::test::BaresipOptions& options) const;
    // Takes the endpoint and everything StartEndpoint made down again (the
    // profile stays); StartEndpoint may follow.
    void StopEndpoint() { Release(); }
    // A microphone source "tonemic" playing a `hz` sine, made the preferred
    // microphone through the media controls (after StartEndpoint). It
    // delivers in short blocks as a sound card does: a sine on a null sink,
    // its monitor remapped as a source of its own (the media controls list
    // no monitors; the daemon's own sine source posts two seconds at once).
    void PreferToneMicrophone(int hz);
    // Skips the test when baresip is missing (call before VELMORA_NET_ISOLATED).
    static bool HaveBaresip() { return zor::sip::test::HaveBaresip(); }

    // ---- calls
    // Our address as baresip dials it: alice at the veth address and port
    // (";transport=..." when named).
    std::string OurUri(const std::string& transport = std::string()) const;
    // baresip's address over TLS (its port after the plain one).
    std::string PeerTlsUri() const;
    // Our call to `uri`, made and invited as the facade does; none when the
    // endpoint refused to make it (the reason is added as a failure).
    std::shared_ptr<EndpointCall> PlaceCall(const std::string& uri);
    // baresip dials `uri` (ours when empty); our call once it rings here.
    std::shared_ptr<EndpointCall> ReceiveCall(const std::string& uri = std::string());
    // We answer a ringing call.
    bool Answer(const std::shared_ptr<EndpointCall>& call);
    // We hang up.
    bool HangUp(const std::shared_ptr<EndpointCall>& call);
    // Until the call reaches `state`; false after `limit`.
    bool WaitState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                   std::chrono::milliseconds limit = std::chrono::seconds(30));
    zor::sip::KDCallState State(const std::shared_ptr<EndpointCall>& call);

    // Our call to baresip, answered there, established on both sides.
    std::shared_ptr<EndpointCall> EstablishOutgoing();
    // baresip's call to us, answered here, established on both sides.
    std::shared_ptr<EndpointCall> EstablishIncoming();
    // We hang up; baresip sees the call closed and ours finishes.
    void HangUpBoth(const std::shared_ptr<EndpointCall>& call);

    // ---- the dispatcher
    template <class F>
    decltype(auto) OnDispatcher(F&& work) {
        return m_dispatcher->SyncCall(std::forward<F>(work));
    }
    // Until `done` (run on the dispatcher every 50 ms) holds; false after `limit`.
    bool WaitOnDispatcher(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(30));

    // The profile folder (the endpoint's data directory) and its files.
    std::string ProfileDirectory() const { return m_profile; }
    std::string ProfilePath(const std::string& name) const { return m_profile + "/" + name; }
    // Failure text: baresip's log, when it runs.
    std::string PeerLog() const;

    zor::test::TempDir m_dir;
    std::string m_profile;
    zor::base::SettingsIO m_store;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher;
    // Outlives the endpoint, which releases it.
    CallEventJournal m_journal;
    std::unique_ptr<zor::platform::test::PulseAudioServer> m_pulse;
    std::unique_ptr<zor::medialib::AudioUnitController> m_units;
    std::unique_ptr<DesktopSWEPHandler> m_handler;
    std::shared_ptr<Endpoint> m_endpoint;
    std::unique_ptr<zor::sip::test::BaresipPeer> m_peer;
    std::string m_peerDir;
    // Set by UseTls.
    std::unique_ptr<zor::net::test::TestPki> m_pki;
    std::string m_peerPem;
    std::shared_ptr<CertificateManagment> m_certificates;

private:
    void Release();
    // Until baresip and we both see `call` established; a failure otherwise.
    bool EstablishedBoth(const std::shared_ptr<EndpointCall>& call);
    bool m_poolMade = false;
};

}  // namespace mediaengine::test
