// The Lync user model: identity matching, texts and the two builders.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "conference/lync/User.h"

namespace conference::lync::test {
namespace {

// Checks the Lync user model by building small values by hand and comparing them with exact
// expected results. One helper makes each UserIdentity from a URI, endpoint ids and an alternate
// URI, so a table row can state both sides of a comparison in one expression. The class here is a
// second kind of User::Identity whose own IsEqual refuses everything, so a match could come only
// from the UserIdentity being asked. The builder test reads its results back through the same
// identity type. Each test makes its own objects, so no order between them matters.
class OtherIdentity : public User::Identity {
public:
    std::string ToString() const override { return GetUri(); }
    bool IsEqual(const std::shared_ptr<User::Identity>&) const override { return false; }
    bool IsEmpty() const override { return GetUri().empty(); }
};

std::shared_ptr<UserIdentity> Identity(const std::string& uri, const std::vector<std::string>& ids,
                                       const std::string& alternate = "") {
    auto identity = std::make_shared<UserIdentity>(uri, ids);
    identity->SetAlternateUri(alternate);
    return identity;
}

TEST(LyncUserIdentity, SharedEndpointOrEqualAddressMatches) {
    struct Row {
        const char* name;
        std::shared_ptr<UserIdentity> mine;
        std::shared_ptr<UserIdentity> theirs;
        // The expected answer of mine->IsEqual(theirs) only; the reverse call can differ, because
        // the alternate URI counts on the asking side alone.
        bool equal;
    };
    // The rows fix where the address comparison is loose and where it is strict. Parameters after
    // the address and the case of the host don't count, and a missing scheme matches sip: but
    // sips: does not. The user part and endpoint ids are case-sensitive, and an address must match
    // as a whole, so example.com differs from example.co.
    const std::vector<Row> rows = {
        {"same uri", Identity("sip:bob@example.com", {}), Identity("sip:bob@example.com", {}), true},
        {"scheme written on one side", Identity("sip:bob@example.com", {}), Identity("bob@example.com", {}), true},
        {"scheme written on the other", Identity("bob@example.com", {}), Identity("sip:bob@example.com", {}), true},
        {"parameters cut", Identity("sip:bob@example.com;gruu;opaque=user:epid:x", {}),
         Identity("sip:bob@example.com", {}), true},
        {"host case", Identity("sip:bob@EXAMPLE.com", {}), Identity("sip:bob@example.com", {}), true},
        {"user case", Identity("sip:Bob@example.com", {}), Identity("sip:bob@example.com", {}), false},
        {"other scheme", Identity("sips:bob@example.com", {}), Identity("sip:bob@example.com", {}), false},
        {"prefix of the host", Identity("sip:bob@example.com", {}), Identity("sip:bob@example.co", {}), false},
        {"suffix of the user", Identity("sip:jimbob@example.com", {}), Identity("sip:bob@example.com", {}), false},
        {"contained the other way", Identity("sip:bob@example.com", {}), Identity("sip:bob@example.com.evil", {}), false},
        {"same telephone uri", Identity("tel:+15551234", {}), Identity("tel:+15551234;phone-context=x", {}), true},
        {"other telephone uri", Identity("tel:+15551234", {}), Identity("tel:+15551235", {}), false},
        {"shared endpoint, other uris", Identity("sip:a@example.com", {"{1}", "{2}"}),
         Identity("sip:b@example.com", {"{3}", "{2}"}), true},
        {"shared endpoint, no uris", Identity("", {"{1}"}), Identity("", {"{1}"}), true},
        {"endpoint case", Identity("", {"{a}"}), Identity("", {"{A}"}), false},
        {"my uri empty", Identity("", {"{1}"}), Identity("sip:b@example.com", {"{2}"}), false},
        {"their uri empty", Identity("sip:b@example.com", {"{1}"}), Identity("", {"{2}"}), false},
        {"alternate uri", Identity("sip:+15551234@example.com;user=phone", {}, "sip:bob@example.com"),
         Identity("sip:bob@example.com", {}), true},
        {"their alternate never read", Identity("sip:bob@example.com", {}),
         Identity("sip:x@example.com", {}, "sip:bob@example.com"), false},
        {"alternate is no substring", Identity("sip:x@example.com", {}, "sip:bob@example.com"),
         Identity("sip:bo@example.com", {}), false},
    };
    for (const Row& row : rows) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the row's name is what tells several
        // failures apart.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.mine->IsEqual(row.theirs), row.equal);
    }
}

// Both identities carry the same URI, so a comparison by URI alone would pass here; the kind of
// the other identity has to be checked before its address.
TEST(LyncUserIdentity, OtherFlavourOrNoIdentityNeverMatches) {
    const auto mine = Identity("sip:bob@example.com", {"{1}"});
    auto other = std::make_shared<OtherIdentity>();
    other->SetUri("sip:bob@example.com");
    EXPECT_FALSE(mine->IsEqual(other));
    // An empty pointer is a valid argument and gives false; IsEqual must test it before reading
    // through it.
    EXPECT_FALSE(mine->IsEqual(nullptr));
}

// The ids given to the constructor and those added later follow one rule: a repeated id is dropped
// and the first occurrence keeps its place. {1},{2},{1} becomes {1},{2}; adding {2} changes
// nothing, and {3} then lands at index 2 in the text.
TEST(LyncUserIdentity, TextsAndEndpointIdsKeptOnce) {
    const auto identity = Identity("sip:bob@example.com", {"{1}", "{2}", "{1}"}, "sip:b@example.com");
    EXPECT_EQ(identity->GetEndpointIds(), (std::vector<std::string>{"{1}", "{2}"}));
    identity->AddEndpointId("{2}");
    identity->AddEndpointId("{3}");
    EXPECT_EQ(identity->ToString(),
              "URI: sip:bob@example.comAlternate URI: sip:b@example.com, EndpointID[0]: {1}, "
              "EndpointID[1]: {2}, EndpointID[2]: {3}");
    EXPECT_FALSE(identity->IsEmpty());
    // Endpoint ids don't make an identity non-empty: this one has {1} but no URI and still counts
    // as empty.
    EXPECT_TRUE(UserIdentity(std::vector<std::string>{"{1}"}).IsEmpty());
    EXPECT_EQ(UserIdentity("sip:a@example.com").ToString(), "URI: sip:a@example.comAlternate URI: ");
}

TEST(LyncUserModel, SessionAndPrivilegeTexts) {
    EndpointMediaSession session("{G}");
    session.audioMediaId = "1";
    session.videoMediaId = "2";
    EXPECT_EQ(session.ToString(), "Session GUID: {G}Audi oMedia ID: 1Video Media ID: 2");
    // The GUID is compared character by character, so another case or a trailing blank makes a
    // different session.
    EXPECT_TRUE(session.IsEqual("{G}"));
    EXPECT_FALSE(session.IsEqual("{g}"));
    EXPECT_FALSE(session.IsEqual("{G} "));
    // A session made without arguments must start with no media in either direction, neither muted
    // nor on hold.
    const EndpointMediaSession fresh;
    EXPECT_EQ(fresh.audioMode, KDMM_NONE);
    EXPECT_EQ(fresh.videoMode, KDMM_NONE);
    EXPECT_FALSE(fresh.muted);
    EXPECT_FALSE(fresh.onHold);
    EXPECT_EQ(UserPrivilege("presenter").ToString(), "Role: presenter");
}

// The two BuildUser overloads differ in what they derive. The long one takes privilege, endpoint
// ids and sessions and leaves the alternate URI empty; the short one fills the alternate URI from
// the URI and leaves the rest unset.
TEST(LyncUserBuilder, RosterAndLocalUsers) {
    const auto privilege = std::make_shared<UserPrivilege>("attendee");
    const User::MediaSessionCollection sessions = {std::make_shared<EndpointMediaSession>("{1}")};
    const User roster = UserBuilder::BuildUser("sip:bob@example.com;gruu", "Bob", KDPS_Connected,
                                               privilege, {"{1}", "{1}"}, sessions);
    // User holds its identity as the base type, so the cast is needed to reach the alternate URI
    // and endpoint ids; the assertion after it stops the test before a null pointer is used.
    const auto rosterIdentity = std::dynamic_pointer_cast<UserIdentity>(roster.identity);
    ASSERT_TRUE(rosterIdentity);
    EXPECT_EQ(rosterIdentity->GetUri(), "sip:bob@example.com;gruu");
    EXPECT_EQ(rosterIdentity->GetAlternateUri(), "");
    EXPECT_EQ(rosterIdentity->GetEndpointIds(), (std::vector<std::string>{"{1}"}));
    EXPECT_EQ(roster.displayName, "Bob");
    EXPECT_EQ(roster.state, KDPS_Connected);
    // No reason code is passed to either overload, so success is the builder's own default, even
    // for the pending user below.
    EXPECT_EQ(roster.reasonCode, KDPRC_Success);
    EXPECT_EQ(roster.privilege, privilege);
    // The vectors hold shared pointers, which compare by address: the user must refer to the very
    // sessions passed in, and equal copies would fail. The privilege above is checked the same
    // way.
    EXPECT_EQ(roster.mediaSessions, sessions);
    EXPECT_FALSE(roster.isMaintainance);
    EXPECT_FALSE(roster.isHighPriority);

    const User local = UserBuilder::BuildUser("sip:carol@example.com;user=phone", "Carol", KDPS_Pending);
    const auto localIdentity = std::dynamic_pointer_cast<UserIdentity>(local.identity);
    ASSERT_TRUE(localIdentity);
    EXPECT_EQ(localIdentity->GetUri(), "sip:carol@example.com;user=phone");
    EXPECT_EQ(localIdentity->GetAlternateUri(), "sip:carol@example.com");
    EXPECT_TRUE(localIdentity->GetEndpointIds().empty());
    EXPECT_EQ(local.displayName, "Carol");
    EXPECT_EQ(local.state, KDPS_Pending);
    EXPECT_EQ(local.reasonCode, KDPRC_Success);
    EXPECT_FALSE(local.privilege);
    EXPECT_TRUE(local.mediaSessions.empty());
}

}  // namespace
}  // namespace conference::lync::test
