// The far-end camera control facade over the engine's manager: every
// operation against the cases of its engine object (forwarding to an active
// media session with a recording camera-control device, refused by a closed
// gate, missing, root gone), the time-out and mode values the engine is
// given, and the call's accessor.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CallFakes.h"
#include "EndpointFakes.h"
#include "EngineFacade/ZVMECallImpl.h"
#include "EngineFacade/ZVMEFECCManagerImpl.h"
#include "FacadeTestSupport.h"
#include "FilterGraphs/FECCChannel.h"
#include "FilterGraphs/FECCIOGraph.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngineLib/FECCManager.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/Calls.h"
#include "endpoint/EndpointCall.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/Session.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/sip/PointCall.h"

namespace {

using facade::test::Describe;
using zor::medialib::FECCVideoQuality;

// Runs the work on the engine's default dispatcher and waits for it, so lambdas that capture the
// fixture by reference or through this finish before the caller goes on. decltype(auto) hands back
// whatever SyncCall returns, without turning a reference into a copy.
template <class F>
decltype(auto) OnDefDisp(F&& work) {
    return MediaEngine::DefaultDispatcher::Get()->SyncCall(std::forward<F>(work));
}

// The device side of camera control: records what is sent as one line each,
// answers the capability queries from fields.
class RecordingFECCGraph : public FilterGraphs::FECCIOGraph {
public:
    // Built with the same stream type and the same 0 that SetUp later passes to GetMediaChannel,
    // so device and channel agree.
    RecordingFECCGraph() : FECCIOGraph("facade.fecc", zor::medialib::MEDIA_STREAM_FECC, 0) {}

    void ConnectWith(FilterGraphs::RTPGraph&) override {}
    void DisconnectFrom(FilterGraphs::RTPGraph&) override {}
    void ConfigureReceiving(FilterGraphs::RTPGraph&) override {}
    void UnconfigureReceiving(FilterGraphs::RTPGraph&) override {}
    // Starting reports success and the connection hooks do nothing, so the outcome of a command
    // depends on the manager and on Send, not on stream set-up.
    zor::medialib::Error StartReceiving() override { return zor::medialib::Error::Success; }
    zor::medialib::Error StartTransmitting() override { return zor::medialib::Error::Success; }
    void StopReceiving() override {}
    void StopTransmitting() override {}
    void ConnectWith(FilterGraphs::FECCCodecGraph&) override {}
    void DisconnectFrom(FilterGraphs::FECCCodecGraph&) override {}
    void ConfigureReceiving(FilterGraphs::FECCCodecGraph&) override {}

    // Writes all five fields into one line, so a single string comparison checks the whole
    // command, including the fields that should have stayed 0. The quality is cast because
    // std::to_string does not take a scoped enum.
    zor::medialib::Error Send(FECCMemBlock& block) override {
        sent.push_back("action " + std::to_string(block.action) + " direction " +
                       std::to_string(block.direction) + " number " + std::to_string(block.number) +
                       " timeout " + std::to_string(block.timeout) + " quality " +
                       std::to_string(static_cast<int>(block.quality)));
        return zor::medialib::Error::Success;
    }
    // The preset count and default source are nonzero and differ from each other, so neither can
    // be mistaken for the 0 that the facade returns when it gets no answer.
    std::uint8_t GetPresetsCount() override { return 5; }
    std::uint8_t GetDefaultVideoSourceID() override { return 2; }
    // One shared bit between the mask and 0x88 is enough for a yes. The rows expect pan and zoom
    // to be supported and tilt and focus not, so both answers are seen through the same query.
    bool IsDirectionSupported(std::uint8_t, std::uint8_t mask) override {
        return (kPanAndZoom & mask) != 0;
    }
    // Refuses one quality so that the three quality queries cannot all pass with a constant yes:
    // motion video and normal resolution give YES, double resolution gives NO.
    bool IsVideoQualitySupported(std::uint8_t, FECCVideoQuality quality) override {
        return quality != FECCVideoQuality::DoubleResolutionSI;
    }
    bool IsVideoSourceSupported(std::uint8_t) override { return true; }
    std::vector<std::uint8_t> GetVideoSourceIDs() override { return {1, 2}; }
    // The byte 0xff can never occur in valid UTF-8. The facade must therefore replace it, and the
    // videoSourceName row expects the three bytes EF BF BD in its place.
    std::string GetVideoSourceName(std::uint8_t source) override {
        return source == 2 ? "Document \xff" : "";
    }

    static constexpr std::uint8_t kPanAndZoom = 0x80 | 0x08;
    std::vector<std::string> sent;
};

// The values index both kCaseNames and Row::expected, so their order is fixed by those tables.
// kCases must stay last because it is the size of both arrays; a new case needs a new column in
// each row.
enum Case { Active, Refused, NoEngine, RootGone, kCases };
const char* const kCaseNames[kCases] = {"active", "gate closed", "no engine object", "root gone"};

// A manager of each case; the active one forwards to a media-active hardware
// handler whose call's camera-control channel has the recording device.
struct FECCFacadeTest : facade::test::ContextTest {
    void SetUp() override {
        // These policies hold for both managers, which share this endpoint. The refusals of the
        // closed manager therefore come from its lack of a session, not from the policy.
        endpoint.policy.audio = endpoint.policy.fecc = true;
        call.session = std::make_shared<endpoint::Session>();
        // Engine objects are built on the dispatcher. The handler must be known to the endpoint
        // and have its call and media set up before the channel can be looked up, and the device
        // is attached to that channel last.
        OnDefDisp([this] {
            handler = std::make_unique<HardwareHandler>(
                "facade.hwfecc", zor::base::SettingsIO::CreateDummySettingsIO("hw"));
            handler->SetEndpoint(&endpoint);
            endpoint.hardwareHandler = handler.get();
            handler->HardwareInit(false);
            call.channelHolder = handler->CreateCallMediaHolder(&call);
            handler->SetCurrentCall(&call);
            handler->MediaInit();
            handler->SetState(HardwareHandler::State::MediaActive);
            auto channel = std::dynamic_pointer_cast<FilterGraphs::FECCChannel>(
                handler->GetMediaChannel(zor::medialib::MEDIA_STREAM_FECC, 0));
            // A failed assertion returns from this lambda only, leaving active and closed null.
            // The cast also yields null when the channel has another type, so this covers a
            // missing channel and a wrong one.
            ASSERT_NE(channel, nullptr);
            channel->SetFECCIOGraph(graph);
            active = std::make_shared<FECCManager>(&endpoint);
            // This call is the one difference between active and closed. The session is the very
            // object that the call holds.
            active->SetCurrentSession(call.session);
            closed = std::make_shared<FECCManager>(&endpoint);
        });
    }
    // Takes things down from the outside in: facade objects first, then the managers, which were
    // given the endpoint that points to the handler, then the handler itself. The engine parts are
    // released on the dispatcher where they were made, and the base fixture goes last.
    void TearDown() override {
        objects.clear();
        OnDefDisp([this] {
            active.reset();
            closed.reset();
            handler.reset();
            call.channelHolder.reset();
        });
        facade::test::ContextTest::TearDown();
    }
    // The facade object of case `c`.
    std::shared_ptr<ZVMEFECCManager> Object(Case c) {
        // Stays null for kCases, which is a count and not a case; the switch names it just to
        // cover the enumeration.
        std::shared_ptr<ZVMEFECCManager> object;
        switch (c) {
            case Active:
                object = std::make_shared<ZVMEFECCManagerImpl>(active, context);
                break;
            case Refused:
                object = std::make_shared<ZVMEFECCManagerImpl>(closed, context);
                break;
            case NoEngine:
                object = std::make_shared<ZVMEFECCManagerImpl>(nullptr, context);
                break;
            case RootGone:
                // Uses the working manager, so the dead root is the only reason for a refusal. The
                // root is marked after construction, but gone lives as long as the fixture, so
                // from the second such object on the root is already down when the object is
                // built.
                object = std::make_shared<ZVMEFECCManagerImpl>(active, gone.context);
                gone.root.SetNotAlive();
                break;
            case kCases:
                break;
        }
        // Keeps each object alive until TearDown, even after the caller has dropped its own
        // pointer.
        objects.push_back(object);
        return object;
    }

    zor::mediaengine::test::FakeEndpointBase endpoint;
    zor::mediaengine::test::FakeEndpointCall call{zor::sip::ESTABLISHED};
    std::unique_ptr<HardwareHandler> handler;
    std::shared_ptr<RecordingFECCGraph> graph = std::make_shared<RecordingFECCGraph>();
    std::shared_ptr<FECCManager> active;
    std::shared_ptr<FECCManager> closed;
    // Has a root of its own, so ending it leaves the fixture's usual context running.
    facade::test::CaseContext gone{queue};
    std::vector<std::shared_ptr<ZVMEFECCManager>> objects;
};

// A macro and not a constant, because the rows join it to neighbouring literals, as in "NO " GONE.
#define GONE "error 0 \"engine terminated\""

// Keeps the value and the error apart: "NO ok" is a valid negative answer, "NO error 0" a query
// that failed.
std::string Answer(bool value, const ZVMEErrorPtr& error) {
    return std::string(value ? "YES " : "NO ") + Describe(error);
}

template <bool (ZVMEFECCManager::*Query)(std::uint8_t, ZVMEErrorPtr*) const>
std::string Ask(ZVMEFECCManager& m, std::uint8_t source) {
    // Starts as a failure, so "ok" proves that the query cleared the error and did not merely
    // leave it alone.
    ZVMEErrorPtr error = facade::MakeFailure();
    const bool value = (m.*Query)(source, &error);
    return Answer(value, error);
}

// One operation with its expected text per case. Time-outs are limited, not cut to fewer bits:
// 70000 and 2^32+500 both arrive as 32767, where keeping the low 32 bits would give 500, and
// negative values arrive as 0. The mode is reduced to its low byte, so 258 = 256 + 2 arrives as
// quality 2. Source 15 passes, while source 16 and preset 16 are refused before the device sees
// them.
struct Row {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    std::string (*run)(ZVMEFECCManager&);
    const char* expected[kCases];
    // What the recording device received in the active case ("" nothing).
    const char* sent;
};

// Start 1, Stop 3, SelectVideoSource 4, StorePreset 6, ActivatePreset 7;
// the engine sends the time-out in ms and scales it to 50 ms units itself.
const Row kRows[] = {
    {"presetsNum",
     [](ZVMEFECCManager& m) { return std::to_string(m.presetsNum()); },
     {"5", "0", "0", "0"},
     ""},
    {"defaultVideoSourceID",
     [](ZVMEFECCManager& m) { return std::to_string(m.defaultVideoSourceID()); },
     {"2", "0", "0", "0"},
     ""},
    {"isPanSupported:error:",
     [](ZVMEFECCManager& m) { return Ask<&ZVMEFECCManager::isPanSupported>(m, 1); },
     {"YES ok", "NO ok", "NO error 0", "NO " GONE},
     ""},
    {"isTiltSupported:error:",
     [](ZVMEFECCManager& m) { return Ask<&ZVMEFECCManager::isTiltSupported>(m, 1); },
     {"NO ok", "NO ok", "NO error 0", "NO " GONE},
     ""},
    {"isZoomSupported:error:",
     [](ZVMEFECCManager& m) { return Ask<&ZVMEFECCManager::isZoomSupported>(m, 1); },
     {"YES ok", "NO ok", "NO error 0", "NO " GONE},
     ""},
    {"isFocusSupported:error:",
     [](ZVMEFECCManager& m) { return Ask<&ZVMEFECCManager::isFocusSupported>(m, 1); },
     {"NO ok", "NO ok", "NO error 0", "NO " GONE},
     ""},
    {"isMotionVideoSupported:error:",
     [](ZVMEFECCManager& m) { return Ask<&ZVMEFECCManager::isMotionVideoSupported>(m, 1); },
     {"YES ok", "NO ok", "NO error 0", "NO " GONE},
     ""},
    {"isNormalResolutionSISupported:error:",
     [](ZVMEFECCManager& m) { return Ask<&ZVMEFECCManager::isNormalResolutionSISupported>(m, 1); },
     {"YES ok", "NO ok", "NO error 0", "NO " GONE},
     ""},
    {"isDoubleResolutionSISupported:error:",
     [](ZVMEFECCManager& m) { return Ask<&ZVMEFECCManager::isDoubleResolutionSISupported>(m, 1); },
     {"NO ok", "NO ok", "NO error 0", "NO " GONE},
     ""},
    {"sendCommandPTZF:timeOut: 1000",
     [](ZVMEFECCManager& m) { return Describe(m.sendCommandPTZF(0x20, 1000)); },
     {"ok", "error 0", "error 0", GONE},
     "action 1 direction 32 number 0 timeout 1000 quality 0"},
    {"sendCommandPTZF:timeOut: 70000",
     [](ZVMEFECCManager& m) { return Describe(m.sendCommandPTZF(0x80, 70000)); },
     {"ok", "error 0", "error 0", GONE},
     "action 1 direction 128 number 0 timeout 32767 quality 0"},
    {"sendCommandPTZF:timeOut: 2^32+500",
     [](ZVMEFECCManager& m) { return Describe(m.sendCommandPTZF(0x80, (1LL << 32) + 500)); },
     {"ok", "error 0", "error 0", GONE},
     "action 1 direction 128 number 0 timeout 32767 quality 0"},
    {"sendCommandPTZF:timeOut: -1",
     [](ZVMEFECCManager& m) { return Describe(m.sendCommandPTZF(0x08, -1)); },
     {"ok", "error 0", "error 0", GONE},
     "action 1 direction 8 number 0 timeout 0 quality 0"},
    {"sendCommandPTZF:timeOut: INT64_MIN",
     [](ZVMEFECCManager& m) { return Describe(m.sendCommandPTZF(0x08, INT64_MIN)); },
     {"ok", "error 0", "error 0", GONE},
     "action 1 direction 8 number 0 timeout 0 quality 0"},
    {"sendCommandPTZFStart:",
     [](ZVMEFECCManager& m) { return Describe(m.sendCommandPTZFStart(0x02)); },
     {"ok", "error 0", "error 0", GONE},
     "action 1 direction 2 number 0 timeout 32767 quality 0"},
    {"sendCommandPTZFStop:",
     [](ZVMEFECCManager& m) { return Describe(m.sendCommandPTZFStop(0x02)); },
     {"ok", "error 0", "error 0", GONE},
     "action 3 direction 2 number 0 timeout 0 quality 0"},
    {"sendCommandSelectVideoSource:mode: 258",
     [](ZVMEFECCManager& m) { return Describe(m.sendCommandSelectVideoSource(3, 258)); },
     {"ok", "error 0", "error 0", GONE},
     "action 4 direction 0 number 3 timeout 0 quality 2"},
    {"sendCommandSelectVideoSource:mode: 3",
     [](ZVMEFECCManager& m) { return Describe(m.sendCommandSelectVideoSource(15, 3)); },
     {"ok", "error 0", "error 0", GONE},
     "action 4 direction 0 number 15 timeout 0 quality 3"},
    {"sendCommandSelectVideoSource:mode: source 16",
     [](ZVMEFECCManager& m) { return Describe(m.sendCommandSelectVideoSource(16, 0)); },
     {"error 0", "error 0", "error 0", GONE},
     ""},
    {"sendCommandStorePreset:",
     [](ZVMEFECCManager& m) { return Describe(m.sendCommandStorePreset(4)); },
     {"ok", "error 0", "error 0", GONE},
     "action 6 direction 0 number 4 timeout 0 quality 0"},
    {"sendCommandActivatePreset:",
     [](ZVMEFECCManager& m) { return Describe(m.sendCommandActivatePreset(0)); },
     {"ok", "error 0", "error 0", GONE},
     "action 7 direction 0 number 0 timeout 0 quality 0"},
    {"sendCommandActivatePreset: 16",
     [](ZVMEFECCManager& m) { return Describe(m.sendCommandActivatePreset(16)); },
     {"error 0", "error 0", "error 0", GONE},
     ""},
    {"getVideoSourceIDs:",
     [](ZVMEFECCManager& m) {
         // The 9 is a marker that shows what happens to the caller's list: an active manager
         // replaces it with 1,2, a refused one empties it and still reports ok, and without an
         // engine object or root it is left as it was.
         std::vector<std::uint8_t> ids = {9};
         const ZVMEErrorPtr error = m.getVideoSourceIDs(&ids);
         std::string text;
         for (std::uint8_t id : ids) {
             text += std::to_string(id) + ",";
         }
         return text + " " + Describe(error);
     },
     {"1,2, ok", " ok", "9, error 0", "9, " GONE},
     ""},
    {"getVideoSourceIDs: null",
     [](ZVMEFECCManager& m) { return Describe(m.getVideoSourceIDs(nullptr)); },
     {"error 0", "error 0", "error 0", "error 0"},
     ""},
    {"videoSourceName:error:",
     [](ZVMEFECCManager& m) {
         ZVMEErrorPtr error = facade::MakeFailure();
         // Source 2 is the one the device gives a name to; any other would return an empty string
         // even when active, just like the failing cases.
         const std::string name = m.videoSourceName(2, &error);
         return "\"" + name + "\" " + Describe(error);
     },
     {"\"Document \xEF\xBF\xBD\" ok", "\"\" ok", "\"\" error 0", "\"\" " GONE},
     ""},
};

// The refused command of a media-inactive manager sends nothing either.
void CheckRows(FECCFacadeTest& test, Case c) {
    for (const Row& row : kRows) {
        // The recording device is shared by all rows, so it is emptied first and each comparison
        // sees the commands of its own row.
        test.graph->sent.clear();
        auto object = test.Object(c);
        // EXPECT lets the remaining rows run after a mismatch, and the message names the row and
        // the case.
        EXPECT_EQ(row.run(*object), row.expected[c]) << row.name << ", " << kCaseNames[c];
        const std::vector<std::string> none;
        // Outside the active case nothing may be sent, whatever the row lists. When active, the
        // list must hold exactly one line, so a command sent twice fails as well.
        const std::vector<std::string> sent =
            (c == Active && row.sent[0] != '\0') ? std::vector<std::string>{row.sent} : none;
        EXPECT_EQ(test.graph->sent, sent) << row.name << ", " << kCaseNames[c];
    }
}

TEST_F(FECCFacadeTest, OperationsOfAnActiveManagerReachTheDevice) {
    CheckRows(*this, Active);
}

TEST_F(FECCFacadeTest, OperationsRefusedByAManagerWithoutMediaSession) {
    CheckRows(*this, Refused);
}

TEST_F(FECCFacadeTest, OperationsWithoutEngineObject) {
    CheckRows(*this, NoEngine);
    // The constructor accepts a null manager, as the rows above rely on, but the factory returns
    // null instead of an object without an engine.
    EXPECT_EQ(ZVMEFECCManagerImpl::CreateFromFECCManager(nullptr, context), nullptr);
}

TEST_F(FECCFacadeTest, OperationsOnceTheRootIsGone) {
    CheckRows(*this, RootGone);
}

TEST_F(FECCFacadeTest, OperationsOfATerminatedManagerAreRefused) {
    // The manager is ended before the facade object is made and still has its session, so the
    // refusal comes from Terminate and not from a missing session.
    OnDefDisp([this] { active->Terminate(); });
    auto object = Object(Active);
    EXPECT_EQ(Describe(object->sendCommandPTZFStart(0x80)), "error 0");
    EXPECT_EQ(object->presetsNum(), 0);
    EXPECT_EQ(graph->sent, std::vector<std::string>{});
}

TEST_F(FECCFacadeTest, DescribesItsEngineObject) {
    auto object = Object(Active);
    EXPECT_TRUE(object->isImplementedBy(active.get()));
    // The closed manager has the same type and endpoint, so a no here shows that the object itself
    // is compared.
    EXPECT_FALSE(object->isImplementedBy(closed.get()));
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test. The pointer text that follows differs between runs and is left out.
    EXPECT_EQ(object->description().rfind(
                  "Class: ZVMEFECCManagerImpl, Superclass: ZVMEObject, Implementor: "
                  "name=FECCManager, ptr=",
                  0),
              0u);
}

}  // namespace
