// A custom video layout changed through the facade and applied: the
// "SetLayout" document reaches the SIPp conference engine in an INFO over
// our CSTA session, its panes inset by one unit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ControlOperationJournal.h"
#include "CstaSessionPeerFixture.h"
#include "EngineFacade/ZVMECustomVideoLayoutImpl.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "XmlLint.h"
#include "conference/csta/CSTACustomVideoLayout.h"
#include "conference/csta/ConferenceControlOperations.h"

namespace {

using namespace std::chrono_literals;
using conference::test::CstaSessionPeerFixture;

const std::string k2016 = "http://www.zelvane.com/conference/csta-ext/2016/namespace";

std::string Doc2016(const std::string& root, const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + " xmlns=\"" + k2016 + "\">" +
           inner + "</" + root + ">";
}

class FacadeCustomLayoutRealPeer : public facade::test::ContextTestOn<CstaSessionPeerFixture>,
                                   public conference::SetLayoutOperationStarter {
protected:
    void TearDown() override {
        ContextTestOn::TearDown();
        CstaSessionPeerFixture::TearDown();
    }
    void DropMade() override { m_operations.clear(); }
    // The layout's document goes out over the session's context, on its loop.
    std::shared_ptr<conference::fsm::AsyncOperation> StartSetLayoutAsync(
        const std::shared_ptr<conference::fsm::StateContextBase>&, const std::string& layout,
        bool) override {
        return OnLoop([&] {
            auto op =
                std::make_shared<conference::control::csta::SetLayoutAsync>(m_context, layout);
            op->AddHandler(&m_completions);
            op->Begin();
            op->Execute();
            m_operations.push_back(op);
            return std::shared_ptr<conference::fsm::AsyncOperation>(op);
        });
    }

    std::vector<std::shared_ptr<conference::control::csta::ConferenceControlAsync>> m_operations;
    conference::test::ControlOperationJournal m_completions;
};

TEST_F(FacadeCustomLayoutRealPeer, AppliedPanesReachTheEngineInsetByOneUnit) {
    VELMORA_NET_ISOLATED(.veth = true);
    conference::test::EngineOptions options;
    options.answers.insert(options.answers.begin(),
                           {"SetLayout", 200, Doc2016("SetLayoutResponse", "")});
    conference::test::SippConferenceEngine engine(m_dir, options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();
    Begin(engine.Uri(), engine.Port());
    ASSERT_TRUE(OpenDialog()) << engine.Failure();

    const std::shared_ptr<conference::SetLayoutOperationStarter> starter(
        std::shared_ptr<conference::SetLayoutOperationStarter>(), this);
    const std::string frame =
        Doc2016("SetLayout",
                "<ConferenceId>conf-1</ConferenceId><CallId>self-1</CallId><LogicalWidth>1280"
                "</LogicalWidth><LogicalHeight>720</LogicalHeight>");
    const auto engineLayout = context->Dispatcher()->SyncCall([&] {
        return std::make_shared<conference::CSTACustomVideoLayout>(m_context, starter, frame);
    });
    {
        const auto layout =
            ZVMECustomVideoLayoutImpl::CreateFromCustomVideoLayout(engineLayout, context);
        EXPECT_EQ(layout->logicalWidth(), 1280);
        EXPECT_EQ(layout->addPane(1, nullptr, 0, 0, 640, 360), nullptr);
        EXPECT_EQ(layout->addPane(1, nullptr, 640, 0, 1280, 360), nullptr);
        EXPECT_EQ(facade::test::Describe(layout->addPane(1, nullptr, 640, 0, 641, 360)),
                  "error -1 ZVMECustomVideoLayout addPane:pParticipant:left:top:right:bottom: "
                  "[5 right 6 641 642-9223372036854775807]");
        EXPECT_EQ(layout->apply(), nullptr);
    }
    ASSERT_TRUE(WaitFor([&] { return OnLoop([&] { return m_completions.lines.size() == 1; }); }))
        << engine.Failure();
    OnLoop([&] {
        EXPECT_EQ(m_completions.lines, std::vector<std::string>{"set-layout 0"});
        EXPECT_TRUE(m_context->GetCSTASession()->Hangup());
    });
    EXPECT_EQ(engine.Wait(20s), 0) << engine.Failure();

    std::vector<std::string> bodies;
    for (const auto& entry : engine.Trace()) {
        const std::size_t at = entry.text.find("\n\n");
        if (entry.received && entry.startLine.rfind("INFO ", 0) == 0 && at != std::string::npos &&
            entry.text.find("SetLayout", at) != std::string::npos) {
            bodies.push_back(entry.text.substr(at + 2));
        }
    }
    ASSERT_EQ(bodies.size(), 1u);
    const std::string expected =
        "<ns:SetLayout xmlns:ns=\"" + k2016 +
        "\">"
        "<ns:ConferenceId>conf-1</ns:ConferenceId><ns:CallId>self-1</ns:CallId>"
        "<ns:LogicalWidth>1280</ns:LogicalWidth><ns:LogicalHeight>720</ns:LogicalHeight><Panes>"
        "<P><RC><ns:l>1</ns:l><ns:t>1</ns:t><ns:r>639</ns:r><ns:b>359</ns:b></RC>"
        "<ns:C>PRESENTATION</ns:C></P>"
        "<P><RC><ns:l>641</ns:l><ns:t>1</ns:t><ns:r>1279</ns:r><ns:b>359</ns:b></RC>"
        "<ns:C>PRESENTATION</ns:C></P></Panes></ns:SetLayout>";
    const auto sent = conference::test::XmlLint(bodies[0]).Run("--c14n");
    const auto wanted = conference::test::XmlLint(expected).Run("--c14n");
    ASSERT_EQ(sent.status, 0) << sent.output;
    EXPECT_EQ(sent.output, wanted.output) << bodies[0];
    std::printf("INFO body, canonical: %s\n", sent.output.c_str());
}

}  // namespace
