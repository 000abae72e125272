/*
 * Brings up a real endpoint against a baresip peer on an isolated network with a private
 * PulseAudio daemon, and drives calls between the two from a test. Endpoint work goes through
 * m_dispatcher, so the test thread posts actions there and polls there for their results. The
 * order is UseTls and stored settings first, then StartEndpoint, then StartPeer with options built
 * after UseTls, then the call helpers. A journal registered with the endpoint turns its events
 * into text lines that can be read from the test thread. Release undoes it all in reverse
 * dependency order.
 */
#include "DesktopCallFixture.h"

#include <filesystem>
#include <thread>

#include "EndpointCallToneFixture.h"
#include "IsolatedNetwork.h"
#include "KamailioEndpoint.h"
#include "TlsPeers.h"
#include "ToneWav.h"
#include "endpoint/CallNetworkIO.h"
#include "endpoint/CallNetworkIODispatcherPool.h"
#include "endpoint/Calls.h"
#include "endpoint/CertificateAcceptorImpl.h"
#include "endpoint/CertificateManagment.h"
#include "endpoint/CertificateProviderImpl.h"
#include "endpoint/MediaControls.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/AudioUnitPlatform.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/net/Certificate.h"
#include "zor/sip/SipTLSChannel.h"

namespace mediaengine::test {

using namespace std::chrono_literals;
using zor::net::test::IsolatedVeth;

// ---- CallEventJournal

void CallEventJournal::OnIncomingCall(const std::shared_ptr<EndpointCall>& call) {
    // A null call is noted as "-", so the event still leaves an entry.
    Note("incoming " + (call ? call->GetCallInfo().callId : std::string("-")));
}

void CallEventJournal::OnOutgoingCall(const std::shared_ptr<EndpointCall>& call) {
    Note("outgoing " + (call ? call->GetCallInfo().callId : std::string("-")));
}

void CallEventJournal::OnCallLogRecordCreated(long long id,
                                              std::shared_ptr<EndpointObject::CallInfo> info) {
    Note("created " + std::to_string(id) + " " + (info ? info->callId : std::string("-")));
}

void CallEventJournal::OnCallLogRecordUpdated(long long id,
                                              std::shared_ptr<EndpointObject::CallInfo> info) {
    Note("updated " + std::to_string(id) + " " + (info ? info->callId : std::string("-")));
}

// Joins all ids of one deletion into one entry: 3 and 4 give "deleted 3 4", an empty list gives
// just "deleted".
void CallEventJournal::OnCallLogRecordsDeleted(const std::vector<long long>& ids) {
    std::string text = "deleted";
    for (const long long id : ids) {
        text += " " + std::to_string(id);
    }
    Note(std::move(text));
}

// Returns a copy taken under the lock, so callers can walk it while the dispatcher thread goes on
// adding entries.
std::vector<std::string> CallEventJournal::Entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
}

std::vector<std::string> CallEventJournal::CallLogEntries() const {
    std::vector<std::string> found;
    for (const std::string& entry : Entries()) {
        // "deleted" is matched without a trailing space because an entry for an empty id list has
        // none. The incoming and outgoing entries are left out, and the order of arrival is kept.
        if (entry.rfind("created ", 0) == 0 || entry.rfind("updated ", 0) == 0 ||
            entry.rfind("deleted", 0) == 0) {
            found.push_back(entry);
        }
    }
    return found;
}

// Polls about every 20 ms and hands the predicate a fresh copy of the entries, so it runs without
// the lock held. It is tested before the clock is read, so entries that are already there succeed
// whatever the limit.
bool CallEventJournal::WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                               std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done(Entries())) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The one place that adds entries. Events arrive on the dispatcher thread while the test reads,
// hence the lock.
void CallEventJournal::Note(std::string entry) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

// ---- DesktopCallFixture

DesktopCallFixture::DesktopCallFixture()
    : m_profile(m_dir.MakeDirectory("Orvo")),
      m_store(zor::base::SettingsIO::CreateFileSettingsIO(m_profile + "/settings.conf")),
      m_dispatcher(zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal)) {}

// Release also runs from TearDown; a second run finds the members already reset and has nothing
// left to undo. The trusted CA file is a static setting that outlives the fixture, so the path
// into this fixture's PKI is taken out if UseTls had made one.
DesktopCallFixture::~DesktopCallFixture() {
    Release();
    if (m_pki != nullptr) {
        SipTLSChannel::SetTrustedCAFile(std::string());
    }
}

void DesktopCallFixture::TearDown() {
    Release();
}

// Tears down users before what they use: the peer, then calls and endpoint, then the audio units,
// the network pool and last the PulseAudio daemon. Each step checks or resets its own member, so
// this also works after a StartEndpoint that stopped halfway.
void DesktopCallFixture::Release() {
    m_peer.reset();
    // The networking singleton can exist without an endpoint, so either one is reason enough to
    // clean up on the dispatcher.
    if (m_endpoint != nullptr || endpoint::NetworkingImpl::getInstancePtr() != nullptr) {
        OnDispatcher([this] {
            if (m_endpoint != nullptr) {
                if (const auto& calls = m_endpoint->GetCalls()) {
                    for (std::size_t i = 0; i < calls->GetCount(); ++i) {
                        if (auto call = calls->GetCall(i)) {
                            call->Terminate();
                        }
                    }
                }
                // The endpoint was given plain pointers to the journal and the handler. Both are
                // detached first, and the endpoint is dropped before m_handler is destroyed.
                m_endpoint->GetEventsSource().RemoveHandler(&m_journal);
                m_endpoint->SetHardwareHandler(nullptr);
            }
            m_endpoint.reset();
            m_handler.reset();
            endpoint::test::ReleaseEndpointNetworking();
        });
    }
    if (m_units != nullptr) {
        // The installed factory holds a raw pointer to m_units, so it must be uninstalled before
        // the controller is destroyed.
        zor::medialib::AudioDeviceFactory::SetInstance(nullptr);
        m_units.reset();
    }
    if (m_poolMade) {
        endpoint::CallNetworkIODispatcherPool::DestroyCallNetworkIOPool();
        m_poolMade = false;
    }
    m_pulse.reset();
}

// Must run before StartEndpoint, which passes m_certificates to the endpoint's constructor, and
// before PeerOptions, which adds the TLS lines only once m_peerPem is set. Both certificates come
// from one test root that each side is told to trust, and they name the loopback and both veth
// addresses so that either host in a URI matches.
void DesktopCallFixture::UseTls() {
    m_pki = std::make_unique<zor::net::test::TestPki>();
    const std::string names = std::string("subjectAltName=IP:127.0.0.1,IP:") +
                              IsolatedVeth::kAddress + ",IP:" + IsolatedVeth::kPeerAddress +
                              ",DNS:localhost\n";
    const std::string ours = m_pki->Issue("us", "/CN=127.0.0.1", names);
    const std::string theirs = m_pki->Issue("baresip", "/CN=127.0.0.1", names);
    // Swaps the four-character extension for the key's: a path ending in "us.pem" becomes one
    // ending in "us.key".
    const auto keyOf = [](const std::string& pem) {
        return pem.substr(0, pem.size() - 4) + ".key";
    };
    m_peerPem = m_dir.Path() + "/baresip-tls.pem";
    // baresip takes a single file for sip_certificate, so certificate and private key are written
    // one after the other.
    zor::test::WriteWholeFile(m_peerPem,
                              zor::net::test::Slurp(theirs) + zor::net::test::Slurp(keyOf(theirs)));
    SipTLSChannel::SetTrustedCAFile(m_pki->RootCert());
    // Stored before the acceptor below is created on the same subkey.
    ASSERT_NO_FATAL_FAILURE(StoreBool(NW_SUBKEY, CertificateAcceptorImpl::kEnableTlsByIpKey, true));
    const auto certificate = std::make_shared<zor::net::Certificate>(
        zor::net::test::Slurp(ours), zor::net::test::Slurp(keyOf(ours)));
    ASSERT_TRUE(certificate->IsInitialized());
    m_certificates = std::make_shared<CertificateManagment>(
        std::make_shared<CertificateAcceptorImpl>(m_store.CreateSubkeySettingsIO(NW_SUBKEY)),
        std::make_shared<CertificateProviderImpl>(certificate));
}

void DesktopCallFixture::StoreNetworking(const char* key, long value) {
    Store(NW_SUBKEY, key, value);
}

void DesktopCallFixture::StoreNetworking(const char* key, const std::string& value) {
    Store(NW_SUBKEY, key, value);
}

// An empty subkey writes to the root of the store. A failed write ends only this helper, so a
// caller that must stop as well wraps the call in ASSERT_NO_FATAL_FAILURE, as UseTls does.
void DesktopCallFixture::Store(const std::string& subkey, const std::string& key, long value) {
    long error = 0;
    auto store = subkey.empty() ? m_store : m_store.CreateSubkeySettingsIO(subkey);
    ASSERT_TRUE(store.WriteLong(key, value, error)) << subkey << "/" << key;
}

void DesktopCallFixture::Store(const std::string& subkey, const std::string& key,
                               const std::string& value) {
    long error = 0;
    auto store = subkey.empty() ? m_store : m_store.CreateSubkeySettingsIO(subkey);
    ASSERT_TRUE(store.WriteString(key, value, error)) << subkey << "/" << key;
}

void DesktopCallFixture::StoreBool(const std::string& subkey, const std::string& key, bool value) {
    long error = 0;
    auto store = subkey.empty() ? m_store : m_store.CreateSubkeySettingsIO(subkey);
    ASSERT_TRUE(store.WriteBoolean(key, value, error)) << subkey << "/" << key;
}

// Builds from the bottom up: the sound daemon, the network pool, the audio units and their
// factory, then the handler and endpoint on the dispatcher. It returns only when SIP is up, so
// calls can be placed right after it. Settings and certificates have to be in place beforehand.
void DesktopCallFixture::StartEndpoint() {
    ASSERT_TRUE(zor::net::test::IsolatedNetwork::InChild())
        << "the test body starts with VELMORA_NET_ISOLATED(.veth = true)";
    ASSERT_NO_FATAL_FAILURE(endpoint::test::StartTonePulse(kOurHz, m_pulse));
    // The media controls choose the microphone once they list the devices:
    // the daemon's default source, else its silent "mic" would replace ours.
    const auto source = zor::test::RunTool("pactl set-default-source tone.monitor 2>&1");
    ASSERT_EQ(source.status, 0) << source.output;
    endpoint::CallNetworkIODispatcherPool::InitializeCallNetworkIOPool(1, 1);
    // Remembers that the pool exists, so Release destroys it exactly when it was initialized.
    m_poolMade = true;
    endpoint::CallNetworkIO::ResetPortStateForTest();
    m_units = std::make_unique<zor::medialib::AudioUnitController>(
        zor::medialib::AudioUnitPlatform::MakePulseAudio());
    m_units->set_voice_processing_sync(false, false);
    zor::medialib::AudioDeviceFactory::SetInstance(
        std::make_shared<zor::medialib::AudioUnitDeviceFactory>(m_units.get()));
    OnDispatcher([&] {
        m_handler = std::make_unique<DesktopSWEPHandler>(
            DesktopSWEPHandler::kName, zor::base::SettingsIO::CreateDummySettingsIO("hw"));
        // The microphone is the monitor of the "tone" sink, so what that sink plays is what we
        // send.
        m_handler->set_media_device(KDDeviceType_AudioCapture,
                                    std::make_shared<ZvMediaDevice>("tone.monitor", "microphone"));
        m_handler->set_media_device(KDDeviceType_AudioRender,
                                    std::make_shared<ZvMediaDevice>(
                                        zor::platform::test::PulseAudioServer::kSink, "speaker"));
        m_endpoint =
            std::make_shared<Endpoint>(std::string(), m_profile, m_store, true, m_certificates,
                                       false, std::make_shared<endpoint::test::KamailioParts>());
        // Registered before the hardware handler is set and SIP comes up, so events from then on
        // are in the journal.
        m_endpoint->GetEventsSource().AddHandler(&m_journal);
        ASSERT_TRUE(m_endpoint->SetHardwareHandler(m_handler.get()));
        // SIP comes up without the first reset's random 2-5 s.
        endpoint::NetworkingImpl::getInstancePtr()->SetResetDraw([] { return 0u; });
    });
    // Networking comes up asynchronously after construction, so both the SIP server and the
    // KDNS_Up state are awaited.
    ASSERT_TRUE(WaitOnDispatcher([this] {
        const auto networking = endpoint::NetworkingImpl::getInstancePtr();
        return m_endpoint->GetSipServer() != nullptr && networking != nullptr &&
               networking->GetState() == KDNS_Up;
    })) << "the endpoint's SIP did not come up";
}

// Needs a started endpoint. Each module names the one before it, so the order is fixed: a null
// sink, a sine of the given frequency played into it, and a source that presents the sink's
// monitor as a microphone.
void DesktopCallFixture::PreferToneMicrophone(int hz) {
    for (const std::string& module :
         {std::string("module-null-sink sink_name=micsine rate=48000 channels=1"),
          "module-sine sink=micsine rate=48000 frequency=" + std::to_string(hz),
          std::string("module-remap-source source_name=tonemic master=micsine.monitor")}) {
        const auto loaded = zor::test::RunTool("pactl load-module " + module + " 2>&1");
        ASSERT_EQ(loaded.status, 0) << module << ": " << loaded.output;
    }
    ASSERT_TRUE(WaitOnDispatcher([&] {
        const auto& controls = m_endpoint->GetDesktopMediaControls();
        endpoint::MediaControls::DeviceList inputs;
        controls->GetAvailableDevices(KDDeviceType_AudioCapture, inputs);
        for (const auto& device : inputs) {
            if (device->IsSameUniqueId("tonemic")) {
                // The new source shows up in the device list only after some time. The result of
                // setting it is the poll's result, so a refusal is tried again until the limit.
                return controls->SetPreferredDevice(KDDeviceType_AudioCapture, device);
            }
        }
        return false;
    })) << "the tone microphone was not listed";
}

zor::sip::test::BaresipOptions DesktopCallFixture::PeerOptions() const {
    zor::sip::test::BaresipOptions options;
    options.directory = m_dir.Path() + "/baresip";
    options.seconds = 150;
    options.mediaAddress = IsolatedVeth::kAddress;
    if (!m_peerPem.empty()) {
        options.extraConfig =
            "sip_certificate\t" + m_peerPem + "\nsip_cafile\t" + m_pki->RootCert() + "\n";
    }
    return options;
}

// Fills an out parameter instead of returning the options because the ASSERT inside needs a void
// function. `modules` is spliced in between config lines, so each of its lines must end with a
// newline.
void DesktopCallFixture::TonePeerOptions(int hz, const std::string& modules,
                                         zor::sip::test::BaresipOptions& options) const {
    options = PeerOptions();
    const std::string peerDir = options.directory;
    std::filesystem::create_directories(peerDir + "/dumps");
    const std::string wav = peerDir + "/tone.wav";
    endpoint::test::WriteToneWav(wav, hz, 48000, 2, 120);
    options.audioSource = "aufile," + wav;
    // A null sink of its own keeps the peer's playback apart from our speaker and tone sinks.
    const auto sink = zor::test::RunTool("pactl load-module module-null-sink sink_name=peer 2>&1");
    ASSERT_EQ(sink.status, 0) << sink.output;
    options.audioPlayer = "alsa,pulse:DEVICE=peer";
    // Appended, not assigned, so the TLS lines from PeerOptions stay.
    options.extraConfig +=
        "module\topus.so\nmodule\taufile.so\nmodule\talsa.so\nmodule\tsndfile.so\n" + modules +
        "snd_path\t" + peerDir + "/dumps\n";
}

void DesktopCallFixture::StartPeer(zor::sip::test::BaresipOptions options) {
    std::filesystem::create_directories(options.directory);
    // Copied out before the options are moved into the peer.
    m_peerDir = options.directory;
    m_peer = std::make_unique<zor::sip::test::BaresipPeer>(std::move(options));
    ASSERT_TRUE(m_peer->Ready()) << m_peer->Log();
}

std::string DesktopCallFixture::PeerLog() const {
    return m_peer ? m_peer->Log() : std::string();
}

// UDP gets the explicit port, "sip:<user>@<address>:5060". Other transports get only the
// parameter, such as ";transport=tls", which leaves the port to SIP's default for that transport.
std::string DesktopCallFixture::OurUri(const std::string& transport) const {
    std::string uri = std::string("sip:") + kUser + "@" + IsolatedVeth::kAddress;
    if (transport.empty() || transport == "udp") {
        return uri + ":5060";
    }
    return uri + ";transport=" + transport;
}

// baresip listens for TLS one port above its plain SIP port, so 5070 there gives 5071 here. The
// peer must have been started.
std::string DesktopCallFixture::PeerTlsUri() const {
    return "sip:" + PeerOptions().user + "@127.0.0.1:" + std::to_string(m_peer->SipPort() + 1) +
           ";transport=tls";
}

// Creates the call and sends the INVITE in one dispatcher task. Exceptions are caught inside that
// task and become test failures with a null result.
std::shared_ptr<EndpointCall> DesktopCallFixture::PlaceCall(const std::string& uri) {
    return OnDispatcher([&]() -> std::shared_ptr<EndpointCall> {
        auto calls = std::dynamic_pointer_cast<endpoint::Calls>(m_endpoint->GetCalls());
        if (calls == nullptr) {
            ADD_FAILURE() << "the endpoint has no call collection";
            return nullptr;
        }
        try {
            auto call = calls->CreateNewCall(uri, boost::none);
            if (call == nullptr) {
                ADD_FAILURE() << "no call to " << uri;
                return nullptr;
            }
            if (!call->InviteNoActiveCall()) {
                // The call is still returned after this failure, so a non-null result alone does
                // not mean that the INVITE went out.
                ADD_FAILURE() << "the INVITE to " << uri << " was not sent";
            }
            return call;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "no call to " << uri << ": " << e.what();
            return nullptr;
        }
    });
}

// Counts the calls before dialing, then waits for the count to grow and for the newest call to
// ring. With one call already present, it waits for a count of two and takes index 1, so the older
// call is not mistaken for the new one.
std::shared_ptr<EndpointCall> DesktopCallFixture::ReceiveCall(const std::string& uri) {
    const std::size_t before = OnDispatcher(
        [&] { return m_endpoint->GetCalls() ? m_endpoint->GetCalls()->GetCount() : 0; });
    if (!m_peer->Dial(uri.empty() ? OurUri() : uri).ok) {
        ADD_FAILURE() << "baresip did not dial\n" << m_peer->Log();
        return nullptr;
    }
    std::shared_ptr<EndpointCall> call;
    const bool ringing = WaitOnDispatcher([&] {
        const auto& calls = m_endpoint->GetCalls();
        if (calls == nullptr || calls->GetCount() <= before) {
            return false;
        }
        call = calls->GetCall(calls->GetCount() - 1);
        return call != nullptr && call->GetState() == zor::sip::RECV_RINGING;
    });
    if (!ringing) {
        ADD_FAILURE() << "no ringing call here\n" << m_peer->Log();
        return nullptr;
    }
    return call;
}

bool DesktopCallFixture::Answer(const std::shared_ptr<EndpointCall>& call) {
    return OnDispatcher([&] { return call->AnswerNoActiveCall(); });
}

bool DesktopCallFixture::HangUp(const std::shared_ptr<EndpointCall>& call) {
    return OnDispatcher([&] { return call->Hangup(); });
}

zor::sip::KDCallState DesktopCallFixture::State(const std::shared_ptr<EndpointCall>& call) {
    return OnDispatcher([&] { return call->GetState(); });
}

// Polls the current state, so a state that is passed through between two polls can be missed; wait
// for states that last.
bool DesktopCallFixture::WaitState(const std::shared_ptr<EndpointCall>& call,
                                   zor::sip::KDCallState state, std::chrono::milliseconds limit) {
    return WaitOnDispatcher([&] { return call->GetState() == state; }, limit);
}

bool DesktopCallFixture::WaitOnDispatcher(const std::function<bool()>& done,
                                          std::chrono::milliseconds limit) {
    return endpoint::test::WaitOnDispatcher(*m_dispatcher, done, limit);
}

bool DesktopCallFixture::EstablishedBoth(const std::shared_ptr<EndpointCall>& call) {
    // An event with an empty type means that the wait ended without it. Both sides must agree: the
    // peer's event comes first, then our own state.
    if (m_peer->WaitEvent("CALL_ESTABLISHED", 30s).type.empty() ||
        !WaitState(call, zor::sip::ESTABLISHED)) {
        ADD_FAILURE() << "the call was not established (state " << State(call) << ")\n"
                      << m_peer->Log();
        return false;
    }
    return true;
}

// The peer must report the incoming call before it is told to accept, since until then it has
// nothing to answer.
std::shared_ptr<EndpointCall> DesktopCallFixture::EstablishOutgoing() {
    auto call = PlaceCall(m_peer->Uri());
    if (call == nullptr) {
        return nullptr;
    }
    if (m_peer->WaitEvent("CALL_INCOMING", 30s).type.empty()) {
        ADD_FAILURE() << "baresip got no call\n" << m_peer->Log();
        return nullptr;
    }
    if (!m_peer->Accept().ok) {
        ADD_FAILURE() << "baresip did not answer\n" << m_peer->Log();
        return nullptr;
    }
    return EstablishedBoth(call) ? call : nullptr;
}

std::shared_ptr<EndpointCall> DesktopCallFixture::EstablishIncoming() {
    auto call = ReceiveCall();
    if (call == nullptr) {
        return nullptr;
    }
    if (!Answer(call)) {
        ADD_FAILURE() << "we did not answer";
        return nullptr;
    }
    return EstablishedBoth(call) ? call : nullptr;
}

// We hang up, and the helper returns once the peer has reported the close and our call is
// FINISHED, so a following call starts with both sides done.
void DesktopCallFixture::HangUpBoth(const std::shared_ptr<EndpointCall>& call) {
    ASSERT_TRUE(HangUp(call));
    ASSERT_FALSE(m_peer->WaitEvent("CALL_CLOSED", 30s).type.empty()) << m_peer->Log();
    ASSERT_TRUE(WaitState(call, zor::sip::FINISHED)) << State(call);
}

}  // namespace mediaengine::test
