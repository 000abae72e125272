// The conference-control operations against the SIPp conference engine over
// our CSTA-only session, in a network namespace of the test's own: lock,
// mute all, the layouts on offer, the automatic layout, and the custom
// layout's road from the engine's frame through Apply to its answer.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ControlOperationJournal.h"
#include "CstaSessionPeerFixture.h"
#include "IsolatedNetwork.h"
#include "conference/csta/CSTACustomVideoLayout.h"
#include "conference/csta/ConferenceControlOperations.h"
#include "conference/fsm/csta/ConferenceStateContext.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using namespace conference::control::csta;

// Default namespace of the layout documents; the SetLayout frame and its SetLayoutResponse must
// both carry it.
const std::string k2016 = "http://www.zelvane.com/conference/csta-ext/2016/namespace";

std::string Doc2016(const std::string& root, const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + " xmlns=\"" + k2016 + "\">" +
           inner + "</" + root + ">";
}

// The fixture is also the starter handed to the custom layout, so Apply comes back into
// StartSetLayoutAsync and shares the same journal and list of operations.
class CstaConferenceControlOperationsRealPeer : public CstaSessionPeerFixture,
                                                public SetLayoutOperationStarter {
protected:
    // Operations hold the address of m_completions, which is destroyed before m_operations because
    // it is declared later. Clearing the list here lets them go while the journal still exists.
    void DropMade() override { m_operations.clear(); }
    // The journal is registered before Execute so that an early end is recorded too. The list
    // keeps the operation alive until its answer comes.
    void Start(std::shared_ptr<ConferenceControlAsync> op) {
        op->AddHandler(&m_completions);
        op->Begin();
        op->Execute();
        m_operations.push_back(std::move(op));
    }
    // Takes a factory rather than an operation, so that construction, which already reads the
    // context, also happens on the loop.
    void Run(std::function<std::shared_ptr<ConferenceControlAsync>()> make) {
        OnLoop([&] { Start(make()); });
    }
    // Compares for equality, so a surplus line makes the wait fail instead of passing unnoticed.
    // The journal is read on the loop, where the operations write it.
    bool WaitForLines(std::size_t count) {
        return WaitFor([&] { return OnLoop([&] { return m_completions.lines.size() == count; }); });
    }
    std::shared_ptr<fsm::AsyncOperation> StartSetLayoutAsync(
        const std::shared_ptr<fsm::StateContextBase>& context, const std::string& layout,
        bool) override {
        // Calls Start directly because Apply already runs on the loop. Start takes its pointer by
        // value, which leaves op valid to return.
        auto op = std::make_shared<SetLayoutAsync>(context, layout);
        Start(op);
        return op;
    }

    std::vector<std::shared_ptr<ConferenceControlAsync>> m_operations;
    ControlOperationJournal m_completions;
};

TEST_F(CstaConferenceControlOperationsRealPeer, EachOperationEndsByTheEnginesAnswer) {
    VELMORA_NET_ISOLATED(.veth = true);
    const std::string frame =
        Doc2016("SetLayout",
                "<ConferenceId>conf-1</ConferenceId><CallId>self-1</CallId><LogicalWidth>1280</"
                "LogicalWidth><LogicalHeight>720</LogicalHeight>");
    EngineOptions options;
    // Put in front of the answers the options already hold. SetSpeakerMute gets a CSTA error
    // inside a 200, so that operation has to fail by the body, not by the status.
    options.answers.insert(
        options.answers.begin(),
        {{"SetDoNotDisturb", 200, CstaDocument("SetDoNotDisturbResponse")},
         {"SetSpeakerMute", 200,
          CstaDocument("CSTAErrorCode", "<operation>invalidCallID</operation>")},
         {"GetDisplay", 200,
          CstaDocument("GetDisplayResponse",
                       "<displayList><displayListItem><displayID>1x1,2x2</"
                       "displayID><logicalColumns>0</logicalColumns></displayListItem></"
                       "displayList>")},
         {"SetDisplay", 200, CstaDocument("SetDisplayResponse")},
         {"GetLayout", 200, frame},
         {"SetLayout", 200, Doc2016("SetLayoutResponse", "")}});
    SippConferenceEngine engine(m_dir, options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();
    Begin(engine.Uri(), engine.Port());
    // The INVITE opens the dialog; the operations go in INFO requests.
    ASSERT_TRUE(OpenDialog()) << engine.Failure();

    auto layouts = std::make_shared<std::vector<std::string>>();
    Run([&] { return std::make_shared<ModifyConferenceLockAsync>(m_context, true); });
    Run([&] { return std::make_shared<MuteAllAsync>(m_context, true); });
    Run([&] { return std::make_shared<RefreshVideoLayoutsAsync>(m_context, layouts); });
    Run([&] { return std::make_shared<SwitchToAutoVideoLayoutModeAsync>(m_context); });
    Run([&] { return std::make_shared<SwitchToCustomVideoLayoutModeAsync>(m_context); });
    ASSERT_TRUE(WaitForLines(5)) << engine.Failure();

    // Aliasing constructor with an empty owner: the pointer refers to the fixture without owning
    // it, so dropping it never deletes the fixture.
    const std::shared_ptr<SetLayoutOperationStarter> starter(
        std::shared_ptr<SetLayoutOperationStarter>(), this);
    OnLoop([&] {
        CSTACustomVideoLayout layout(m_context, starter, m_completions.frame);
        // The pane covers the top left quarter of the 1280 by 720 frame. A failed ASSERT leaves
        // just this lambda; the wait for a sixth line then fails as well.
        ASSERT_TRUE(layout.AddPane(KDCVLVS_Presentation, nullptr, 0, 0, 640, 360));
        EXPECT_TRUE(layout.Apply());
    });
    ASSERT_TRUE(WaitForLines(6)) << engine.Failure();
    OnLoop([&] {
        // The lines stand in the order the operations were started. The invalidCallID body shows
        // up as 402, and the custom line repeats the engine's frame unchanged.
        EXPECT_EQ(m_completions.lines,
                  (std::vector<std::string>{"lock 1 0", "mute-all 1 402", "layouts", "auto 0",
                                            "custom 0 " + frame, "set-layout 0"}));
        EXPECT_EQ(*layouts, (std::vector<std::string>{"1x1", "2x2"}));
        EXPECT_EQ(m_completions.frame, frame);
        // The hangup has to precede engine.Wait, which expects the engine to finish with 0 within
        // 20 seconds.
        EXPECT_TRUE(m_context->GetCSTASession()->Hangup());
    });
    EXPECT_EQ(engine.Wait(20s), 0) << engine.Failure();
}

}  // namespace
}  // namespace conference::test
