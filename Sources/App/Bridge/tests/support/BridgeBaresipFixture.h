// A real engine (BridgeTestEngine) and baresip (BaresipCallPeer) on the
// test's own network namespace with the veth pair, for the
// bridge's wrappers to place, take, hold and end calls. A test starts with
// VELMORA_NET_ISOLATED(.veth = true) and then startPeers(): everything runs in
// the child, bounded in time, and goes when the fixture does.
#pragma once

#include <gtest/gtest.h>

#include <ZVME/ZVME.h>

#include <memory>
#include <string>
#include <vector>

#include "BaresipCallPeer.h"
#include "BridgeTestEngine.h"
#include "RealPeerCallSupport.h"

namespace orvo::test {

class BridgeBaresipFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The daemon and baresip as "bob" answering only when told, the engine
    // on `profile` (new calls allowed). With `media`, baresip's media is on
    // the veth address and the engine plays into the daemon's default sink
    // and captures from its default source, kVoice, fed through the sink
    // "<kVoice>.in" (pacat --device=voice.in).
    void startPeers(const std::string& profile, const BaresipMedia& media = {});

    // One more baresip as `user`, kept until the fixture goes (a transfer
    // target, a second caller).
    zor::sip::test::BaresipPeer& addPeer(const std::string& user);

    // baresip's address, which the engine dials; the engine's, which baresip
    // dials.
    std::string peerUri() const { return peer->Uri(); }
    static std::string ourUri() { return BaresipCallPeer::engineUri(); }

    // baresip dials us; the engine's call once it rings here (state 7), null
    // (with a failure) when none came.
    std::shared_ptr<ZVMECall> dialledByPeer();
    // The next event of `type` at baresip, failing the test when none comes
    // within the bound.
    zor::sip::test::BaresipEvent peerEvent(const std::string& type);
    // Every baresip's log.
    std::string logs() const;

    // The engine's incoming calls, in order.
    struct Incoming : ZVMEEndpointEvents {
        void OnIncomingCall(const std::shared_ptr<ZVMECall>& call,
                            const std::shared_ptr<ZVMEConference>&) override {
            calls.push_back(call);
        }
        std::vector<std::shared_ptr<ZVMECall>> calls;
    };

    static constexpr int kWaitMs = 20000;
    static constexpr const char* kVoice = "voice";

    zor::test::TempDir dir;  // for a test's own files
    std::unique_ptr<BaresipCallPeer> far;
    std::unique_ptr<facade::test::PulseSoundDevices> sound;  // with media
    zor::sip::test::BaresipPeer* peer = nullptr;  // far's
    std::unique_ptr<BridgeTestEngine> engine;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMECalls> calls;
    std::shared_ptr<Incoming> incoming = std::make_shared<Incoming>();
    std::vector<std::unique_ptr<zor::sip::test::BaresipPeer>> others;
};

}  // namespace orvo::test
