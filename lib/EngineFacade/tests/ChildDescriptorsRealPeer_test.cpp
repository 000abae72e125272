// A program the engine starts during a call finds only its standard streams
// open: none of the engine's sockets (the SIP TCP listener among them), nor
// what the PulseAudio client holds; and all the engine opened is
// close-on-exec. The engine root runs on a profile over a
// private PulseAudio daemon, inside the test's network namespace, in a call
// with SIPp; the program is the recording folder's opener, pointed at a
// script that writes down what it inherited.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Descriptors.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "PulseAudioServer.h"
#include "RealPeerCallSupport.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "recording/RecordingDetails.h"

namespace {

using namespace std::chrono_literals;

const std::string kPeerSdp =
    "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n";

// The opener the recording folder goes to while it lives.
class OpenProgram {
public:
    explicit OpenProgram(const std::string& program)
        : m_previous(recording::details::SetOpenProgramForTest(program)) {}
    ~OpenProgram() { recording::details::SetOpenProgramForTest(m_previous); }
    OpenProgram(const OpenProgram&) = delete;
    OpenProgram& operator=(const OpenProgram&) = delete;

private:
    std::string m_previous;
};

TEST(ChildDescriptorsRealPeer, AProgramTheEngineStartsInACallInheritsOnlyTheStandardStreams) {
    FACADE_SIPP_PULSE_OR_SKIP(pulse);
    facade::test::PulseSoundDevices sound;
    zor::test::TempDir dir;
    const std::set<int> before = zor::test::OpenDescriptors();
    facade::test::FacadeRoot engine;
    ASSERT_TRUE(facade::test::StartRoot("ChildDescriptors", engine));
    auto& [queue, root, endpoint, calls] = engine;
    // The SIP TCP listener is up.
    EXPECT_TRUE(zor::test::HoldsTcpListener(5060));

    facade::test::SippCall sipp;
    ASSERT_TRUE(facade::test::CallSipp(*calls, *queue, dir, kPeerSdp, sipp));
    // The sound server's shared memory is mapped: the call's streams are open.
    ASSERT_TRUE(queue->RunUntil([] { return zor::test::MemoryFileCount() > 0; }, 10s));
    // Nor would a program another library starts get any of it.
    const std::vector<std::string> inheritable = zor::test::OpenedWithoutCloseOnExec(before);
    EXPECT_TRUE(inheritable.empty()) << ::testing::PrintToString(inheritable);

    const std::string listing = dir.Path("listing");
    const std::string script = dir.Write("bin/opener", zor::test::DescriptorListingScript(listing));
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    {
        OpenProgram opener(script);
        std::shared_ptr<ZVMERecordingManager> manager = endpoint->recordingManager();
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->setStorageRoot(dir.Path("records")), nullptr);
        ZVMEErrorPtr error;
        std::shared_ptr<ZVMERecordingSession> session = manager->createSession(0, &error);
        ASSERT_NE(session, nullptr) << error->description();
        EXPECT_EQ(session->open(), nullptr);
        const std::string inherited = zor::test::WaitForListing(listing);
        EXPECT_FALSE(inherited.empty());
        std::cout << "the recording opener's /proc/self/fd:\n" << inherited;
        EXPECT_TRUE(zor::test::InheritedBeyondStandardStreams(inherited).empty()) << inherited;
        EXPECT_EQ(manager->deleteSession(session), nullptr);
    }

    EXPECT_EQ(sipp.call->hangup(), nullptr);
    EXPECT_EQ(sipp.peer->Wait(20s), 0) << zor::test::ReadWholeFile(sipp.trace);
    sipp.call.reset();
    calls.reset();
    endpoint.reset();
    root.reset();
    queue->RunPending();
    EXPECT_TRUE(facade::test::WaitForNoEngineThread(30s));
}

}  // namespace
