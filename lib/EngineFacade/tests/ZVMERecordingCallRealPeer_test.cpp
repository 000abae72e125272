// Recording through the facade in a real call: the engine root on a profile
// over a private PulseAudio daemon, inside the test's network namespace, in
// a call with SIPp, placed through the calls facade. The session's changes
// reach the application's handler on the main queue; ffprobe reads the file;
// the session's folder goes with it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "PeerProcess.h"
#include "PulseAudioServer.h"
#include "RealPeerCallSupport.h"
#include "RootCapture.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "zor/log/Event.h"

namespace {

using namespace std::chrono_literals;

// Audio and video taken, the offer's other streams refused (its five m-lines
// answered in order).
const std::string kPeerSdp =
    "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n"
    "m=video 6002 RTP/AVP 101\na=rtpmap:101 H264/90000\n"
    "a=fmtp:101 profile-level-id=42e01f; packetization-mode=1\na=sendrecv\n"
    "m=application 0 UDP/BFCP *\n"
    "m=application 0 RTP/AVP 98\n"
    "m=text 0 RTP/AVP 98\n";

// Collects each change as "state/reason" text, so the whole sequence can be compared at once.
// mainThread is taken where the object is constructed, so it must be built on the thread that runs
// the main queue. The vector has no lock, which holds as long as callbacks arrive on that thread
// alone.
struct Changes : ZVMERecordingSessionEvents {
    void OnStateChanged(std::int32_t state, std::int32_t reasonCode) override {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        seen.push_back(std::to_string(state) + "/" + std::to_string(reasonCode));
    }
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> seen;
};

TEST(RecordingFacadeRealPeer, ACallIsRecordedPausedResumedAndDeleted) {
    if (!zor::sip::test::HaveProgram("ffprobe")) {
        GTEST_SKIP() << "ffprobe is not installed";
    }
    FACADE_SIPP_PULSE_OR_SKIP(pulse);
    // The sound devices as the application installs them.
    facade::test::PulseSoundDevices sound;
    zor::test::TempDir dir;
    zor::log::test::RootCapture capture("recording-call");
    facade::test::FacadeRoot engine;
    ASSERT_TRUE(facade::test::StartRoot("RecordingCall", engine));
    // The names refer to the members of engine itself, so the resets at the end of the test
    // release the facade's objects and not copies of them.
    auto& [queue, root, endpoint, calls] = engine;

    std::shared_ptr<ZVMERecordingManager> manager = endpoint->recordingManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->setStorageRoot(dir.Path("records")), nullptr);

    // Outside a call: refused with the engine's reason.
    ZVMEErrorPtr error;
    // No call has been placed yet, so even type 0, which succeeds later, is refused. A refusal
    // shows in two places, the null result and the filled error.
    EXPECT_EQ(manager->createSession(0, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->description(), "Failed to start recording a meeting. No active call.");

    facade::test::SippCall sipp;
    // The result is kept instead of asserted on the spot, so that a failed placement can first
    // print the captured log. The ASSERT_TRUE after the loop then ends the test.
    const ::testing::AssertionResult placed =
        facade::test::CallSipp(*calls, *queue, dir, kPeerSdp, sipp);
    if (!placed) {
        for (const auto& event : capture.Events()) {
            if (event->GetPriority() <= zor::log::Priority::Info) {
                std::fprintf(stderr, "%s: %.*s\n", event->GetCategoryName().c_str(),
                             static_cast<int>(event->size()), event->data());
            }
        }
    }
    ASSERT_TRUE(placed);
    // A reference into sipp, so that call.reset() during teardown drops the reference held there
    // too.
    std::shared_ptr<ZVMECall>& call = sipp.call;

    // Type 1 is refused in the call too.
    EXPECT_EQ(manager->createSession(1, &error), nullptr);
    // error is already filled from the refusal outside a call, so it is the code and text below
    // that tell the two refusals apart.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->engineCode(), 2);
    EXPECT_EQ(error->description(),
              "Failed to start recording a meeting. Not supported recording type.");

    std::shared_ptr<ZVMERecordingSession> session = manager->createSession(0, &error);
    // The message is evaluated only when the assertion fails. After a success error is null and
    // must not be dereferenced.
    ASSERT_NE(session, nullptr) << error->description();
    auto changes = std::make_shared<Changes>();
    // Registered before start(), otherwise the first "1/0" would not be in the journal.
    session->addEventHandler(changes);
    std::string folder;
    ASSERT_EQ(session->key(&folder), nullptr);
    EXPECT_EQ(session->start(), nullptr);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(session->pause(), nullptr);
    bool active = false;
    EXPECT_EQ(session->isActive(&active), nullptr);
    // A paused session still counts as active; only stopping it ends that.
    EXPECT_TRUE(active);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(session->start(), nullptr);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(session->stop(), nullptr);
    // state() answers 3 as soon as stop() has returned, while the matching event still waits for
    // the queue to run.
    EXPECT_EQ(session->state(), 3);
    // Start, pause, start and stop give 1/0, 2/0, 1/0 and 3/0. The wait uses >= so that a surplus
    // change also ends it and then fails the exact comparison.
    EXPECT_TRUE(queue->RunUntil([&] { return changes->seen.size() >= 4; }, 10s));
    EXPECT_EQ(changes->seen, (std::vector<std::string>{"1/0", "2/0", "1/0", "3/0"}));

    const std::string file = folder + "/session.mp4";
    // Error output is merged into the captured text, so a failing probe explains itself in the
    // assertion message.
    const zor::test::ToolResult probe =
        zor::test::RunTool("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " +
                           zor::test::ShellQuote(file) + " 2>&1");
    EXPECT_EQ(probe.status, 0) << probe.output;
    EXPECT_NE(probe.output.find("h264"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("aac"), std::string::npos) << probe.output;

    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(manager->deleteSession(session), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_NE(manager->deleteSession(session), nullptr);  // gone already

    EXPECT_EQ(call->hangup(), nullptr);
    EXPECT_EQ(sipp.peer->Wait(20s), 0) << zor::test::ReadWholeFile(sipp.trace);
    // Facade objects go before the root they came from, and the queue runs once more so that work
    // still pending on it is finished before the check for leftover engine threads.
    session.reset();
    manager.reset();
    call.reset();
    calls.reset();
    endpoint.reset();
    root.reset();
    queue->RunPending();
    EXPECT_TRUE(facade::test::WaitForNoEngineThread(30s));
}

}  // namespace
