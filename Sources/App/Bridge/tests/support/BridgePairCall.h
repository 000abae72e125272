// A call between two engines of ours for the bridge's tests: ours in the
// test on the GUI executor (BridgeCallSide, port 5060 of the namespace's own
// interface) dials facade-pair-peer in its own process on the far end of the
// isolated network's veth pair (port 5070), on a private PulseAudio daemon.
// The test has entered the namespace (VELMORA_NET_ISOLATED(.veth = true)).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BridgeCallSide.h"
#include "FacadePairPeerProcess.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"

namespace orvo::test {

class BridgePairCall {
public:
    // `profiles`: "Chat" names the profiles ChatAlice (ours) and ChatBob.
    BridgePairCall(std::string peerProgram, std::string profiles);

    // Why no call can be tried (no PulseAudio daemon); empty otherwise.
    std::string unavailable() const;
    // The far side is ready, ours dials it as "Bob", it answers and the
    // call is up at both ends.
    ::testing::AssertionResult establish();

    facade::test::FacadePairPeerProcess& peer() { return *peer_; }
    BridgeCallSide& ours() { return *ours_; }

    zor::test::TempDir dir;

private:
    std::string peerProgram_;
    std::string profiles_;
    zor::platform::test::PulseAudioServer pulse_;
    std::unique_ptr<facade::test::FacadePairPeerProcess> peer_;
    std::unique_ptr<BridgeCallSide> ours_;
};

}  // namespace orvo::test
