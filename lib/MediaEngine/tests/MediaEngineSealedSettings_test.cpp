// The registrar password in "settings.conf", sealed ("zv1:") with the
// profile's protection key: that key in the Secret Service (gnome-keyring
// under dbus-run-session, read with secret-tool) when there is one, else the
// 0600 "Protection.key" beside the settings. Each engine life runs in a child
// process.
#include <gtest/gtest.h>

#include <string>

#include "MediaEngineEndpointChild.h"
#include "MockLogind.h"

namespace {

using zor::test::EngineChildHome;
using zor::test::InKeyringSession;
using zor::test::KeyringToolsPresent;

constexpr const char* kLookupKey =
    "secret-tool lookup application velmora profile Orvo name ProtectionKey";

std::string StoredPassword(const EngineChildHome& child) {
    return zor::test::Jq(".SIPRegistration.RegistrarPassword // empty",
                         child.Profile("settings.conf"));
}

// The password is sealed in the settings, never there in the clear.
void ExpectSealed(const EngineChildHome& child, const std::string& password) {
    const std::string stored = StoredPassword(child);
    EXPECT_EQ(stored.rfind("zv1:", 0), 0u) << stored;
    EXPECT_EQ(zor::test::ReadWholeFile(child.Profile("settings.conf")).find(password),
              std::string::npos);
}

// With the Secret Service from the start: its item holds the key, no key
// file is made, and a new session's engine reads the password back.
TEST(MediaEngineSealedSettingsKeyringRealPeer, TheKeyLivesInTheSecretServiceAcrossRestarts) {
    if (!KeyringToolsPresent()) {
        GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon or secret-tool missing";
    }
    EngineChildHome child;
    EXPECT_EQ(InKeyringSession(child, std::string("eval \"$CHILD\"; ") + kLookupKey + " | wc -c",
                               "password", "MEDIAENGINE_CHILD_PASSWORD=reg-pw-4417")
                  .output,
              "password 1 reg-pw-4417\n64\n");
    EXPECT_EQ(zor::test::ModeOf(child.Profile("Protection.key")), -1);
    ExpectSealed(child, "reg-pw-4417");
    EXPECT_EQ(InKeyringSession(child, "eval \"$CHILD\"", "password").output,
              "password 1 reg-pw-4417\n");
}

// A profile of an earlier run without a Secret Service: the key file (0600)
// serves, also for a second run; the first engine that meets the Secret
// Service moves the key there and removes the file, and the password reads
// back in that session and the next.
TEST(MediaEngineSealedSettingsKeyringRealPeer, AnOlderKeyFileMovesIntoTheSecretService) {
    if (!KeyringToolsPresent()) {
        GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon or secret-tool missing";
    }
    EngineChildHome child;
    EXPECT_EQ(child.Run("password", "Orvo", "MEDIAENGINE_CHILD_PASSWORD=old-pw-2290").output,
              "password 1 old-pw-2290\n");
    ASSERT_EQ(zor::test::ModeOf(child.Profile("Protection.key")), 0600);
    const std::string key = zor::test::ReadWholeFile(child.Profile("Protection.key"));
    ASSERT_EQ(key.size(), 32u);
    ExpectSealed(child, "old-pw-2290");
    EXPECT_EQ(child.Run("password", "Orvo").output, "password 1 old-pw-2290\n");

    EXPECT_EQ(InKeyringSession(child, std::string("eval \"$CHILD\"; ") + kLookupKey, "password")
                  .output,
              "password 1 old-pw-2290\n" + zor::test::HexOf(key));
    EXPECT_EQ(zor::test::ModeOf(child.Profile("Protection.key")), -1);
    EXPECT_EQ(InKeyringSession(child, "eval \"$CHILD\"", "password").output,
              "password 1 old-pw-2290\n");
}

// A session bus that takes connections and never answers: the Secret Service
// stalls, so the key goes to the 0600 file, which serves a run without any
// bus as before.
TEST(MediaEngineSealedSettingsRealPeer, AStalledSecretServiceLeavesTheKeyInTheFile) {
    EngineChildHome child;
    {
        const zor::test::SilentBus silent(child.home.Path("silent-bus"));
        ASSERT_FALSE(silent.Address().empty());
        EXPECT_EQ(child
                      .Run("password", "Orvo",
                           "DBUS_SESSION_BUS_ADDRESS=" + silent.Address() +
                               " MEDIAENGINE_CHILD_PASSWORD=stalled-pw-7301")
                      .output,
                  "password 1 stalled-pw-7301\n");
    }
    EXPECT_EQ(zor::test::ModeOf(child.Profile("Protection.key")), 0600);
    ExpectSealed(child, "stalled-pw-7301");
    EXPECT_EQ(child.Run("password", "Orvo").output, "password 1 stalled-pw-7301\n");
}

}  // namespace
