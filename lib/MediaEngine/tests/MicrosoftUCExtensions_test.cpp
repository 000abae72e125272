// The UC answers from the process's provisioning manager, on a dispatcher of
// simulated time: fixed answers without a running refresher, the location
// profile's dial rules, the E.164 and emergency tests and the telephony mode.

#include "MediaEngine/MicrosoftUCExtensions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "FakeEndpointInfo.h"
#include "LogCapture.h"
#include "TestEndpoint.h"
#include "zor/msproto/ProvisioningMngr.h"
#include "zor/msproto/ProvisioningRefresher.h"
#include "zor/sip/SipAddressParser.h"

namespace {

using zor::msproto::LocationProfileDescription;
using zor::msproto::NormalizationRule;
using zor::msproto::ProvisioningMngr;
using zor::msproto::ProvisioningRefresher;

// The tests touch the manager and ask m_uc for its answers inside Run, on the dispatcher.
// Provisioning is optional: a test that does not call Provision sees the answers given without it.
class MicrosoftUCExtensionsTest : public zor::net::test::DispatcherFixture {
protected:
    // Waits for the callable and hands back its result, so the lambdas can safely capture the
    // test's local variables by reference.
    template <class F>
    auto Run(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }

    // A refresher that is never started stands for the endpoint's.
    void Provision() {
        Run([&] {
            // This shared pointer keeps the process's manager alive until TearDown drops it.
            m_manager = ProvisioningMngr::Obtain();
            const SipAddress account =
                zor::sip::SipAddressParser("<sip:alice@example.com>").GetAddress();
            SipContact contact;
            contact = zor::sip::SipAddressParser("<sip:alice@127.0.0.1:5062>").GetAddress();
            m_refresher =
                std::make_unique<ProvisioningRefresher>(&m_info, account, contact, nullptr, nullptr);
            // The manager gets a plain pointer while the fixture keeps ownership, so TearDown has
            // to release it before the refresher is destroyed.
            m_manager->SetRefresher(m_refresher.get());
        });
    }
    // Needs a manager, so Provision comes first. The name given here turns up as the phone-context
    // of results that are not E.164 numbers.
    void SetProfile(const std::string& name, std::vector<NormalizationRule> rules) {
        Run([&] {
            LocationProfileDescription profile;
            profile.name = name;
            profile.rules = std::move(rules);
            m_manager->SetLocationProfileDescription(profile);
        });
    }
    std::string Normalize(const std::string& dial) {
        return Run([&] { return m_uc.NormalizeDialString(dial); });
    }

    // The order matters: the manager lets go of the refresher before that is destroyed, and the
    // manager itself goes last. A test that obtained a manager without a refresher passes null
    // here.
    void TearDown() override {
        Run([&] {
            if (m_manager) {
                m_manager->ReleaseRefresher(m_refresher.get());
            }
            m_refresher.reset();
            m_manager.reset();
            // No one else may still hold the manager, or the next test would begin with this one's
            // provisioning.
            EXPECT_EQ(ProvisioningMngr::Current(), nullptr);
        });
    }

    // The refresher keeps company with this object through its address, so it is declared earlier
    // and destroyed later.
    zor::sip::test::FakeEndpointInfo m_info;
    // Declared before m_endpoint and m_uc, whose initializers use it.
    zor::base::SettingsIO m_store = zor::base::SettingsIO::CreateDummySettingsIO("uc");
    endpoint::test::TestEndpoint m_endpoint{"uc", m_store,
                                            std::make_shared<endpoint::test::TestEndpointParts>()};
    MicrosoftUCExtensions m_uc{m_store.CreateSubkeySettingsIO(MicrosoftUCExtensions::SETTINGS_KEY),
                               m_endpoint};
    std::shared_ptr<ProvisioningMngr> m_manager;
    std::unique_ptr<ProvisioningRefresher> m_refresher;
};

TEST_F(MicrosoftUCExtensionsTest, WithoutARunningRefresherTheAnswersAreFixed) {
    EXPECT_STREQ(MicrosoftUCExtensions::SETTINGS_KEY, "");
    // Run twice with the same expectations; the trace text tells which of the two failed. The
    // fixed answer is the dial string behind "tel:", without a phone-context.
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        Run([&] {
            EXPECT_EQ(m_uc.GetProvisioningMngrPtr(), nullptr);
            EXPECT_EQ(m_uc.NormalizeDialString("1234"), "tel:1234");
            EXPECT_FALSE(m_uc.TelephonyEnabled());
            EXPECT_FALSE(m_uc.IsEmergencyDialString("911"));
            EXPECT_TRUE(m_uc.IsAudioVideoEnabled());
        });
    };
    check("no manager");
    // A manager that only a watcher holds is not the endpoint's provisioning.
    Run([&] {
        m_manager = ProvisioningMngr::Obtain();
        LocationProfileDescription profile;
        profile.name = "branch";
        // The values are chosen to show up if this manager were used by mistake: "1234" would
        // become "tel:+71234" and "RccOnly" would turn audio and video off.
        profile.rules = {{"^(\\d{4})$", "+7$1", false}};
        m_manager->SetLocationProfileDescription(profile);
        m_manager->SetUserProperties("RccOnly", "");
    });
    check("manager without a refresher");
}

TEST_F(MicrosoftUCExtensionsTest, TheProfileRulesNormalizeDialStrings) {
    Provision();
    // A result that is an E.164 number stands alone after "tel:"; another one gets the profile
    // name as phone-context. With the branch rule "1234" becomes "+71234", while "12345" matches
    // nothing and keeps its text with ";phone-context=branch".
    struct Case {
        const char* name;
        std::string profile;
        std::vector<NormalizationRule> rules;
        std::string dial;
        std::string expected;
    };
    const std::vector<NormalizationRule> branch = {{"^(\\d{4})$", "+7$1", false}};
    std::string tenGroups;
    // Ten groups of one digit each. On "1234567890" group ten is "0", so "+$10$1$2$3" gives
    // "+0123"; reading $10 as $1 and a 0 would give "+10123".
    for (int i = 0; i < 10; ++i) {
        tenGroups += "(\\d)";
    }
    // One character over the limit and exactly at it. The longer string matches the rule's pattern
    // too but comes back without even a phone-context; the other becomes "+1", too short for
    // E.164, and so gets one.
    const std::string longDial(MicrosoftUCExtensions::kMaxDialStringLength + 1, '5');
    const std::string longestDial(MicrosoftUCExtensions::kMaxDialStringLength, '5');
    // Some traces: "9123" becomes "123" by the first rule, and the second, which would turn "123"
    // into "+44123", is not tried on that result. In "$1999" group one is the text "$1" and group
    // two "999", so "+$1$2" gives "+$1999" and the inserted "$1" is not replaced again. With two
    // groups "$3" stays as text, so "1234" gives "+1$3234", which the dollar sign keeps from being
    // an E.164 number.
    const Case cases[] = {
        {"four digits", "branch", branch, "1234", "tel:+71234"},
        {"five digits", "branch", branch, "12345", "tel:12345;phone-context=branch"},
        {"first of two matching rules", "p", {{"^(\\d+)$", "+1$1", false}, {"^(\\d+)$", "+2$1", false}},
         "5550100", "tel:+15550100"},
        {"rules see the dial string, not an earlier result", "p",
         {{"^9(\\d+)$", "$1", false}, {"^(\\d{3})$", "+44$1", false}}, "9123",
         "tel:123;phone-context=p"},
        {"translation without tokens", "p", {{"^0$", "+18005550199", false}}, "0",
         "tel:+18005550199"},
        {"group text is not rescanned", "p", {{"^(\\$1)(\\d+)$", "+$1$2", false}}, "$1999",
         "tel:+$1999;phone-context=p"},
        {"$10 is group ten", "p", {{"^" + tenGroups + "$", "+$10$1$2$3", false}},
         "1234567890", "tel:+0123"},
        {"$10 with one group is group one and 0", "p", {{"^(\\d{4})$", "+7$10", false}}, "1234",
         "tel:+712340"},
        {"a token above the groups stays", "p", {{"^(\\d)(\\d{3})$", "+$1$3$2", false}}, "1234",
         "tel:+1$3234;phone-context=p"},
        {"no rule matches, empty profile name", "", branch, "12", "tel:12;phone-context="},
        {"a bad pattern is skipped", "p", {{"^((\\d{4})$", "+9$1", false}, {"^(\\d{4})$", "+7$1", false}},
         "1234", "tel:+71234"},
        {"a dial string over the limit is left alone", "p", {{"^(5*)$", "+$1", false}}, longDial,
         "tel:" + longDial},
        {"a dial string at the limit is normalized", "p", {{"^(5*)$", "+1", false}}, longestDial,
         "tel:+1;phone-context=p"},
    };
    // Many cases use the name "p" with different rules, so the loop also fails if rules of an
    // earlier profile are kept because the name is the same.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetProfile(c.profile, c.rules);
        EXPECT_EQ(Normalize(c.dial), c.expected);
    }
}

// The rules are compiled once per location profile: a bad pattern warns
// once however often it is asked, and again for a new profile.
TEST_F(MicrosoftUCExtensionsTest, CompiledRulesAreKeptPerLocationProfile) {
    Provision();
    zor::net::test::LogCapture log("MicrosoftUCExtensions");
    // The first pattern has an unclosed group and cannot be compiled. The second must still be
    // applied.
    const std::vector<NormalizationRule> rules = {{"(", "x", false}, {"^(\\d{4})$", "+7$1", false}};
    SetProfile("branch", rules);
    EXPECT_EQ(Normalize("1234"), "tel:+71234");
    // A different dial string, so this answer cannot be a remembered result of the call before,
    // and the compiled rules have to serve again.
    EXPECT_EQ(Normalize("4321"), "tel:+74321");
    auto warnings = log.Messages(zor::log::Priority::Warn);
    // Two calls, one warning. The ASSERT guards the access to the first element below, whose text
    // counts rules from 1.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("NormalizeDialString: rule 1 of location profile skipped: ", 0),
              0u)
        << warnings[0];

    // A new profile with other rules is used at once.
    SetProfile("branch", {{"(", "x", false}, {"^(\\d{4})$", "+8$1", false}});
    EXPECT_EQ(Normalize("1234"), "tel:+81234");
    // The capture still holds the first warning, so 2 means exactly one more for the new profile,
    // although its bad rule is the same as before.
    EXPECT_EQ(log.Messages(zor::log::Priority::Warn).size(), 2u);
    SetProfile("other", {{"^(\\d{4})$", "+8$1", false}});
    EXPECT_EQ(Normalize("12345"), "tel:12345;phone-context=other");
}

TEST_F(MicrosoftUCExtensionsTest, TheOneRuleStepReportsWhetherItMatched) {
    // A recognisable value to show that a rule that does not match leaves the output alone.
    std::string out = "kept";
    EXPECT_FALSE(MicrosoftUCExtensions::getNormalizedDialString(
        "12345", NormalizationRule{"^(\\d{4})$", "+7$1", false}, out));
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(MicrosoftUCExtensions::getNormalizedDialString(
        "1234", NormalizationRule{"^(\\d{4})$", "+7$1", false}, out));
    EXPECT_EQ(out, "+71234");
    // A single step passes the error of a bad pattern on to its caller, whereas
    // NormalizeDialString logs a warning and goes on with the next rule.
    EXPECT_THROW(MicrosoftUCExtensions::getNormalizedDialString(
                     "1234", NormalizationRule{"(", "x", false}, out),
                 zor::base::RegExpException);
    // The form that takes a list of rules returns the number without "tel:", which
    // NormalizeDialString has in its results.
    EXPECT_EQ(MicrosoftUCExtensions::getNormalizedDialString(
                  "1234", {{"^(\\d{4})$", "+7$1", false}}, "branch"),
              "+71234");
    EXPECT_EQ(MicrosoftUCExtensions::convertInt(10), "10");
}

TEST_F(MicrosoftUCExtensionsTest, E164NumbersAreAPlusAndThreeToFifteenDigits) {
    // The edges are 3 and 15 digits: "+12" and the one with 16 fail. An ext parameter is allowed
    // but its digits do not count, so "+12;ext=345" fails, and a phone-context rules the number
    // out.
    const struct {
        const char* text;
        bool e164;
    } cases[] = {
        {"+12345", true},          {"+12", false},          {"12345", false},
        {"+12345;ext=55", true},   {"+123", true},          {"+123456789012345", true},
        {"+1234567890123456", false}, {"+12a45", false},    {"", false},
        {"+12;ext=345", false},    {"+12345;phone-context=x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MicrosoftUCExtensions::isE164Number(c.text), c.e164) << c.text;
    }
}

TEST_F(MicrosoftUCExtensionsTest, EmergencyNumbersAreTheDialStringAndTheMasks) {
    Provision();
    Run([&] {
        zor::msproto::ProvisioningData data;
        data.EmergencyDialString = "911";
        // The empty mask is there on purpose: it must not make an empty dial string an emergency
        // number.
        data.EmergencyDialMask = {"112", "", "999"};
        m_manager->NotifyRefresh(data, true);
    });
    // Plus signs at the ends and anything from the semicolon on do not count, so "+999+" is
    // compared as "999". "+" and ";x" then leave nothing and are refused. The rest must match in
    // full: "9*" is no wildcard, and the space in "911 " is not trimmed.
    const struct {
        const char* dial;
        bool emergency;
    } cases[] = {
        {"911", true},   {"+911", true},   {"911;phone-context=branch", true},
        {"9110", false}, {"112", true},    {"+999+", true},
        {"91", false},   {"9*", false},    {"", false},
        {"+", false},    {";x", false},    {"911 ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run([&] { return m_uc.IsEmergencyDialString(c.dial); }), c.emergency) << c.dial;
    }
}

TEST_F(MicrosoftUCExtensionsTest, TelephonyModeAndFlagComeFromTheProvisioning) {
    Provision();
    // Only the exact spellings "RccOnly" and "NoAudioVideo" turn audio and video off. Another
    // case, an unknown mode or none leaves them on.
    const struct {
        const char* mode;
        bool audioVideo;
    } modes[] = {
        {"RccOnly", false}, {"NoAudioVideo", false}, {"rcconly", true},
        {"UCEnabled", true}, {"?", true},             {"", true},
    };
    for (const auto& m : modes) {
        Run([&] { m_manager->SetUserProperties(m.mode, "tel:+15550100"); });
        EXPECT_EQ(Run([&] { return m_uc.IsAudioVideoEnabled(); }), m.audioVideo) << m.mode;
    }
    // The user properties alone, even with a telephone number, do not enable telephony. It takes a
    // location profile, for which an empty list of rules is enough.
    EXPECT_FALSE(Run([&] { return m_uc.TelephonyEnabled(); }));
    SetProfile("branch", {});
    EXPECT_TRUE(Run([&] { return m_uc.TelephonyEnabled(); }));
    // Overrides the location profile, which is still set at this point.
    Run([&] { m_manager->SetTelephonyNotSupported(); });
    EXPECT_FALSE(Run([&] { return m_uc.TelephonyEnabled(); }));
}

}  // namespace
