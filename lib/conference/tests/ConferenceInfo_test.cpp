// Users and conference-state snapshots: the user's text, and the merges of
// mute-all state, active speaker and users.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "conference/ConferenceInfo.h"
#include "conference/User.h"

namespace conference::test {
namespace {

using Strings = std::vector<std::string>;

// Equality goes by key text. Two users made with the same key hold separate identity objects, so
// when SetUsers matches them it must have asked IsEqual and not compared pointers.
class KeyIdentity : public User::Identity {
public:
    explicit KeyIdentity(std::string key) : m_key(std::move(key)) {}
    std::string ToString() const override { return "key=" + m_key; }
    bool IsEqual(const std::shared_ptr<Identity>& other) const override {
        // The cast gives null both for a null pointer and for another kind of identity, and either
        // then counts as unequal.
        auto same = std::dynamic_pointer_cast<KeyIdentity>(other);
        return same && same->m_key == m_key;
    }
    bool IsEmpty() const override { return m_key.empty(); }

private:
    std::string m_key;
};

class TextPrivilege : public User::Privilege {
public:
    std::string ToString() const override { return "moderator"; }
};

class NamedSession : public User::MediaSession {
public:
    explicit NamedSession(std::string name) : m_name(std::move(name)) {}
    std::string ToString() const override { return m_name; }
    bool IsEqual(const std::string& other) const override { return other == m_name; }

private:
    std::string m_name;
};

User MakeUser(const std::string& key, const std::string& name,
              KDParticipantState state = kParticipantStateNotSet) {
    User user;
    // An empty key leaves the identity pointer null, which makes a user without identity, rather
    // than one whose identity answers IsEmpty with true.
    if (!key.empty()) {
        user.identity = std::make_shared<KeyIdentity>(key);
    }
    user.displayName = name;
    user.state = state;
    return user;
}

// Keeps the order of the collection, so a test can check places as well as content.
Strings Names(const UserCollection& users) {
    Strings names;
    for (const auto& user : users) {
        names.push_back(user.displayName);
    }
    return names;
}

TEST(ConferenceInfo, UserTextListsWhatIsSet) {
    // A user without identity or privilege gets no line for them, while the other fields are
    // written with their defaults. The text ends after "MediaSessions: " with no line break.
    EXPECT_EQ(User().ToString(),
              "DisplayName: \nState: 5\nReasonCode: 0\nIsMaintainance: 0\nIsHighPriority: 0\n"
              "MediaSessions: ");

    User full = MakeUser("a", "Alice", KDPS_Connected);
    full.privilege = std::make_shared<TextPrivilege>();
    full.reasonCode = KDPRC_Busy;
    full.isMaintainance = true;
    full.isHighPriority = true;
    full.mediaSessions = {std::make_shared<NamedSession>("audio"),
                          std::make_shared<NamedSession>("video")};
    // Enumerations and flags are written as numbers: KDPS_Connected gives 2, KDPRC_Busy gives 408,
    // true gives 1. Each session starts a new line of its own, so the last one ends the text
    // without a break.
    EXPECT_EQ(
        full.ToString(),
        "DisplayName: Alice\nIdentity: key=a\nPrivilege: moderator\nState: 2\n"
        "ReasonCode: 408\nIsMaintainance: 1\nIsHighPriority: 1\nMediaSessions: \naudio\nvideo");
}

TEST(ConferenceInfo, MuteAllChangesOnlyOnANewState) {
    struct Step {
        bool muteAll;
        Strings list;
        int state;
        Strings storedList;
    };
    ConferenceInfo info;
    // The start value is neither 0 nor 1, so the first call counts as a change whichever way it
    // goes; the fresh object below shows it for false.
    EXPECT_EQ(info.muteAllState, -1);
    EXPECT_FALSE(info.isMuteAllPresent);
    // The steps share one object, so their order matters. Step two repeats state 1 and keeps A,
    // step three changes to 0 and takes B, and step four repeats 0 and keeps B although it passes
    // an empty list.
    const std::vector<Step> steps = {
        {true, {"A"}, 1, {"A"}},
        {true, {"B"}, 1, {"A"}},  // same state: the list stays
        {false, {"B"}, 0, {"B"}},
        {false, {}, 0, {"B"}},
    };
    for (const auto& step : steps) {
        info.SetIsMuteAll(step.muteAll, step.list);
        EXPECT_EQ(info.muteAllState, step.state);
        EXPECT_EQ(info.muteAllList, step.storedList);
        EXPECT_TRUE(info.isMuteAllPresent);
    }

    ConferenceInfo fresh;
    fresh.SetIsMuteAll(false, {"x"});
    EXPECT_EQ(fresh.muteAllState, 0);
    EXPECT_TRUE(fresh.isMuteAllPresent);
    EXPECT_EQ(fresh.muteAllList, Strings{"x"});
}

TEST(ConferenceInfo, SameActiveSpeakerUpdatesOnlyThePrevious) {
    ConferenceInfo info;
    info.SetActiveSpeaker("", "p0");  // the stored speaker is "" already
    EXPECT_FALSE(info.isActiveSpeakerPresent);
    EXPECT_EQ(info.previousActiveSpeakerId, "p0");

    info.SetActiveSpeaker("s1", "p1");
    EXPECT_TRUE(info.isActiveSpeakerPresent);
    EXPECT_EQ(info.activeSpeakerId, "s1");
    EXPECT_EQ(info.previousActiveSpeakerId, "p1");

    // Lowered by hand so that the repeated speaker can show whether the call raises the flag. Left
    // at true, the next check would prove nothing.
    info.isActiveSpeakerPresent = false;
    info.SetActiveSpeaker("s1", "p2");
    EXPECT_FALSE(info.isActiveSpeakerPresent);
    EXPECT_EQ(info.activeSpeakerId, "s1");
    EXPECT_EQ(info.previousActiveSpeakerId, "p2");
}

TEST(ConferenceInfo, UsersReplaceEqualIdentitiesInPlaceAndAppendTheRest) {
    ConferenceInfo info;
    info.SetUsers({MakeUser("a", "A1"), MakeUser("b", "B1"), MakeUser("", "anon1")});

    User replacement = MakeUser("b", "B2", KDPS_Disconnected);
    replacement.mediaSessions = {std::make_shared<NamedSession>("audio")};
    // User b matches the entry at index 1 and takes its place. C1 is appended, then C2 matches
    // that new entry within the same call and replaces it. anon2 has no identity and so matches
    // nothing, not even anon1.
    info.SetUsers({replacement, MakeUser("c", "C1"), MakeUser("c", "C2"), MakeUser("", "anon2")});

    EXPECT_EQ(Names(info.users), (Strings{"A1", "B2", "anon1", "C2", "anon2"}));
    // State and sessions come from the replacement too, so the whole user is exchanged and not
    // just the name.
    EXPECT_EQ(info.users[1].state, KDPS_Disconnected);
    ASSERT_EQ(info.users[1].mediaSessions.size(), 1u);
    EXPECT_EQ(info.users[1].mediaSessions[0]->ToString(), "audio");
    // User a was not in the second call and stays as it was: SetUsers merges and does not drop
    // users that are left out.
    EXPECT_EQ(info.users[0].state, kParticipantStateNotSet);
}

}  // namespace
}  // namespace conference::test
