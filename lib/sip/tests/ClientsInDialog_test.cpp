#include <gtest/gtest.h>

#include "ClientsTestSupport.h"
#include "zor/sip/SipInfoClient.h"
#include "zor/sip/SipNotifyClient.h"
#include "zor/sip/SipOptionsClient.h"
#include "zor/sip/SipReferClient.h"

namespace zor::sip::test {
namespace {

using Events = std::vector<std::string>;

std::string Code(const std::shared_ptr<SipResponse>& r) {
    return std::to_string(r->GetStatus().GetCode());
}

class TestInfoClient : public SipInfoClient {
public:
    TestInfoClient(const CallElement& e, Events& ev) : SipInfoClient(e), m_events(ev) {}

protected:
    void OnInfoResponse(const std::shared_ptr<SipResponse>& r) override {
        m_events.push_back("info " + Code(r));
    }
    void OnInfoFailed() override { m_events.push_back("info failed"); }

private:
    Events& m_events;
};

class TestOptionsClient : public SipOptionsClient {
public:
    TestOptionsClient(const CallElement& e, Events& ev) : SipOptionsClient(e), m_events(ev) {}

protected:
    void OnOptionsResponse(const std::shared_ptr<SipResponse>& r) override {
        m_events.push_back("options " + Code(r));
    }
    void OnOptionsFailed() override { m_events.push_back("options failed"); }

private:
    Events& m_events;
};

class TestReferClient : public SipReferClient {
public:
    TestReferClient(const CallElement& e, Events& ev) : SipReferClient(e), m_events(ev) {}

protected:
    void OnReferResponse(const std::shared_ptr<SipResponse>& r) override {
        m_events.push_back("refer " + Code(r));
    }
    void OnReferFailed() override { m_events.push_back("refer failed"); }

private:
    Events& m_events;
};

class TestNotifyClient : public SipNotifyClient {
public:
    TestNotifyClient(const EventPackage& p, const CallElement& e, Events& ev)
        : SipNotifyClient(p, e), m_events(ev) {}

protected:
    void OnNotifyResponse(const std::shared_ptr<SipResponse>& r) override {
        m_events.push_back("notify " + Code(r));
    }
    void OnNotifyFailed() override { m_events.push_back("notify failed"); }

private:
    Events& m_events;
};

class InDialogClientsTest : public ClientsFixture {
protected:
    void SetUp() override {
        ClientsFixture::SetUp();
        OnLoop([&] { MakeDialog(); });
    }
    void TearDown() override {
        OnLoop([&] { clients.clear(); });
        FinishTransactions();
        ClientsFixture::TearDown();
    }
    template <class T, class... Args>
    T& Make(Args&&... args) {
        T* made = OnLoop([&] {
            auto client = std::make_shared<T>(std::forward<Args>(args)..., *dialog, events);
            clients.push_back(client);
            return client.get();
        });
        return *made;
    }

    Events events;
    std::vector<std::shared_ptr<SipClient>> clients;
};

TEST_F(InDialogClientsTest, OnlyACstaInfoIsASignal) {
    const struct {
        std::shared_ptr<SipPayload> payload;
        std::string disposition;
        std::string type;
    } cases[] = {
        {std::make_shared<SipCstaPayload>("<AnswerCall/>"), "signal;handling=required",
         "application/csta+xml"},
        {std::make_shared<SipMediaControlPayload>("<media_control/>"), "(none)",
         "application/media_control+xml"},
    };
    for (const auto& c : cases) {
        auto& info = Make<TestInfoClient>();
        OnLoop([&] { info.Info(c.payload, false); });
        const std::string text = LastSent("INFO");
        EXPECT_EQ(HeaderValue(text, "Content-Disposition"), c.disposition);
        EXPECT_EQ(HeaderValue(text, "Content-Type"), c.type);
        EXPECT_EQ(HeaderValue(text, "Accept"), "application/zelvane_chat");
        EXPECT_EQ(text.rfind("INFO sip:bob@192.0.2.2:5060 ", 0), 0u);
        EXPECT_NE(HeaderValue(text, "To").find("tag=bt"), std::string::npos);
    }
    ASSERT_TRUE(Answer("INFO", 415));
    EXPECT_EQ(events, Events{"info 415"});
}

TEST_F(InDialogClientsTest, AShortInfoGivesUpAfterOneSecond) {
    auto& quick = Make<TestInfoClient>();
    OnLoop([&] { quick.Info(nullptr, true); });
    RunForMs(900);
    EXPECT_TRUE(events.empty());
    RunForMs(200);
    EXPECT_EQ(events, Events{"info failed"});
    auto& slow = Make<TestInfoClient>();
    OnLoop([&] { slow.Info(nullptr, false); });
    RunForMs(31000, 1000);
    EXPECT_EQ(events.size(), 1u);
    RunForMs(1000);
    EXPECT_EQ(events, (Events{"info failed", "info failed"}));
}

TEST_F(InDialogClientsTest, ReferAsksForNoSubscriptionOnlyWhenTold) {
    const struct {
        bool noReferSub;
        std::vector<std::string> after;  // the header names after Refer-To
    } cases[] = {
        {false, {"Supported", "Accept"}},
        {true, {"Refer-Sub", "Require", "Supported", "Accept"}},
    };
    for (const auto& c : cases) {
        auto& refer = Make<TestReferClient>();
        SipCSeq cseq =
            OnLoop([&] { return refer.Refer(Address("<sip:carol@example.com>"), c.noReferSub); });
        const std::string text = LastSent("REFER");
        auto names = HeaderNames(text);
        std::vector<std::string> after;
        bool seen = false;
        for (const auto& n : names) {
            if (n == "Refer-To") {
                seen = true;
                continue;
            }
            if (seen && n != "Content-Length") {
                after.push_back(n);
            }
        }
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(HeaderValue(text, "Refer-To"), "<sip:carol@example.com>");
        EXPECT_EQ(HeaderValue(text, "Supported"), "norefersub");
        if (c.noReferSub) {
            EXPECT_EQ(HeaderValue(text, "Refer-Sub"), "false");
            EXPECT_EQ(HeaderValue(text, "Require"), "norefersub");
        }
        EXPECT_EQ(HeaderValue(text, "Accept"), "application/zelvane_chat, message/sipfrag");
        EXPECT_EQ(HeaderValue(text, "CSeq"), std::to_string(cseq.m_nNumber) + " REFER");
        EXPECT_TRUE(cseq.m_bPresent);
    }
    ASSERT_TRUE(Answer("REFER", 202));
    EXPECT_EQ(events, Events{"refer 202"});
}

TEST_F(InDialogClientsTest, NotifySubscriptionStateCarriesOnlyTheParametersGiven) {
    const struct {
        std::string state;
        int expires;
        std::string reason;
        int retryAfter;
        std::string expect;
    } cases[] = {
        {"terminated", 0, "noresource", 0, "terminated;reason=noresource"},
        {"active", 60, "", 0, "active;expires=60"},
        {"terminated", 0, "probation", 30, "terminated;reason=probation;retry-after=30"},
    };
    for (const auto& c : cases) {
        EventPackage package("refer");
        package.m_sId = "5";
        auto& notify = Make<TestNotifyClient>(package);
        OnLoop([&] {
            notify.Notify(c.state, std::string("SIP/2.0 200 OK\0junk", 19), c.expires, c.reason,
                          c.retryAfter, false);
        });
        const std::string text = LastSent("NOTIFY");
        EXPECT_EQ(HeaderValue(text, "Subscription-State"), c.expect);
        EXPECT_EQ(HeaderValue(text, "Event"), "refer;id=5");
        EXPECT_EQ(HeaderValue(text, "Accept"), "(none)");
        EXPECT_EQ(HeaderValue(text, "Content-Type"), "message/sipfrag");
        EXPECT_EQ(Body(text), "SIP/2.0 200 OK");
    }
    auto& withAccept = Make<TestNotifyClient>(EventPackage("refer"));
    OnLoop([&] { withAccept.Notify("active", "SIP/2.0 100 Trying", 0, "", 0, true); });
    EXPECT_EQ(HeaderValue(LastSent("NOTIFY"), "Accept"),
              "application/zelvane_chat, message/sipfrag");
    ASSERT_TRUE(Answer("NOTIFY", 481));
    EXPECT_EQ(events, Events{"notify 481"});
}

TEST_F(InDialogClientsTest, OptionsReportsAnyFinalResponseAndAFailure) {
    auto& options = Make<TestOptionsClient>();
    OnLoop([&] { options.Options(nullptr); });
    EXPECT_EQ(HeaderValue(LastSent("OPTIONS"), "Accept"), "application/zelvane_chat");
    ASSERT_TRUE(Answer("OPTIONS", 100));
    // The answer of an in-dialog OPTIONS never re-points the dialog.
    ASSERT_TRUE(Answer("OPTIONS", 200, "", "Contact: <sip:elsewhere@198.51.100.9>\r\n"));
    OnLoop([&] {
        EXPECT_EQ(Context().remote.contact.GetURL()->ToString(), "sip:bob@192.0.2.2:5060");
        EXPECT_EQ(Context().remote.tag, "bt");
    });
    OnLoop([&] { options.Options(nullptr); });
    RunForMs(32000, 1000);
    EXPECT_EQ(events, (Events{"options 200", "options failed"}));
}

TEST_F(InDialogClientsTest, AClientGoneBeforeItsResponseHearsNothing) {
    auto& info = Make<TestInfoClient>();
    OnLoop([&] {
        info.Info(nullptr, false);
        clients.clear();
    });
    ASSERT_TRUE(Answer("INFO", 200));
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace zor::sip::test
