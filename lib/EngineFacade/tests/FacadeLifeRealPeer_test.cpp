// A program that uses the facade alone gets back every thread and descriptor
// once it has terminated the engine and released the root: the engine's
// sound devices (the platform's, as no program installs its own) over a
// private PulseAudio daemon, a call with SIPp inside the test's network
// namespace. The networking's state reads shut down after the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Descriptors.h"
#include "FacadeTestEngine.h"
#include "IsolatedNetwork.h"
#include "PeerProcess.h"
#include "PulseAudioServer.h"
#include "RealPeerCallSupport.h"
#include "TestFiles.h"
#include "ThreadNames.h"
#include "ZVME/ZVME.h"

namespace {

using namespace std::chrono_literals;

const std::string kPeerSdp =
    "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n";

std::vector<std::string> SortedThreadNames() {
    std::vector<std::string> names = zor::base::test::ThreadNames();
    std::sort(names.begin(), names.end());
    return names;
}

// The threads of `now` beyond those of `before` (both sorted).
std::vector<std::string> Beyond(const std::vector<std::string>& now,
                                const std::vector<std::string>& before) {
    std::vector<std::string> extra;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::back_inserter(extra));
    return extra;
}

TEST(FacadeLifeRealPeer, TerminateAndTheRootsReleaseGiveBackEveryThreadAndDescriptorOfACall) {
    FACADE_SIPP_PULSE_OR_SKIP(pulse);
    zor::test::TempDir dir;
    // Its claim on the port is the test's own descriptor.
    const std::uint16_t sippPort = zor::sip::test::FreeSipPort();
    ASSERT_NE(sippPort, 0);
    zor::base::test::LetSanitizerHelperStart();
    const std::vector<std::string> threadsBefore = SortedThreadNames();
    const std::set<int> descriptorsBefore = zor::test::OpenDescriptors();
    std::vector<std::string> threadsDuring;
    {
        facade::test::FacadeRoot engine;
        ASSERT_TRUE(facade::test::StartRoot("FacadeLife", engine));
        auto& [queue, root, endpoint, calls] = engine;
        facade::test::SippCall sipp;
        ASSERT_TRUE(facade::test::CallSipp(*calls, *queue, dir, kPeerSdp, sipp, sippPort));
        // The call's sound streams are open on the daemon.
        ASSERT_TRUE(queue->RunUntil([] { return zor::test::MemoryFileCount() > 0; }, 10s));
        threadsDuring = SortedThreadNames();
        EXPECT_EQ(sipp.call->hangup(), nullptr);
        EXPECT_EQ(sipp.peer->Wait(20s), 0) << zor::test::ReadWholeFile(sipp.trace);
        sipp.call.reset();
        calls.reset();
        std::shared_ptr<ZVMENetworking> networking = endpoint->networking();
        ASSERT_NE(networking, nullptr);
        EXPECT_EQ(networking->state(), 0);  // up
        endpoint.reset();
        EXPECT_EQ(root->terminate(), nullptr);
        // Shut down, not up, once terminated and once the root is gone.
        EXPECT_EQ(networking->state(), 2);
        root.reset();
        EXPECT_EQ(networking->state(), 2);
        networking.reset();
        queue->RunPending();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(30s));
        sipp.peer.reset();
    }
    // A joined thread stays listed for a moment.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (SortedThreadNames() != threadsBefore && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    const std::vector<std::string> threadsAfter = SortedThreadNames();
    const std::vector<std::string> descriptorsLeft = zor::test::OpenedSince(descriptorsBefore);
    std::cout << "threads before " << threadsBefore.size() << ", in the call "
              << threadsDuring.size() << ", after " << threadsAfter.size()
              << "; descriptors before " << descriptorsBefore.size() << ", after "
              << zor::test::OpenDescriptors().size() << "\n";
    EXPECT_GT(threadsDuring.size(), threadsBefore.size());
    EXPECT_EQ(threadsAfter, threadsBefore)
        << "left: " << ::testing::PrintToString(Beyond(threadsAfter, threadsBefore));
    EXPECT_TRUE(descriptorsLeft.empty()) << ::testing::PrintToString(descriptorsLeft);
    EXPECT_EQ(zor::test::OpenDescriptors(), descriptorsBefore);
}

}  // namespace
