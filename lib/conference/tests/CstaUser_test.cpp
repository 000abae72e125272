// CSTA users: their texts, how identities find each other, the four ways of
// building a user, and the actions a privilege allows.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RootCapture.h"
#include "SipUriExamples.h"
#include "conference/csta/User.h"

namespace conference::csta::test {
namespace {

// Takes all four parts in a fixed order, with an empty string for a part that is not set. The
// constructor's second argument is the call ID, not the secure URI, so the other two go in through
// setters.
std::shared_ptr<UserIdentity> Identity(const std::string& uri, const std::string& secureUri,
                                       const std::string& id, const std::string& callId) {
    auto identity = std::make_shared<UserIdentity>(uri, callId);
    identity->SetSecureUri(secureUri);
    identity->SetId(id);
    return identity;
}

// RFC 3261 19.1.4's example pairs, each with the RFC's verdict.
TEST(CstaUserTest, UrisOfRfc3261CompareThroughIsEqual) {
    for (const auto& p : zor::sip::test::kRfc3261UriPairs) {
        SCOPED_TRACE(std::string(p.a) + " | " + p.b);
        // Both orders, by URI alone, by secure URI against URI, and by
        // secure URIs.
        EXPECT_EQ(Identity(p.a, "", "", "")->IsEqual(Identity(p.b, "", "", "")), p.equivalent);
        // The swapped order catches a comparison that looks at the parameters or headers of only
        // one side.
        EXPECT_EQ(Identity(p.b, "", "", "")->IsEqual(Identity(p.a, "", "", "")), p.equivalent);
        // Here the left side has only a secure URI and the right side only a plain one, so the
        // verdict must come from comparing across the two fields.
        EXPECT_EQ(Identity("", p.a, "", "")->IsEqual(Identity(p.b, "", "", "")), p.equivalent);
        EXPECT_EQ(Identity("", p.a, "", "")->IsEqual(Identity("", p.b, "", "")), p.equivalent);
    }
}

// Each pair again, straight after itself and after every other pair.
TEST(CstaUserTest, RepeatedUriComparisonsKeepTheirVerdicts) {
    // Builds fresh identities for each call, so a result can depend on earlier comparisons only
    // through something kept outside the identity objects.
    const auto equal = [](const char* a, const char* b) {
        return Identity(a, "", "", "")->IsEqual(Identity(b, "", "", ""));
    };
    // Runs each ordered combination of two pairs, including a pair with itself, so an answer
    // remembered for one pair would show up as a wrong verdict for another.
    for (const auto& p : zor::sip::test::kRfc3261UriPairs) {
        for (const auto& q : zor::sip::test::kRfc3261UriPairs) {
            SCOPED_TRACE(std::string(p.a) + " | " + p.b + " after " + q.a + " | " + q.b);
            EXPECT_EQ(equal(q.a, q.b), q.equivalent);
            EXPECT_EQ(equal(p.a, p.b), p.equivalent);
            // The same call twice in a row: the first follows a different pair, the second follows
            // itself, and both must give the table's verdict.
            EXPECT_EQ(equal(p.a, p.b), p.equivalent);
            // The table has no verdict for URIs taken from two different pairs, so this only asks
            // that both directions agree.
            EXPECT_EQ(equal(p.a, q.b), equal(q.b, p.a));
        }
    }
}

// The first criterion that both sides have set decides alone, even against the later ones. With c1
// against c2 the result is false although ID and URI match. With c1 against no call ID the
// decision passes on to the IDs, and with an ID on one side only it passes on to the URIs. Two
// empty values never count as a match.
TEST(CstaUserTest, CallIdDecidesThenIdThenUris) {
    const std::string alice = "sip:alice@example.com";
    const std::string bob = "sip:bob@example.com";
    const struct {
        const char* name;
        // IsEqual is called on a with b as its argument. The order matters, because a's secure URI
        // is tried against b's plain URI but not the other way round.
        std::shared_ptr<UserIdentity> a, b;
        bool equal;
    } rows[] = {
        {"equal call IDs, other URIs", Identity(alice, "", "p1", "c1"),
         Identity(bob, "", "p2", "c1"), true},
        {"other call IDs, equal URIs", Identity(alice, "", "p1", "c1"),
         Identity(alice, "", "p1", "c2"), false},
        {"one call ID, equal IDs, other URIs", Identity(alice, "", "p1", "c1"),
         Identity(bob, "", "p1", ""), true},
        {"no call IDs, other IDs, equal URIs", Identity(alice, "", "p1", ""),
         Identity(alice, "", "p2", ""), false},
        {"one ID, equal URIs", Identity(alice, "", "p1", ""), Identity(alice, "", "", ""), true},
        {"call ID only against URI only", Identity("", "", "", "c1"), Identity(alice, "", "", ""),
         false},
        {"call ID and secure URI against that URI", Identity("", alice, "", "c1"),
         Identity(alice, "", "", ""), true},
        {"secure URIs equal, URIs apart", Identity(bob, alice, "", ""), Identity("", alice, "", ""),
         true},
        // The other's secure URI is never compared with this URI.
        {"URI against the other's secure URI", Identity(alice, "", "", ""),
         Identity("", alice, "", ""), false},
        {"unparsable URIs", Identity("not a uri", "", "", ""), Identity("not a uri", "", "", ""),
         false},
        {"empty identities", Identity("", "", "", ""), Identity("", "", "", ""), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.a->IsEqual(row.b), row.equal);
    }
}

// Claims to equal everything and never to be empty, so a false result in the test below can come
// only from UserIdentity's own check.
class OtherIdentity : public User::Identity {
public:
    std::string ToString() const override { return "other"; }
    bool IsEqual(const std::shared_ptr<Identity>&) const override { return true; }
    bool IsEmpty() const override { return false; }
};

TEST(CstaUserTest, AnotherFlavoursIdentityIsNeverEqualAndComparisonsAreTraced) {
    zor::log::test::RootCapture capture("csta-user");
    const auto mine = Identity("sip:a@example.com", "sips:a@example.com", "p1", "c1");
    auto other = std::make_shared<OtherIdentity>();
    // URI and ID agree with those of mine, which leaves the type as the only reason to refuse.
    other->SetUri("sip:a@example.com");
    other->SetId("p1");
    EXPECT_FALSE(mine->IsEqual(other));
    EXPECT_FALSE(mine->IsEqual(nullptr));
    // An identity of another type and a null pointer are both turned down before a trace is
    // written.
    EXPECT_TRUE(capture.Messages().empty());

    // The URIs differ and the shared call ID c1 decides. The expected list has one entry, so a
    // comparison writes exactly one trace line, with both identities in their ToString form; the
    // ID p1 does not appear in it.
    EXPECT_TRUE(mine->IsEqual(Identity("sip:b@example.com", "", "", "c1")));
    const std::vector<std::string> expected = {
        "IsEqual: User A: URI: sip:a@example.com Secure URI: sips:a@example.com Call ID: c1 "
        "User B: URI: sip:b@example.com Secure URI:  Call ID: c1"};
    EXPECT_EQ(capture.Messages(), expected);
}

TEST(CstaUserTest, TextsOfIdentityPrivilegeAndSession) {
    // The ID "p" is set but left out of the text.
    EXPECT_EQ(Identity("sip:a@x", "sips:a@x", "p", "c")->ToString(),
              "URI: sip:a@x Secure URI: sips:a@x Call ID: c");
    EXPECT_EQ(UserIdentity("c9").ToString(), "URI:  Secure URI:  Call ID: c9");
    EXPECT_EQ(UserPrivilege().ToString(),
              "Clear Connection Permitted: 0, Hold Call Permitted: 0, Make Call Permitted: 0, "
              "Retrieve Call Permitted: 0");
    EXPECT_EQ(UserPrivilege(true, false, true, false).ToString(),
              "Clear Connection Permitted: 1, Hold Call Permitted: 0, Make Call Permitted: 1, "
              "Retrieve Call Permitted: 0");
    EXPECT_EQ(UserPrivilege(false, true, false, true).ToString(),
              "Clear Connection Permitted: 0, Hold Call Permitted: 1, Make Call Permitted: 0, "
              "Retrieve Call Permitted: 1");
    EXPECT_EQ(CallMediaSession("c7").ToString(), "Call ID: c7");
    EXPECT_EQ(CallMediaSession().ToString(), "Call ID: ");

    EXPECT_TRUE(CallMediaSession("c7").IsEqual("c7"));
    EXPECT_FALSE(CallMediaSession("c7").IsEqual("C7"));
    EXPECT_FALSE(CallMediaSession("c7").IsEqual("c7 "));
    // The explicit length of 3 keeps the NUL inside the string. The comparison must therefore
    // cover the full length and not stop at the NUL, as a C string comparison would.
    EXPECT_FALSE(CallMediaSession("c7").IsEqual(std::string("c7\0", 3)));
    EXPECT_TRUE(CallMediaSession().IsEqual(""));

    // The last two arguments are the maintenance and the high priority flag, in that order; giving
    // them different values shows in the text if they get swapped.
    const User user = UserBuilder::BuildUser(
        "sip:a@x", "Alice", KDPS_Connected, std::make_shared<UserPrivilege>(true, true, true, true),
        "c1", {std::make_shared<CallMediaSession>("m1")}, false, true);
    EXPECT_EQ(user.ToString(),
              "DisplayName: Alice\n"
              "Identity: URI: sip:a@x Secure URI:  Call ID: c1\n"
              "Privilege: Clear Connection Permitted: 1, Hold Call Permitted: 1, Make Call "
              "Permitted: 1, Retrieve Call Permitted: 1\n"
              "State: 2\nReasonCode: 0\nIsMaintainance: 0\nIsHighPriority: 1\n"
              "MediaSessions: \nCall ID: m1");

    // Only the call ID counts for emptiness: the last of these three identities has a URI and is
    // still empty.
    EXPECT_TRUE(UserIdentity("").IsEmpty());
    EXPECT_FALSE(UserIdentity("c1").IsEmpty());
    EXPECT_TRUE(UserIdentity("sip:a@x", "").IsEmpty());
}

// The password is the part of the user info after the colon, here 4711. The text shows eight
// asterisks for its four characters, so the mask does not follow the password's length.
TEST(CstaUserTest, TextsAndTracesCarryNoUriPassword) {
    zor::log::test::RootCapture capture("csta-user-secret");
    const auto focus = Identity("sip:conf:4711@engine.example.com;transport=tcp",
                                "sips:conf:4711@engine.example.com", "", "");
    EXPECT_EQ(focus->ToString(),
              "URI: sip:conf:********@engine.example.com;transport=tcp Secure URI: "
              "sips:conf:********@engine.example.com Call ID: ");
    // Comparisons still read the URIs as they are.
    EXPECT_TRUE(
        focus->IsEqual(Identity("sip:conf:4711@engine.example.com;transport=tcp", "", "", "")));
    // The two URIs differ only in the password, so they would look equal if the masked texts were
    // compared.
    EXPECT_FALSE(
        focus->IsEqual(Identity("sip:conf:4712@engine.example.com;transport=tcp", "", "", "")));
    const User user =
        UserBuilder::BuildUser("sip:conf:4711@engine.example.com", "Conf", KDPS_Connected);
    EXPECT_EQ(user.ToString().find("4711"), std::string::npos);
    // One line for each of the two comparisons above; neither ToString nor building the user
    // writes one. The count also keeps the loop below from passing on an empty list.
    ASSERT_EQ(capture.Messages().size(), 2u);
    for (const std::string& line : capture.Messages()) {
        EXPECT_EQ(line.find("4711"), std::string::npos) << line;
        EXPECT_EQ(line.find("4712"), std::string::npos) << line;
    }
}

// Gives access to the getters that the base identity lacks. The cast throws std::bad_cast for
// another identity type, which fails the test; the user must have an identity and must outlive the
// returned reference.
const UserIdentity& IdentityOf(const User& user) {
    return dynamic_cast<const UserIdentity&>(*user.identity);
}

TEST(CstaUserTest, BuildersFillTheirFieldsAndLeaveTheRest) {
    const auto privilege = std::make_shared<UserPrivilege>(true, true, false, false);
    const User::MediaSessionCollection sessions = {std::make_shared<CallMediaSession>("m1"),
                                                   std::make_shared<CallMediaSession>("m2")};

    const User full = UserBuilder::BuildUser("sip:a@x", "Alice", KDPS_Connected, privilege, "c1",
                                             sessions, true, true);
    EXPECT_EQ(IdentityOf(full).GetUri(), "sip:a@x");
    EXPECT_EQ(IdentityOf(full).GetCallId(), "c1");
    EXPECT_EQ(full.displayName, "Alice");
    EXPECT_EQ(full.state, KDPS_Connected);
    // Shared pointers compare by address, so this and the next check require the very objects
    // passed in, not equal copies.
    EXPECT_EQ(full.privilege, privilege);
    EXPECT_EQ(full.mediaSessions, sessions);
    EXPECT_TRUE(full.isMaintainance);
    EXPECT_TRUE(full.isHighPriority);

    const User named = UserBuilder::BuildUser("sip:b@x", "Bob", KDPS_Pending);
    // With two arguments the first string is a call ID, while in the three-argument form above it
    // is a URI. The type of the second argument then selects between a user with a state and one
    // with media sessions.
    const User byCall = UserBuilder::BuildUser("c2", KDPS_Disconnected);
    const User media = UserBuilder::BuildUser("c3", sessions);
    const struct {
        const char* name;
        // Refers to the locals above, which live until the end of the test.
        const User& user;
        const char* uri;
        const char* callId;
        const char* displayName;
        // A user built from media sessions carries no state of its own and must report it as not
        // set, so that it cannot be taken for a real state.
        KDParticipantState state;
        std::size_t sessions;
    } rows[] = {
        {"participant", named, "sip:b@x", "", "Bob", KDPS_Pending, 0},
        {"connection", byCall, "", "c2", "", KDPS_Disconnected, 0},
        {"media", media, "", "c3", "", kParticipantStateNotSet, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IdentityOf(row.user).GetUri(), row.uri);
        EXPECT_EQ(IdentityOf(row.user).GetSecureUri(), "");
        EXPECT_EQ(IdentityOf(row.user).GetId(), "");
        EXPECT_EQ(IdentityOf(row.user).GetCallId(), row.callId);
        EXPECT_EQ(row.user.displayName, row.displayName);
        EXPECT_EQ(row.user.state, row.state);
        EXPECT_EQ(row.user.mediaSessions.size(), row.sessions);
        EXPECT_EQ(row.user.reasonCode, KDPRC_Success);
        EXPECT_EQ(row.user.privilege, nullptr);
        EXPECT_FALSE(row.user.isMaintainance);
        EXPECT_FALSE(row.user.isHighPriority);
    }
    EXPECT_EQ(full.reasonCode, KDPRC_Success);
    // A participant user has no call ID yet.
    EXPECT_TRUE(named.identity->IsEmpty());
}

// Sets just the two features that the actions on other participants are tested with; the rest keep
// their defaults.
responses::SupportedFeatures Features(bool mute, bool unmute) {
    responses::SupportedFeatures features;
    features.muteParticipant = mute;
    features.unmuteParticipant = unmute;
    return features;
}

// The masks are sums of one bit per action. For other participants hold gives 1, retrieve 2 and
// clear 4, while the announced mute and unmute features give 8 and 16. Hold, retrieve and mute
// thus make 1 + 2 + 8 = 11. The make call privilege adds no bit, as all four privileges with both
// features give 31.
TEST(CstaUserTest, ActionsAllowedByTheOwnPrivilege) {
    const struct {
        const char* name;
        UserPrivilege privilege;
        bool highPriority;
        // For the own participant 8 and 16 are there without any privilege, and clear adds 4,
        // which makes 28. Hold and retrieve add nothing here, but high priority gives the full 31
        // even with no privilege.
        std::uint64_t own;
        responses::SupportedFeatures features;
        std::uint64_t other;
    } rows[] = {
        {"nothing permitted", UserPrivilege(), false, 8 + 16, Features(false, false), 0},
        {"clear only", UserPrivilege(true, false, false, false), false, 28, Features(false, false),
         4},
        {"hold and retrieve, mute announced", UserPrivilege(false, true, false, true), false, 24,
         Features(true, false), 11},
        {"everything", UserPrivilege(true, true, true, true), false, 28, Features(true, true), 31},
        {"high priority", UserPrivilege(), true, 31, Features(false, true), 16},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OwnParticipantActions(row.privilege, row.highPriority), row.own);
        EXPECT_EQ(OtherParticipantActions(row.privilege, row.features), row.other);
    }
}

TEST(CstaUserTest, HighPriorityElevationLastsOnlyWhileTheMarkIsReported) {
    responses::SupportedFeatures announced;
    announced.holdCall = true;
    announced.muteAll = true;

    // Starts from the announced features, so holdCall stays on; the mark only adds features and
    // takes none away.
    responses::SupportedFeatures moderator = announced;
    moderator.muteParticipant = moderator.unmuteParticipant = moderator.muteAll =
        moderator.unmuteAll = moderator.monitorStop = moderator.conferenceLock = true;

    // Hold alone, so that each bit beyond 1 in the masks for other participants must come from the
    // features in force.
    const UserPrivilege privilege(false, true, false, false);
    // Reports of the own connection: marked, marked again, cleared.
    const struct {
        bool highPriority;
        responses::SupportedFeatures features;
        std::uint64_t own;
        // While marked, mute and unmute add 8 and 16 to the hold bit, which makes 25. Clear and
        // retrieve stay out, because the mark does not widen the privilege for actions on others.
        std::uint64_t other;
    } reports[] = {
        {false, announced, 24, 1},
        {true, moderator, 31, 1 + 8 + 16},
        {true, moderator, 31, 1 + 8 + 16},
        {false, announced, 24, 1},
    };
    for (const auto& report : reports) {
        SCOPED_TRACE(report.highPriority ? "marked" : "cleared");
        // Worked out from the announced set for each report, never from the previous result. That
        // is why a repeated mark changes nothing and a cleared one brings back exactly what was
        // announced.
        const responses::SupportedFeatures inForce =
            FeaturesInForce(announced, report.highPriority);
        EXPECT_EQ(inForce, report.features);
        EXPECT_EQ(OwnParticipantActions(privilege, report.highPriority), report.own);
        EXPECT_EQ(OtherParticipantActions(privilege, inForce), report.other);
    }
}

}  // namespace
}  // namespace conference::csta::test
