// Calls through the facade alone against baresip through kamailio (registrar
// and record-routing proxy with digest), inside the test's network namespace
// with the veth pair. The engine registers alice, baresip bob. Our
// microphone is a 1 kHz sine on the private PulseAudio daemon, baresip plays
// 440 Hz from a file and dumps what it decodes. Each side hears the other;
// each side holds and resumes; our DTMF reaches baresip; baresip's transfer
// is offered and accepted; a refused call is a 486 at baresip. Afterwards the
// call log's rows follow the records' changes, and every call's events came
// in order on the main queue.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BaresipPeer.h"
#include "BaresipTonePeer.h"
#include "EndpointCallToneFixture.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "KamailioCallConfig.h"
#include "KamailioPeer.h"
#include "PulseAudioServer.h"
#include "PulseRecording.h"
#include "RealPeerCallSupport.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"

namespace {

using namespace std::chrono_literals;
using endpoint::test::Analyse;
using endpoint::test::ExpectTone;
using endpoint::test::kAlicePassword;
using endpoint::test::kBobPassword;
using endpoint::test::kProxyAddress;
using endpoint::test::Recording;
using facade::test::Describe;
using zor::platform::test::Pactl;

constexpr int kOurHz = 1000;
constexpr int kPeerHz = 440;
// RMS of 16-bit samples: about -36 dBFS; both sources play at -6 dBFS.
constexpr double kLevelFloor = 500;
constexpr auto kWait = 20s;

// The engine's events, each noted with its call's Call-ID and checked to
// arrive on the main thread.
struct Journal : ZVMEEndpointEvents, ZVMECallsEvents, ZVMECallEvents {
    struct Entry {
        std::string callID;
        std::string what;  // "created", "removed", "state"
        std::int32_t state = -1;
        std::int32_t mode = -1;
    };
    struct Offer {
        std::string callID, url, name;
    };

    void OnIncomingCall(const std::shared_ptr<ZVMECall>& call,
                        const std::shared_ptr<ZVMEConference>& conference) override {
        CheckThread();
        incoming.push_back(call);
        EXPECT_EQ(conference, nullptr);
    }
    void OnCallCreated(const std::shared_ptr<ZVMECall>& call) override {
        CheckThread();
        entries.push_back({call->callID(), "created"});
    }
    void OnCallRemoved(const std::shared_ptr<ZVMECall>& call) override {
        CheckThread();
        entries.push_back({call->callID(), "removed"});
    }
    void OnCallState(const std::shared_ptr<ZVMECall>& call, std::int32_t state, std::int32_t mode,
                     std::int32_t, std::int32_t, std::int64_t) override {
        CheckThread();
        entries.push_back({call->callID(), "state", state, mode});
    }
    void OnTransferOffered(const std::shared_ptr<ZVMECall>& call, const std::string& url,
                           const std::string& name) override {
        CheckThread();
        offers.push_back({call->callID(), url, name});
    }
    void CheckThread() const { EXPECT_EQ(std::this_thread::get_id(), mainThread); }

    // A state event of the call from entry `from` on with `state` (and
    // `mode` unless negative).
    bool SawState(const std::string& callID, std::int32_t state, std::int32_t mode = -1,
                  std::size_t from = 0) const {
        for (std::size_t i = from; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (e.callID == callID && e.what == "state" && e.state == state &&
                (mode < 0 || e.mode == mode)) {
                return true;
            }
        }
        return false;
    }
    bool Removed(const std::string& callID) const {
        for (const Entry& e : entries) {
            if (e.callID == callID && e.what == "removed") {
                return true;
            }
        }
        return false;
    }
    // The call's entries as "created", "10/2" (state/mode) and "removed".
    std::vector<std::string> Of(const std::string& callID) const {
        std::vector<std::string> of;
        for (const Entry& e : entries) {
            if (e.callID == callID) {
                of.push_back(e.what == "state"
                                 ? std::to_string(e.state) + "/" + std::to_string(e.mode)
                                 : e.what);
            }
        }
        return of;
    }

    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<Entry> entries;
    std::vector<std::shared_ptr<ZVMECall>> incoming;
    std::vector<Offer> offers;
};

// What the sqlite3 command prints for `query` on `database`.
std::string Sqlite(const std::string& database, const std::string& query) {
    const auto result =
        zor::test::RunTool("sqlite3 -batch -noheader " + zor::test::ShellQuote(database) + " " +
                               zor::test::ShellQuote(query) + " 2>&1",
                           20);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// Polls `query` every 50 ms until it prints `expected` (at most `limit`);
// the last output.
std::string SqliteUntil(const std::string& database, const std::string& query,
                        const std::string& expected, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string output = Sqlite(database, query);
    while (output != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        output = Sqlite(database, query);
    }
    return output;
}

class CallsFacadeBaresipRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveKamailio() || !zor::sip::test::HaveBaresip() ||
            !zor::sip::test::HaveProgram("sqlite3")) {
            GTEST_SKIP() << "kamailio, baresip or sqlite3 is not installed";
        }
    }
    void TearDown() override {
        for (const auto& call : followed) {
            call->removeEventHandler(journal);
        }
        followed.clear();
        journal->incoming.clear();
        if (calls) {
            calls->removeEventHandler(journal);
        }
        if (endpoint) {
            endpoint->removeEventHandler(journal);
        }
        registration.reset();
        calls.reset();
        endpoint.reset();
        root.reset();
        queue->RunPending();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(40s));
        peer.reset();
        kamailio.reset();
    }

    // The daemon with the tone microphone, kamailio, the engine registered
    // as alice through it, baresip registered as bob.
    void StartAll() {
        pulse = std::make_unique<zor::platform::test::PulseAudioServer>();
        ASSERT_FALSE(pulse->Server().empty()) << pulse->Log();
        for (const std::string& module :
             {std::string("module-null-sink sink_name=micsine rate=48000 channels=1"),
              "module-sine sink=micsine rate=48000 frequency=" + std::to_string(kOurHz),
              std::string("module-remap-source source_name=tonemic master=micsine.monitor")}) {
            ASSERT_TRUE(Pactl("load-module " + module)) << module;
        }
        ASSERT_TRUE(Pactl("set-default-sink spk"));
        sound = std::make_unique<facade::test::PulseSoundDevices>();

        // kamailio, once its control socket answers (its listeners are up).
        const std::string control = dir.Path("kamailio_ctl");
        port = zor::sip::test::FreeSipPort(1);
        ASSERT_NE(port, 0);
        kamailio.emplace(
            dir.Write("kamailio.cfg", endpoint::test::KamailioCallConfig(port, control)),
            dir.Path(), 180);
        ASSERT_TRUE(kamailio->Started());
        const auto end = std::chrono::steady_clock::now() + kWait;
        while (zor::sip::test::KamailioControl(control, "core.uptime").find("uptime") ==
               std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << kamailio->Log();
            std::this_thread::sleep_for(50ms);
        }

        root = newZVMEMediaEngine(queue);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(Describe(root->initialize("CallsBaresip")), "ok");
        endpoint = root->endpoint();
        ASSERT_NE(endpoint, nullptr);
        endpoint->addEventHandler(journal);
        calls = endpoint->calls();
        ASSERT_NE(calls, nullptr);
        calls->addEventHandler(journal);

        // The application picks the tone microphone.
        std::shared_ptr<ZVMEMediaControls> controls = endpoint->mediaControls();
        ASSERT_NE(controls, nullptr);
        std::shared_ptr<ZVMEDevice> microphone;
        ASSERT_TRUE(queue->RunUntil(
            [&] {
                if (const auto inputs = controls->availableAudioInputDevices()) {
                    for (const auto& device : *inputs) {
                        if (device->uniqueId() == "tonemic") {
                            microphone = device;
                        }
                    }
                }
                return microphone != nullptr;
            },
            kWait))
            << "the tone microphone was not listed";
        ASSERT_EQ(Describe(controls->setPreferredDevice(2, microphone)), "ok");

        // The registrar as the proxy; UDP named, as TCP would go first.
        std::shared_ptr<ZVMENetworking> networking = endpoint->networking();
        ASSERT_NE(networking, nullptr);
        ASSERT_EQ(Describe(networking->setSIPProxy(2, std::string(), std::nullopt, std::nullopt,
                                                   std::nullopt, false, std::nullopt)),
                  "ok");
        registration = endpoint->SIPRegistration();
        ASSERT_NE(registration, nullptr);
        ASSERT_EQ(
            Describe(registration->setSIPRegistration(
                std::string("sip:alice@") + kProxyAddress,
                std::string("sip:") + kProxyAddress + ":" + std::to_string(port) + ";transport=udp",
                "alice", kAlicePassword, 3600, 30, 60, false, true, std::nullopt, std::nullopt)),
            "ok");
        ASSERT_EQ(Describe(registration->enable()), "ok");
        ASSERT_TRUE(queue->RunUntil([&] { return registration->state() == 3; }, 40s))
            << "registration state " << registration->state() << " reason "
            << registration->reasonCode() << kamailio->Log();
        ASSERT_TRUE(queue->RunUntil([&] { return calls->isNewCallAllowed(); }, kWait))
            << "new calls not allowed, reason " << calls->reasonCode();

        peerDir = dir.Path("baresip");
        zor::sip::test::BaresipOptions options;
        ASSERT_NO_FATAL_FAILURE(endpoint::test::TonePeerOptions(
            {.dir = peerDir, .hz = kPeerHz, .rate = 48000, .channels = 2}, &options));
        options.user = "direct";
        options.seconds = 180;
        peer = std::make_unique<zor::sip::test::BaresipPeer>(options);
        ASSERT_TRUE(peer->Ready()) << peer->Log();
        ASSERT_NO_FATAL_FAILURE(endpoint::test::AddBaresipAccount(
            *peer, Aor("bob"), kBobPassword, "opus/48000/2", [this] { return kamailio->Log(); }));
    }

    std::string Aor(const std::string& user) const {
        return "sip:" + user + "@" + kProxyAddress + ":" + std::to_string(port);
    }
    std::string Logs() const { return (peer ? peer->Log() : "") + kamailio->Log(); }

    // Keeps `call` and has the journal follow its events.
    void Follow(const std::shared_ptr<ZVMECall>& call) {
        call->addEventHandler(journal);
        followed.push_back(call);
    }
    // Until `call` is in `state` (its own getter), running the main queue.
    bool WaitState(const std::shared_ptr<ZVMECall>& call, std::int32_t state) {
        return queue->RunUntil([&] { return call->state() == state; }, kWait);
    }
    // baresip calls alice; the call once it rings here.
    std::shared_ptr<ZVMECall> Incoming() {
        const std::size_t before = journal->incoming.size();
        EXPECT_TRUE(peer->Dial(Aor("alice")).ok) << peer->Log();
        if (!queue->RunUntil([&] { return journal->incoming.size() > before; }, kWait)) {
            ADD_FAILURE() << "no incoming call" << Logs();
            return nullptr;
        }
        std::shared_ptr<ZVMECall> call = journal->incoming.back();
        Follow(call);
        EXPECT_TRUE(WaitState(call, 7)) << "state " << call->state();
        return call;
    }

    // What our speaker played over `seconds`, and what baresip decoded in its
    // newest dump so far; each checked for the other's tone.
    void ExpectTonesCross(const char* what) {
        SCOPED_TRACE(what);
        const Recording ours{48000, zor::platform::test::RecordMonitor(dir, 3.5)};
        const endpoint::test::Tone heard =
            ExpectTone(ours, kPeerHz, kLevelFloor, "we, from baresip");
        const std::vector<std::string> dumps = endpoint::test::PeerDumpFiles(peerDir + "/dumps");
        ASSERT_FALSE(dumps.empty()) << peer->Log();
        const endpoint::test::Tone far = ExpectTone(endpoint::test::ReadWav(dumps.back()), kOurHz,
                                                    kLevelFloor, "baresip, from us");
        std::printf("%s: we heard %.0f Hz rms %.0f; baresip heard %.0f Hz rms %.0f\n", what,
                    heard.hz, heard.rms, far.hz, far.rms);
    }

    // `who` holds the call and resumes it: our modes 3 or 4, then 2 again.
    void HoldAndResume(const std::shared_ptr<ZVMECall>& call, bool weHold) {
        SCOPED_TRACE(weHold ? "we hold" : "baresip holds");
        const std::string id = call->callID();
        std::size_t from = journal->entries.size();
        const std::int32_t heldMode = weHold ? 3 : 4;
        if (weHold) {
            EXPECT_EQ(Describe(call->hold()), "ok");
        } else {
            ASSERT_TRUE(peer->Hold().ok) << peer->Log();
        }
        ASSERT_TRUE(
            queue->RunUntil([&] { return journal->SawState(id, 10, heldMode, from); }, kWait))
            << testing::PrintToString(journal->Of(id)) << Logs();
        EXPECT_EQ(call->mode(), heldMode);
        from = journal->entries.size();
        if (weHold) {
            EXPECT_EQ(Describe(call->resume()), "ok");
        } else {
            ASSERT_TRUE(peer->Resume().ok) << peer->Log();
        }
        ASSERT_TRUE(queue->RunUntil([&] { return journal->SawState(id, 10, 2, from); }, kWait))
            << testing::PrintToString(journal->Of(id)) << Logs();
        EXPECT_EQ(call->mode(), 2);
    }

    zor::test::TempDir dir;
    std::unique_ptr<zor::platform::test::PulseAudioServer> pulse;
    std::unique_ptr<facade::test::PulseSoundDevices> sound;
    std::optional<zor::sip::test::KamailioProcess> kamailio;
    std::uint16_t port = 0;
    std::unique_ptr<zor::sip::test::BaresipPeer> peer;
    std::string peerDir;
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<ZVMEMediaEngine> root;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMECalls> calls;
    std::shared_ptr<ZVMESIPRegistration> registration;
    std::vector<std::shared_ptr<ZVMECall>> followed;
};

TEST_F(CallsFacadeBaresipRealPeer, CallsCarryTonesHoldDtmfTransferAndRefusal) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    ASSERT_NO_FATAL_FAILURE(StartAll());

    // 1. We call bob: tones cross, each side holds and resumes, our DTMF
    // reaches baresip; we hang up.
    ZVMEErrorPtr error;
    std::shared_ptr<ZVMECall> outgoing = calls->createNewCall(Aor("bob"), "Bob", &error);
    ASSERT_NE(outgoing, nullptr) << Describe(error);
    Follow(outgoing);
    const std::string outgoingID = outgoing->callID();
    EXPECT_EQ(Describe(outgoing->invite()), "ok");
    const zor::sip::test::BaresipEvent ringing = peer->WaitEvent("CALL_INCOMING", kWait);
    ASSERT_FALSE(ringing.type.empty()) << Logs();
    EXPECT_EQ(ringing.peerUri.rfind(std::string("sip:alice@") + kProxyAddress, 0), 0u)
        << ringing.peerUri;
    ASSERT_TRUE(peer->Accept().ok) << peer->Log();
    ASSERT_FALSE(peer->WaitEvent("CALL_ESTABLISHED", kWait).type.empty()) << Logs();
    ASSERT_TRUE(WaitState(outgoing, 10)) << "state " << outgoing->state();
    ASSERT_NO_FATAL_FAILURE(ExpectTonesCross("our call"));
    ASSERT_NO_FATAL_FAILURE(HoldAndResume(outgoing, true));
    ASSERT_NO_FATAL_FAILURE(HoldAndResume(outgoing, false));
    for (const std::int32_t tone : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}) {
        SCOPED_TRACE(tone);
        EXPECT_EQ(Describe(outgoing->sendDTMFTone(tone)), "ok");
        const zor::sip::test::BaresipEvent key = peer->WaitEvent("CALL_DTMF_START", 5s);
        EXPECT_EQ(key.param, tone == 11 ? "#" : std::to_string(tone))
            << testing::PrintToString(peer->EventTypes());
        queue->RunPending();
    }
    EXPECT_EQ(Describe(outgoing->hangup()), "ok");
    ASSERT_FALSE(peer->WaitEvent("CALL_CLOSED", kWait).type.empty()) << Logs();
    ASSERT_TRUE(WaitState(outgoing, 17));

    // 2. bob calls us, we answer; bob transfers us to himself: offered,
    // accepted, and the new call carries the tones.
    std::shared_ptr<ZVMECall> incoming = Incoming();
    ASSERT_NE(incoming, nullptr);
    const std::string incomingID = incoming->callID();
    EXPECT_EQ(Describe(incoming->answer()), "ok");
    ASSERT_FALSE(peer->WaitEvent("CALL_ESTABLISHED", kWait).type.empty()) << Logs();
    ASSERT_TRUE(WaitState(incoming, 10)) << "state " << incoming->state();
    ASSERT_TRUE(peer->Transfer(Aor("bob")).ok) << peer->Log();
    ASSERT_TRUE(queue->RunUntil([&] { return !journal->offers.empty(); }, kWait)) << Logs();
    EXPECT_EQ(journal->offers.front().callID, incomingID);
    EXPECT_EQ(journal->offers.front().url, Aor("bob"));
    EXPECT_EQ(incoming->transferTargetURL(), Aor("bob"));
    EXPECT_EQ(journal->offers.front().name, incoming->transferTargetDisplayName());
    std::shared_ptr<ZVMECall> transferred;
    EXPECT_EQ(Describe(incoming->acceptTransfer(&transferred)), "ok");
    ASSERT_NE(transferred, nullptr);
    Follow(transferred);
    const std::string transferredID = transferred->callID();
    EXPECT_NE(transferredID, incomingID);
    const zor::sip::test::BaresipEvent again = peer->WaitEvent("CALL_INCOMING", kWait);
    ASSERT_FALSE(again.type.empty()) << Logs();
    EXPECT_EQ(again.peerUri, ringing.peerUri);
    ASSERT_TRUE(peer->Accept().ok) << peer->Log();
    ASSERT_FALSE(peer->WaitEvent("CALL_ESTABLISHED", kWait).type.empty()) << Logs();
    ASSERT_TRUE(WaitState(transferred, 10)) << "state " << transferred->state() << Logs();
    ASSERT_TRUE(WaitState(incoming, 17)) << "state " << incoming->state() << Logs();
    ASSERT_FALSE(peer->WaitEvent("CALL_CLOSED", kWait).type.empty()) << Logs();
    ASSERT_NO_FATAL_FAILURE(ExpectTonesCross("the transferred call"));
    EXPECT_EQ(Describe(transferred->hangup()), "ok");
    ASSERT_FALSE(peer->WaitEvent("CALL_CLOSED", kWait).type.empty()) << Logs();
    ASSERT_TRUE(WaitState(transferred, 17));

    // 3. bob calls us, we refuse: 486 at baresip.
    std::shared_ptr<ZVMECall> refused = Incoming();
    ASSERT_NE(refused, nullptr);
    const std::string refusedID = refused->callID();
    EXPECT_EQ(Describe(refused->refuse(486)), "ok");
    const zor::sip::test::BaresipEvent closed = peer->WaitEvent("CALL_CLOSED", kWait);
    ASSERT_FALSE(closed.type.empty()) << Logs();
    EXPECT_NE(closed.param.find("486"), std::string::npos) << closed.param;
    ASSERT_TRUE(WaitState(refused, 17));

    // 4. The call log: our call's meta data and the refused call's removal
    // reach CallLog.db once its queue has written them.
    const std::string database =
        (std::filesystem::path(root->applicationProfile()).parent_path() / "CallLog.db").string();
    const std::string row = "FROM CallInfo WHERE callID = '";
    outgoing->callInfo()->setMetaData("velmora meta");
    EXPECT_EQ(
        SqliteUntil(database, "SELECT metaData " + row + outgoingID + "';", "velmora meta\n", 10s),
        "velmora meta\n");
    EXPECT_EQ(Sqlite(database, "SELECT count(*) " + row + refusedID + "';"), "1\n");
    EXPECT_EQ(Describe(refused->callInfo()->deleteFromCallLog()), "ok");
    EXPECT_EQ(SqliteUntil(database, "SELECT count(*) " + row + refusedID + "';", "0\n", 10s),
              "0\n");
    EXPECT_EQ(Sqlite(database, "SELECT count(*) " + row + outgoingID + "';"), "1\n");

    // 5. Every call leaves the collection; each call's events came in order:
    // created, its states up to FINISHED, removed.
    EXPECT_EQ(Describe(calls->removeTerminatedCalls()), "ok");
    const std::vector<std::string> ids = {outgoingID, incomingID, transferredID, refusedID};
    ASSERT_TRUE(queue->RunUntil(
        [&] {
            for (const std::string& id : ids) {
                if (!journal->Removed(id)) {
                    return false;
                }
            }
            return true;
        },
        kWait));
    EXPECT_EQ(calls->count(), 0u);
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        const std::vector<std::string> of = journal->Of(id);
        ASSERT_GE(of.size(), 3u);
        EXPECT_EQ(of.front(), "created") << testing::PrintToString(of);
        EXPECT_EQ(of.back(), "removed") << testing::PrintToString(of);
        EXPECT_EQ(of[of.size() - 2].rfind("17/", 0), 0u) << testing::PrintToString(of);
        for (std::size_t i = 1; i + 1 < of.size(); ++i) {
            EXPECT_NE(of[i], "created") << testing::PrintToString(of);
            EXPECT_NE(of[i], "removed") << testing::PrintToString(of);
        }
    }
    EXPECT_TRUE(journal->SawState(outgoingID, 10, 2));
    EXPECT_TRUE(journal->SawState(transferredID, 10, 2));
    for (const std::string& id : ids) {
        std::printf("%s: %s\n", id.c_str(), testing::PrintToString(journal->Of(id)).c_str());
    }
}

}  // namespace
