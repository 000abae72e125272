/*
 * Brings up a call between an engine in this process and one in a peer process, and turns the
 * first step that fails into an assertion message. The peer starts first because it must be
 * listening before our side dials. Its text answers and our own call state are then checked in
 * turn, so success means that both ends reported the call up.
 */
#include "BridgePairCall.h"

#include <utility>
#include <vector>

#include "IsolatedNetwork.h"

namespace orvo::test {

namespace {

using zor::net::test::IsolatedVeth;

constexpr std::int64_t kPeerSipPort = 5070;
// Given separately to start() and to the wait for state 10, so those two steps together may take
// 120 s.
constexpr int kWaitMs = 60000;

}  // namespace

BridgePairCall::BridgePairCall(std::string peerProgram, std::string profiles)
    : peerProgram_(std::move(peerProgram)), profiles_(std::move(profiles)) {}

std::string BridgePairCall::unavailable() const {
    return pulse_.Server().empty() ? pulse_.Log() : std::string();
}

::testing::AssertionResult BridgePairCall::establish() {
    peer_ = std::make_unique<facade::test::FacadePairPeerProcess>(
        peerProgram_, dir,
        std::vector<std::string>{"--profile", profiles_ + "Bob", "--name", "Bob", "--interface",
                                 IsolatedVeth::kPeerName, "--port", std::to_string(kPeerSipPort)});
    // The answer must be exactly this one line; an extra line counts as failure too.
    if (const auto ready = peer_->Await(); ready != std::vector<std::string>{"ready 1"}) {
        return ::testing::AssertionFailure()
               << "far side: " << ::testing::PrintToString(ready) << "\n"
               << peer_->Errors();
    }
    ours_ =
        std::make_unique<BridgeCallSide>(profiles_ + "Alice", "Alice", IsolatedVeth::kName, 5060);
    if (!ours_->start(kWaitMs)) {
        return ::testing::AssertionFailure() << "our engine did not start";
    }
    // With port 5070 the URI reads sip:bob@, the peer address, then :5070.
    if (!ours_->dial("sip:bob@" + std::string(IsolatedVeth::kPeerAddress) + ":" +
                         std::to_string(kPeerSipPort),
                     "Bob")) {
        return ::testing::AssertionFailure() << "our dial failed";
    }
    if (const auto answered = peer_->Ask("answer"); answered != "answered 1") {
        return ::testing::AssertionFailure() << "far side: " << answered << "\n" << peer_->Errors();
    }
    if (!ours_->waitState(10, kWaitMs)) {
        return ::testing::AssertionFailure() << "our call is not up";
    }
    // State 10 on our side does not prove the far end got there, so it is asked as well.
    if (const auto up = peer_->Ask("established"); up != "established 1") {
        return ::testing::AssertionFailure() << "far side: " << up << "\n" << peer_->Errors();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace orvo::test
