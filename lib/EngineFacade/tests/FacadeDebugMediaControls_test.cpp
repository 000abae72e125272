// The debug media controls facade over the media controls of an engine on a
// profile of its own: each switch alone, the measurements, and the answers
// without an engine object and after the root.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EngineFacade/ZVMEDebugMediaControlsImpl.h"
#include "EngineFacade/ZVMEEndpointImpl.h"
#include "EngineFacade/ZVMEMediaEngineImpl.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "FacadeTraces.h"
#include "MediaEngine/Endpoint.h"
#include "RootCapture.h"
#include "ZVME/ZVME.h"
#include "endpoint/MediaControls.h"
#include "zor/log/Event.h"

namespace {

// Longest wait that TearDown grants the engine threads to end.
constexpr std::chrono::seconds kLimit{20};

// Pairs the getter and setter of one flag, so the tests can run the same steps over all four
// through the public interface.
struct Switch {
    const char* name;
    std::function<bool(const ZVMEDebugMediaControls&)> get;
    std::function<void(ZVMEDebugMediaControls&, bool)> set;
};
// The order of the rows fixes the order of the characters in Flags. The first test indexes both
// with the same i, so AGC, at index 2, is the third character.
const Switch kSwitches[] = {
    {"echoSuppression", [](const ZVMEDebugMediaControls& c) { return c.echoSuppression(); },
     [](ZVMEDebugMediaControls& c, bool on) { c.setEchoSuppression(on); }},
    {"noiseSuppression", [](const ZVMEDebugMediaControls& c) { return c.noiseSuppression(); },
     [](ZVMEDebugMediaControls& c, bool on) { c.setNoiseSuppression(on); }},
    {"AGC", [](const ZVMEDebugMediaControls& c) { return c.AGC(); },
     [](ZVMEDebugMediaControls& c, bool on) { c.setAGC(on); }},
    {"justEchoCancellation",
     [](const ZVMEDebugMediaControls& c) { return c.justEchoCancellation(); },
     [](ZVMEDebugMediaControls& c, bool on) { c.setJustEchoCancellation(on); }},
};

// Reads all flags through their getters into one string, one character per row. "0010" means that
// only AGC is on, so a single comparison also shows a change in a neighbouring flag.
std::string Flags(const ZVMEDebugMediaControls& controls) {
    std::string text;
    for (const Switch& s : kSwitches) {
        text += s.get(controls) ? '1' : '0';
    }
    return text;
}

struct DebugMediaControlsFacadeTest : ::testing::Test {
    void SetUp() override {
        ASSERT_NE(root, nullptr);
        // A null result means success, since a failure is returned as an error object.
        ASSERT_EQ(root->initialize("DebugMediaFacade"), nullptr);
        endpoint = root->endpoint();
        ASSERT_NE(endpoint, nullptr);
        debug = endpoint->debugMediaControls();
        ASSERT_NE(debug, nullptr);
    }
    void TearDown() override {
        // The facade objects go before the root. The queue runs after that, so that work still
        // waiting in it lets go of what it holds before the engine threads are checked.
        debug.reset();
        endpoint.reset();
        root.reset();
        queue->RunPending();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(kLimit));
    }

    // Must stay above root, whose initialiser takes the queue: members are initialised in the
    // order of their declaration.
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMEDebugMediaControls> debug;
};

// Each setter changes its one flag, in memory (no setting is written), and
// the others stay; each getter writes its trace record.
TEST_F(DebugMediaControlsFacadeTest, EachSwitchChangesItsFlagAlone) {
    for (std::size_t i = 0; i < std::size(kSwitches); ++i) {
        SCOPED_TRACE(kSwitches[i].name);
        const std::string before = Flags(*debug);
        // Picks the opposite of the current value, so the set is a real change whatever the
        // default is. With "0100" and i = 1, on is false and "0000" is expected.
        const bool on = before[i] == '0';
        kSwitches[i].set(*debug, on);
        std::string expected = before;
        expected[i] = on ? '1' : '0';
        EXPECT_EQ(Flags(*debug), expected);
        // Puts the flag back, so each row starts from the same flags.
        kSwitches[i].set(*debug, !on);
        EXPECT_EQ(Flags(*debug), before);
    }
    debug->setAGC(true);
    EXPECT_TRUE(debug->AGC());
    // This answer needs an engine object. Without one, the last test expects 0 instead.
    EXPECT_EQ(debug->averageBackgroundLevel(), -100);
    EXPECT_EQ(debug->loudnessState(), 0);
}

TEST_F(DebugMediaControlsFacadeTest, GettersTraceTheirNameAndSettersNothing) {
    zor::log::test::RootCapture capture("facade-debug-media");
    (void)debug->echoSuppression();
    (void)debug->noiseSuppression();
    (void)debug->AGC();
    (void)debug->justEchoCancellation();
    (void)debug->averageBackgroundLevel();
    (void)debug->loudnessState();
    // The capture is still open here, so a record written by a setter would lengthen the list and
    // fail the comparison below.
    debug->setEchoSuppression(true);
    debug->setNoiseSuppression(true);
    debug->setAGC(true);
    debug->setJustEchoCancellation(true);
    const std::vector<std::string> traces =
        facade::test::TraceRecords(capture, "endpoint::MediaControls");
    EXPECT_EQ(traces,
              (std::vector<std::string>{"-[ZVMEDebugMediaControlsImpl echoSuppression]",
                                        "-[ZVMEDebugMediaControlsImpl noiseSuppression]",
                                        "-[ZVMEDebugMediaControlsImpl AGC]",
                                        "-[ZVMEDebugMediaControlsImpl justEchoCancellation]",
                                        "-[ZVMEDebugMediaControlsImpl averageBackgroundLevel]",
                                        "-[ZVMEDebugMediaControlsImpl loudnessState]"}));
}

// Without an engine object and once the root is gone: every getter answers
// 0 (NO) and every setter does nothing, without asking the engine.
TEST_F(DebugMediaControlsFacadeTest, WithoutAnEngineObjectAndAfterTheRootNothingIsAsked) {
    auto context = std::dynamic_pointer_cast<ZVMEMediaEngineImpl>(root)->Context();
    EXPECT_EQ(ZVMEDebugMediaControlsImpl::CreateFromDebugMediaControls(nullptr, context), nullptr);
    // The constructor accepts a null engine object, while the factory above answers null for it.
    auto none = std::make_shared<ZVMEDebugMediaControlsImpl>(nullptr, context);
    debug->setAGC(true);
    debug->setEchoSuppression(true);
    // The order matters: the object without an engine is checked while the root is alive, and the
    // second pass lets the root go before it checks debug.
    for (ZVMEDebugMediaControls* object :
         {static_cast<ZVMEDebugMediaControls*>(none.get()), debug.get()}) {
        if (object == debug.get()) {
            endpoint.reset();
            root.reset();  // the facade objects outlive it
        }
        for (const Switch& s : kSwitches) {
            s.set(*object, false);
        }
        EXPECT_EQ(Flags(*object), "0000");
        // The same getter gives -100 on debug while its engine is alive, so the 0 after the root
        // shows that the engine was not read.
        EXPECT_EQ(object->averageBackgroundLevel(), 0);
        EXPECT_EQ(object->loudnessState(), 0);
    }
}

}  // namespace
