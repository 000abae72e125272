/*
 * Sets up a complete call environment around the engine and offers the steps that call tests are
 * built from. StartAll brings up sound, proxy, engine and peer in that order, since each stage
 * uses what the earlier ones left behind. Engine events reach a journal while the main queue runs,
 * so waiting means running that queue until a getter or the journal shows the expected value.
 * Helpers take a journal position before an action and look only at later entries. TearDown lets
 * go of the engine before it stops the peer and the proxy.
 */
#pragma once

// A call through the facade alone, inside the test's network namespace, to
// baresip registered on kamailio with digest, with tones both ways.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BaresipPeer.h"
#include "BaresipTonePeer.h"
#include "EndpointCallToneFixture.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "KamailioCallConfig.h"
#include "KamailioPeer.h"
#include "PulseAudioServer.h"
#include "PulseRecording.h"
#include "RealPeerCallSupport.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"

#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/AudioUnitPlatform.h"

namespace facade::test {

using namespace std::chrono_literals;
using endpoint::test::Analyse;
using endpoint::test::ExpectTone;
using endpoint::test::kAlicePassword;
using endpoint::test::kBobPassword;
using endpoint::test::kProxyAddress;
using endpoint::test::Recording;
using zor::platform::test::Pactl;

// The two tones differ so that a recording shows whose sound it holds: hearing our own 1000 Hz
// back would not pass for the peer's 440 Hz.
constexpr int kOurHz = 1000;
constexpr int kPeerHz = 440;
// RMS of 16-bit samples: about -36 dBFS; both sources play at -6 dBFS.
constexpr double kLevelFloor = 500;
// Limit for a single wait, not for a whole test.
constexpr auto kWait = 20s;

// The engine's events, each noted with its call's Call-ID and checked to
// arrive on the main thread.
struct Journal : ZVMEEndpointEvents, ZVMECallsEvents, ZVMECallEvents {
    // One event. State and mode keep their -1 for "created" and "removed", which carry neither.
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
        // A call that arrives as part of a conference fails the test.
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
        // The last three arguments of the event are not recorded, so tests can't check them
        // through the journal.
        entries.push_back({call->callID(), "state", state, mode});
    }
    void OnTransferOffered(const std::shared_ptr<ZVMECall>& call, const std::string& url,
                           const std::string& name) override {
        CheckThread();
        offers.push_back({call->callID(), url, name});
    }
    // A mismatch is a non-fatal failure, so the event is still recorded after it.
    void CheckThread() const { EXPECT_EQ(std::this_thread::get_id(), mainThread); }

    // A state event of the call from entry `from` on with `state` (and
    // `mode` unless negative).
    bool SawState(const std::string& callID, std::int32_t state, std::int32_t mode = -1,
                  std::size_t from = 0) const {
        // Pass the number of entries noted before an action as `from`: with 6 entries then, the
        // search starts at index 6 and older events can't match. A `from` at or past the end finds
        // nothing.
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
        // A call that was created, went to state 10 in mode 2 and was removed gives "created",
        // "10/2", "removed". An unknown Call-ID gives an empty list.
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

    // Taken when the journal is constructed, so it has to be made on the thread that later runs
    // the main queue.
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<Entry> entries;
    std::vector<std::shared_ptr<ZVMECall>> incoming;
    std::vector<Offer> offers;
};

// Calls through the facade alone against baresip through kamailio
// (registrar and record-routing proxy with digest), inside the test's network
// namespace with the veth pair. The engine registers alice, baresip bob. Our
// microphone is a 1 kHz sine on the private PulseAudio daemon, baresip plays
// 440 Hz from a file and dumps what it decodes.
class BaresipCallFixture : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but gtest still calls TearDown, which
    // therefore has to cope with nothing having been started.
    void SetUp() override {
        if (!zor::sip::test::HaveKamailio() || !zor::sip::test::HaveBaresip()) {
            GTEST_SKIP() << "kamailio or baresip is not installed";
        }
    }
    // Also runs after StartAll stopped halfway, hence the null checks. The journal is detached
    // from every object it was added to, then the references are dropped from the calls up to the
    // root.
    void TearDown() override {
        for (const auto& call : followed) {
            call->removeEventHandler(journal);
        }
        followed.clear();
        // The journal holds its own references to incoming calls, which would keep them alive past
        // the reset of the root.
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
        // Work still waiting in the main queue gets its turn before the check that the engine's
        // threads have ended.
        queue->RunPending();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(40s));
        // Baresip and kamailio are stopped only now, so both are still there while the engine
        // winds down.
        peer.reset();
        kamailio.reset();
    }

    // The daemon with the tone microphone, kamailio, the engine registered
    // as alice through it, baresip registered as bob.
    void StartAll(const std::string& profile) {
        // The assertions in this method return from it alone. A test has to check for a fatal
        // failure after the call, or it goes on with a half-built setup.
        pulse = std::make_unique<zor::platform::test::PulseAudioServer>();
        ASSERT_FALSE(pulse->Server().empty()) << pulse->Log();
        // The order matters: the sine plays into the null sink micsine, and tonemic is made from
        // that sink's monitor, so micsine has to exist before both.
        for (const std::string& module :
             {std::string("module-null-sink sink_name=micsine rate=48000 channels=1"),
              "module-sine sink=micsine rate=48000 frequency=" + std::to_string(kOurHz),
              std::string("module-remap-source source_name=tonemic master=micsine.monitor")}) {
            ASSERT_TRUE(Pactl("load-module " + module)) << module;
        }
        // The sink spk is not loaded here, so the daemon must already have it. Being separate from
        // micsine, it keeps the microphone tone out of what is played there.
        ASSERT_TRUE(Pactl("set-default-sink spk"));
        sound = std::make_unique<facade::test::PulseSoundDevices>();

        // kamailio, once its control socket answers (its listeners are up).
        const std::string control = dir.Path("kamailio_ctl");
        port = zor::sip::test::FreeSipPort(1);
        // Zero means no port was found. The proxy's configuration, the registrar address and Aor
        // all use this one value.
        ASSERT_NE(port, 0);
        kamailio.emplace(
            dir.Write("kamailio.cfg", endpoint::test::KamailioCallConfig(port, control)),
            dir.Path(), 180);
        ASSERT_TRUE(kamailio->Started());
        const auto end = std::chrono::steady_clock::now() + kWait;
        // Asked every 50 ms until the answer contains "uptime"; after 20 s the test fails with
        // kamailio's log.
        while (zor::sip::test::KamailioControl(control, "core.uptime").find("uptime") ==
               std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << kamailio->Log();
            std::this_thread::sleep_for(50ms);
        }

        root = newZVMEMediaEngine(queue);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(Describe(root->initialize(profile)), "ok");
        endpoint = root->endpoint();
        ASSERT_NE(endpoint, nullptr);
        // The journal is attached before registration starts, so events from that phase on are
        // noted.
        endpoint->addEventHandler(journal);
        calls = endpoint->calls();
        ASSERT_NE(calls, nullptr);
        calls->addEventHandler(journal);

        // The application picks the tone microphone.
        std::shared_ptr<ZVMEMediaControls> controls = endpoint->mediaControls();
        ASSERT_NE(controls, nullptr);
        std::shared_ptr<ZVMEDevice> microphone;
        // The device list may be missing or incomplete at first, so it is read again while the
        // main queue runs, until a device with the id "tonemic" turns up.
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
        // Only state 3 ends the wait. A refused registration therefore shows as a timeout after 40
        // s, with state, reason and proxy log in the message.
        ASSERT_TRUE(queue->RunUntil([&] { return registration->state() == 3; }, 40s))
            << "registration state " << registration->state() << " reason "
            << registration->reasonCode() << kamailio->Log();
        // Waited for separately from the registration, so a test may place a call as soon as
        // StartAll returns.
        ASSERT_TRUE(queue->RunUntil([&] { return calls->isNewCallAllowed(); }, kWait))
            << "new calls not allowed, reason " << calls->reasonCode();

        peerDir = dir.Path("baresip");
        zor::sip::test::BaresipOptions options;
        ASSERT_NO_FATAL_FAILURE(endpoint::test::TonePeerOptions(
            {.dir = peerDir, .hz = kPeerHz, .rate = 48000, .channels = 2}, &options));
        // These are set on top of what the helper filled in from the tone's parameters.
        options.user = "direct";
        options.seconds = 180;
        peer = std::make_unique<zor::sip::test::BaresipPeer>(options);
        ASSERT_TRUE(peer->Ready()) << peer->Log();
        // Baresip's account comes last because it registers with the running kamailio. The log is
        // passed as a function, so it is read when needed and not now.
        ASSERT_NO_FATAL_FAILURE(endpoint::test::AddBaresipAccount(
            *peer, Aor("bob"), kBobPassword, "opus/48000/2", [this] { return kamailio->Log(); }));
    }

    // With port 5070, "bob" gives sip:bob@ followed by the proxy address and :5070. Before
    // StartAll has chosen a port the result ends in :0.
    std::string Aor(const std::string& user) const {
        return "sip:" + user + "@" + kProxyAddress + ":" + std::to_string(port);
    }
    // Baresip may be absent, but kamailio has to have been started, as it is used without a check.
    std::string Logs() const { return (peer ? peer->Log() : "") + kamailio->Log(); }

    // Keeps `call` and has the journal follow its events.
    void Follow(const std::shared_ptr<ZVMECall>& call) {
        call->addEventHandler(journal);
        // TearDown goes through this list to take the journal off each call.
        followed.push_back(call);
    }
    // Until `call` is in `state` (its own getter), running the main queue.
    bool WaitState(const std::shared_ptr<ZVMECall>& call, std::int32_t state) {
        // Looks at the present state only, so a state that is entered and left between two looks
        // can be missed; SawState finds it in the journal.
        return queue->RunUntil([&] { return call->state() == state; }, kWait);
    }
    // baresip calls alice; the call once it rings here.
    std::shared_ptr<ZVMECall> Incoming() {
        // Counted before dialling, so a call left from an earlier step is not taken for the new
        // one: with 1 call noted, the wait ends at 2.
        const std::size_t before = journal->incoming.size();
        EXPECT_TRUE(peer->Dial(Aor("alice")).ok) << peer->Log();
        if (!queue->RunUntil([&] { return journal->incoming.size() > before; }, kWait)) {
            ADD_FAILURE() << "no incoming call" << Logs();
            // The caller has to check for null; the failure recorded above does not end the test.
            return nullptr;
        }
        std::shared_ptr<ZVMECall> call = journal->incoming.back();
        Follow(call);
        // The journal gets this call's state events only from Follow on. The wait uses the getter,
        // so it also succeeds if state 7 was reached before that.
        EXPECT_TRUE(WaitState(call, 7)) << "state " << call->state();
        return call;
    }

    // What our speaker played over `seconds`, and what baresip decoded in its
    // newest dump so far; each checked for the other's tone.
    void ExpectTonesCross(const char* what) {
        SCOPED_TRACE(what);
        // The recording is made first, which gives baresip's dump that much time to grow before it
        // is read.
        const Recording ours{48000, zor::platform::test::RecordMonitor(dir, 3.5)};
        const endpoint::test::Tone heard =
            ExpectTone(ours, kPeerHz, kLevelFloor, "we, from baresip");
        const std::vector<std::string> dumps = endpoint::test::PeerDumpFiles(peerDir + "/dumps");
        // Has to hold before the last entry is used, as back() on an empty list is undefined.
        ASSERT_FALSE(dumps.empty()) << peer->Log();
        const endpoint::test::Tone far = ExpectTone(endpoint::test::ReadWav(dumps.back()), kOurHz,
                                                    kLevelFloor, "baresip, from us");
        std::printf("%s: we heard %.0f Hz rms %.0f; baresip heard %.0f Hz rms %.0f\n", what,
                    heard.hz, heard.rms, far.hz, far.rms);
    }

    // `who` holds the call and resumes it: our modes 3 or 4, then 2 again.
    void HoldAndResume(const std::shared_ptr<ZVMECall>& call, bool weHold) {
        // The call has to be in state 10 already. Each half notes the journal's size, acts, then
        // waits for a new state event with the expected mode; the state stays 10 and only the mode
        // changes.
        SCOPED_TRACE(weHold ? "we hold" : "baresip holds");
        const std::string id = call->callID();
        std::size_t from = journal->entries.size();
        // Mode 3 is expected when we hold and mode 4 when baresip does, so a hold credited to the
        // wrong side times out.
        const std::int32_t heldMode = weHold ? 3 : 4;
        if (weHold) {
            EXPECT_EQ(Describe(call->hold()), "ok");
        } else {
            ASSERT_TRUE(peer->Hold().ok) << peer->Log();
        }
        ASSERT_TRUE(
            queue->RunUntil([&] { return journal->SawState(id, 10, heldMode, from); }, kWait))
            << testing::PrintToString(journal->Of(id)) << Logs();
        // The call's own getter has to agree with the event.
        EXPECT_EQ(call->mode(), heldMode);
        // Moved on so that only an event after the resume counts, not one from the hold phase.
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

    // Declared first and so destroyed last: the processes below keep their configuration and dumps
    // in it.
    zor::test::TempDir dir;
    std::unique_ptr<zor::platform::test::PulseAudioServer> pulse;
    std::unique_ptr<facade::test::PulseSoundDevices> sound;
    std::optional<zor::sip::test::KamailioProcess> kamailio;
    std::uint16_t port = 0;
    std::unique_ptr<zor::sip::test::BaresipPeer> peer;
    std::string peerDir;
    // Made together with the fixture, like the journal, so TearDown can use both even when
    // StartAll did not run.
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<ZVMEMediaEngine> root;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMECalls> calls;
    std::shared_ptr<ZVMESIPRegistration> registration;
    std::vector<std::shared_ptr<ZVMECall>> followed;
};

}  // namespace facade::test
