// The location profile answer read into its description: name, rules in
// document order, skipped rules, failures, and the bounds on what is stored.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zor/msproto/LocationProfileDocument.h"

namespace zor::msproto {
namespace {

using Read = LocationProfileReadResult;

// The inner text is inserted as it is, so callers pass finished XML. The namespace can be replaced
// to test elements from a foreign one.
std::string Profile(const std::string& inner,
                    const std::string& ns = kLocationProfileNamespace) {
    return "<LocationProfileDescription xmlns=\"" + ns + "\">" + inner +
           "</LocationProfileDescription>";
}

// Writes a complete rule with all three elements; rules with a missing element are spelled out by
// hand in the tests.
std::string Rule(const std::string& pattern, const std::string& translation,
                 const std::string& internal) {
    return "<Rule><Pattern>" + pattern + "</Pattern><Translation>" + translation +
           "</Translation><InternalEnterpriseExtension>" + internal +
           "</InternalEnterpriseExtension></Rule>";
}

// The incomplete rule stands between two complete ones, so the test shows that reading goes on
// after a skip and that the last rule moves up to index 1.
TEST(LocationProfileDocument, ReadsNameAndRulesInOrderSkippingARuleWithoutTranslation) {
    const std::string text = Profile(
        "<Name>Site A</Name>" + Rule("^(\\d{4})$", "+4930123$1", "true") +
        "<Rule><Pattern>^0(\\d+)$</Pattern><InternalEnterpriseExtension>false"
        "</InternalEnterpriseExtension></Rule>" +
        Rule("^00(\\d+)$", "+$1", "false"));
    LocationProfileDescription d;
    const Read r = ReadLocationProfileDocument(text, d);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(d.name, "Site A");
    ASSERT_EQ(d.rules.size(), 2u);
    EXPECT_EQ(d.rules[0].pattern, "^(\\d{4})$");
    EXPECT_EQ(d.rules[0].translation, "+4930123$1");
    EXPECT_TRUE(d.rules[0].internalEnterpriseExtension);
    EXPECT_EQ(d.rules[1].pattern, "^00(\\d+)$");
    EXPECT_FALSE(d.rules[1].internalEnterpriseExtension);
    // A skipped rule leaves its reason in the result and does not turn the reading into a failure.
    EXPECT_EQ(r.skipped, std::vector<Read::Skip>{Read::MissingTranslation});
    EXPECT_TRUE(d.externalAccessPrefix.empty());
}

TEST(LocationProfileDocument, OnlyLowerCaseTrueSetsTheExtensionFlag) {
    const struct {
        const char* text;
        // The other spellings, even the empty text, still count as a present element: the rule is
        // kept with the flag off.
        bool flag;
    } cases[] = {{"true", true}, {"True", false}, {"1", false}, {"TRUE", false}, {"", false}};
    for (const auto& c : cases) {
        LocationProfileDescription d;
        ASSERT_TRUE(ReadLocationProfileDocument(Profile("<Name>n</Name>" + Rule("p", "t", c.text)), d).ok());
        ASSERT_EQ(d.rules.size(), 1u) << c.text;
        EXPECT_EQ(d.rules[0].internalEnterpriseExtension, c.flag) << c.text;
    }
}

// The elements are checked in the order pattern, translation, extension, and each rule reports one
// reason. The first rule lacks both pattern and extension but gives only MissingPattern.
TEST(LocationProfileDocument, SkipsEachRuleAtItsFirstMissingElement) {
    const std::string text = Profile(
        "<Name>n</Name>"
        "<Rule><Translation>t</Translation></Rule>"
        "<Rule><Pattern>p</Pattern></Rule>"
        "<Rule><Pattern>p</Pattern><Translation>t</Translation></Rule>");
    LocationProfileDescription d;
    const Read r = ReadLocationProfileDocument(text, d);
    ASSERT_TRUE(r.ok());
    // The document is still valid when every rule has been skipped; it just ends up with a name
    // and no rules.
    EXPECT_TRUE(d.rules.empty());
    EXPECT_EQ(r.skipped, (std::vector<Read::Skip>{Read::MissingPattern, Read::MissingTranslation,
                                                  Read::MissingInternalEnterpriseExtension}));
}

// The checks run from the outside in: well-formed text, then the root, then the name. With
// "urn:other" the root still passes, but the name in the foreign namespace is not found, so the
// kind is MissingName and not WrongRoot.
TEST(LocationProfileDocument, FailuresReportTheirKind) {
    const struct {
        std::string text;
        Read::Kind kind;
    } cases[] = {
        {"<LocationProfileDescription", Read::NotWellFormed},
        {"", Read::NotWellFormed},
        {"<roamingData/>", Read::WrongRoot},
        {Profile("<Rule/>"), Read::MissingName},
        {Profile("<Name>n</Name>", "urn:other"), Read::MissingName},
    };
    for (const auto& c : cases) {
        LocationProfileDescription d;
        EXPECT_EQ(ReadLocationProfileDocument(c.text, d).kind, c.kind) << c.text;
    }
}

TEST(LocationProfileDocument, StoresAtMostTheBoundedNumberOfRulesAndPatternLength) {
    std::string rules;
    // Two more than the limit, and one further rule is put in front below, so three of them find
    // no room.
    for (std::size_t i = 0; i < kMaxNormalizationRules + 2; ++i) {
        rules += Rule("p" + std::to_string(i), "t", "false");
    }
    // This pattern is one character too long and comes when the list is already full. It is
    // reported as PatternTooLong, so the length is checked before the count.
    rules += Rule(std::string(kMaxRulePatternLength + 1, 'x'), "t", "false");
    LocationProfileDescription d;
    const Read r = ReadLocationProfileDocument(
        Profile("<Name>n</Name>" + Rule(std::string(kMaxRulePatternLength, 'y'), "t", "false") + rules), d);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(d.rules.size(), kMaxNormalizationRules);
    // A pattern of exactly the maximum length is still stored; the bound is inclusive.
    EXPECT_EQ(d.rules[0].pattern.size(), kMaxRulePatternLength);
    // The long "y" rule takes the first place, which leaves the limit minus one for "p0" onwards.
    // The last stored number is therefore the limit minus two.
    EXPECT_EQ(d.rules.back().pattern, "p" + std::to_string(kMaxNormalizationRules - 2));
    EXPECT_EQ(r.skipped, (std::vector<Read::Skip>{Read::TooManyRules, Read::TooManyRules,
                                                  Read::TooManyRules, Read::PatternTooLong}));
}

}  // namespace
}  // namespace zor::msproto
