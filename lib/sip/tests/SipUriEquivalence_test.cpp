/*
 * Runs tables of SIP URI texts through IsSipUriEquivalent and IsComparableSipUri and checks the
 * verdicts. Pairs with a known answer go through one helper that asks in both argument orders,
 * because equivalence has to be symmetric. The last test covers texts that are refused, which are
 * equivalent to nothing, not even to themselves, and tries the length limit from both sides.
 */
#include "zor/sip/SipUriEquivalence.h"

#include <gtest/gtest.h>

#include <string>

#include "SipUriExamples.h"

namespace zor::sip {
namespace {

using test::UriPair;

// A rule such as "on one side only" can be coded for one argument and forgotten for the other, so
// a row is given once and checked both ways.
void ExpectBothOrders(const UriPair& p) {
    // The expectations below fail on the same source lines for whichever row is running; the trace
    // names the pair.
    SCOPED_TRACE(std::string(p.a) + " | " + p.b);
    EXPECT_EQ(IsSipUriEquivalent(p.a, p.b), p.equivalent);
    EXPECT_EQ(IsSipUriEquivalent(p.b, p.a), p.equivalent);
}

TEST(SipUriEquivalenceTest, Rfc3261ExamplePairsGetTheRfcsVerdict) {
    for (const auto& p : test::kRfc3261UriPairs) {
        ExpectBothOrders(p);
    }
}

TEST(SipUriEquivalenceTest, EachComparisonRuleDecidesItsPair) {
    // One row shows why decoding must happen once: "a%253Bb" decodes to "a%3Bb", and a second
    // pass, or comparing decoded text with raw text, would make it equal to the other side.
    const UriPair pairs[] = {
        // Scheme.
        {"sip:alice@atlanta.com", "sips:alice@atlanta.com", false},
        {"SIPS:alice@atlanta.com", "sips:alice@atlanta.com", true},
        // User and password: with case, present on both or on neither.
        {"sip:alice:secret@atlanta.com", "sip:alice:secret@atlanta.com", true},
        {"sip:alice:secret@atlanta.com", "sip:alice:Secret@atlanta.com", false},
        {"sip:alice:secret@atlanta.com", "sip:alice@atlanta.com", false},
        {"sip:alice:@atlanta.com", "sip:alice@atlanta.com", false},
        {"sip:atlanta.com", "sip:alice@atlanta.com", false},
        {"sip:+1-212-555-1212:1234@gateway.com;user=phone",
         "sip:+1-212-555-1212:1234@gateway.com;user=phone", true},
        // Escapes: unreserved characters equal their escapes (either digit
        // case), reserved ones and "%" do not.
        {"sip:%61%6C%69ce@atlanta.com", "sip:%61%6c%69ce@atlanta.com", true},
        {"sip:%61%6C%69ce@atlanta.com", "sip:alice@atlanta.com", true},
        {"sip:%41lice@atlanta.com", "sip:alice@atlanta.com", false},
        {"sip:a;b@atlanta.com", "sip:a%3bb@atlanta.com", false},
        {"sip:a%3Bb@atlanta.com", "sip:a%3bb@atlanta.com", true},
        {"sip:a%253Bb@atlanta.com", "sip:a%3Bb@atlanta.com", false},
        {"sip:alice@atlanta.com;x=%41", "sip:alice@atlanta.com;x=a", true},
        // Host and port.
        {"sip:alice@[2001:DB8::1]", "sip:alice@[2001:db8::1]", true},
        {"sip:alice@192.0.2.4:5060", "sip:alice@192.0.2.4:5060", true},
        {"sip:alice@192.0.2.4:5060", "sip:alice@192.0.2.4:5061", false},
        {"sips:alice@atlanta.com", "sips:alice@atlanta.com:5061", false},
        // Parameters with a default: never on one side only.
        {"sip:alice@atlanta.com", "sip:alice@atlanta.com;user=ip", false},
        {"sip:alice@atlanta.com", "sip:alice@atlanta.com;method=INVITE", false},
        {"sip:alice@atlanta.com", "sip:alice@atlanta.com;ttl=1", false},
        {"sip:alice@atlanta.com", "sip:alice@atlanta.com;maddr=239.255.255.1", false},
        {"sip:alice@atlanta.com;ttl=16;maddr=ATLANTA.com",
         "sip:alice@atlanta.com;maddr=atlanta.com;ttl=16", true},
        {"sip:alice@atlanta.com;ttl=16", "sip:alice@atlanta.com;ttl=15", false},
        {"sip:alice@atlanta.com;method=INVITE", "sip:alice@atlanta.com;method=BYE", false},
        // Other parameters: on one side ignored, on both compared.
        {"sip:alice@atlanta.com;lr", "sip:alice@atlanta.com", true},
        {"sip:alice@atlanta.com;lr", "sip:alice@atlanta.com;lr=on", false},
        {"sip:alice@atlanta.com;x=1;x=2", "sip:alice@atlanta.com;x=2;x=1", true},
        {"sip:alice@atlanta.com;x=1;x=2", "sip:alice@atlanta.com;x=1", false},
        // Headers: the same names with the same values, in any order.
        {"sip:alice@atlanta.com?Subject=hi", "sip:alice@atlanta.com?subject=HI", true},
        {"sip:alice@atlanta.com?subject=hi", "sip:alice@atlanta.com?subject=ho", false},
        {"sip:alice@atlanta.com?a=1&b=2", "sip:alice@atlanta.com?b=2", false},
        {"sip:alice@atlanta.com?a=", "sip:alice@atlanta.com?a=", true},
        {"sip:alice@atlanta.com?a=", "sip:alice@atlanta.com", false},
    };
    for (const auto& p : pairs) {
        ExpectBothOrders(p);
    }
}

TEST(SipUriEquivalenceTest, MalformedTextsAreEquivalentToNothing) {
    // The part in front of the run of "a" is 24 characters, so this text is 24 over the limit. Its
    // form is otherwise valid, which leaves length as the reason for refusal.
    const std::string tooLong =
        "sip:alice@atlanta.com;x=" + std::string(kMaxComparedUriLength, 'a');
    // The entry with an embedded NUL gives its length, 21 visible characters plus the NUL. Built
    // from the bare literal, the string would end at the NUL and be a valid URI.
    const std::string texts[] = {
        "",
        "sip:",
        "alice@atlanta.com",
        "tel:+1-212-555-1212",
        " sip:alice@atlanta.com",
        "sip:alice@atlanta.com ",
        "<sip:alice@atlanta.com>",
        "sip:alice@atlanta.com;",
        "sip:alice@atlanta.com;=1",
        "sip:alice@atlanta.com?",
        "sip:alice@atlanta.com?subject",
        "sip:alice@atlanta.com:99999",
        "sip:alice@atlanta.com:",
        "sip:alice@",
        "sip:alice@atlanta.com;user=nobody",
        "sip:alice@atlanta.com\r\n",
        std::string("sip:alice@atlanta.com\0", 22),
        tooLong,
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_FALSE(IsComparableSipUri(text));
        // Equal bytes are not enough: a shortcut that returns true for identical arguments before
        // checking their form would fail here.
        EXPECT_FALSE(IsSipUriEquivalent(text, text));
        // A valid partner in either position shows that both arguments are checked.
        EXPECT_FALSE(IsSipUriEquivalent(text, "sip:alice@atlanta.com"));
        EXPECT_FALSE(IsSipUriEquivalent("sip:alice@atlanta.com", text));
    }
    // Subtracting the 24 characters of prefix makes the text exactly kMaxComparedUriLength long,
    // so the limit itself is still accepted.
    const std::string longest =
        "sip:alice@atlanta.com;x=" + std::string(kMaxComparedUriLength - 24, 'a');
    EXPECT_TRUE(IsSipUriEquivalent(longest, longest));
}

}  // namespace
}  // namespace zor::sip
