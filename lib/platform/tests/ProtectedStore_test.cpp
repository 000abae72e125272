#include "zor/platform/ProtectedStore.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "MockLogind.h"
#include "TestFiles.h"

namespace {

using zor::platform::ProtectedStore;
using zor::test::TempDir;

// Sets (or, for null, clears) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value == nullptr) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value, 1);
        }
    }
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A visible, reversible sealing, so the tests can read the files.
ProtectedStore::FileSealing Reversing() {
    auto flip = [](const std::string& text) -> std::optional<std::string> {
        return std::string(text.rbegin(), text.rend());
    };
    return {flip, flip};
}

class ProtectedStoreFallbackTest : public testing::Test {
protected:
    ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    ScopedEnv noRuntime{"XDG_RUNTIME_DIR", nullptr};
    TempDir dir;
};

TEST_F(ProtectedStoreFallbackTest, WithoutABusTheSecretLivesInAPrivateFile) {
    ASSERT_FALSE(ProtectedStore::SessionBusConfigured());
    const ProtectedStore store("Orvo", dir.Path(), Reversing());
    EXPECT_EQ(store.Lookup("TlsPrivateKey"), std::nullopt);

    EXPECT_EQ(store.Store("TlsPrivateKey", "secret"), ProtectedStore::Where::File);
    const std::string path = dir.Path("TlsPrivateKey.secret");
    EXPECT_EQ(store.FallbackPath("TlsPrivateKey"), path);
    EXPECT_EQ(zor::test::ModeOf(path), 0600);
    EXPECT_EQ(zor::test::ReadWholeFile(path), "terces\n");  // sealed, never plain
    EXPECT_EQ(store.Lookup("TlsPrivateKey"), "secret");
    // Nothing else is left behind.
    EXPECT_EQ(zor::test::ListNames(dir.Path()), std::vector<std::string>{"TlsPrivateKey.secret"});

    // A second store replaces the first.
    EXPECT_EQ(store.Store("TlsPrivateKey", "other"), ProtectedStore::Where::File);
    EXPECT_EQ(store.Lookup("TlsPrivateKey"), "other");

    EXPECT_TRUE(store.Remove("TlsPrivateKey"));
    EXPECT_EQ(store.Lookup("TlsPrivateKey"), std::nullopt);
    EXPECT_TRUE(store.Remove("TlsPrivateKey"));  // nothing to remove is fine
}

TEST_F(ProtectedStoreFallbackTest, FilesOthersCouldTouchAreNotRead) {
    const ProtectedStore store("Orvo", dir.Path(), Reversing());
    ASSERT_EQ(store.Store("A", "secret"), ProtectedStore::Where::File);
    const std::string path = store.FallbackPath("A");

    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    EXPECT_EQ(store.Lookup("A"), std::nullopt);  // group-readable
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(store.Lookup("A"), "secret");

    // A link in its place is not followed.
    dir.Write("elsewhere", "terces\n");
    ASSERT_EQ(::chmod(dir.Path("elsewhere").c_str(), 0600), 0);
    dir.Symlink(dir.Path("elsewhere"), "B.secret");
    EXPECT_EQ(store.Lookup("B"), std::nullopt);
    // A directory neither.
    dir.MakeDirectory("C.secret");
    EXPECT_EQ(store.Lookup("C"), std::nullopt);
}

TEST_F(ProtectedStoreFallbackTest, SealingFailuresKeepNothing) {
    const ProtectedStore refusing(
        "Orvo", dir.Path(),
        {[](const std::string&) -> std::optional<std::string> { return std::nullopt; },
         [](const std::string&) -> std::optional<std::string> { return std::nullopt; }});
    EXPECT_EQ(refusing.Store("A", "secret"), ProtectedStore::Where::Nowhere);
    EXPECT_EQ(zor::test::ListNames(dir.Path()), std::vector<std::string>{});

    // A file that cannot be opened again reads as absent.
    const ProtectedStore writer("Orvo", dir.Path(), Reversing());
    ASSERT_EQ(writer.Store("A", "secret"), ProtectedStore::Where::File);
    EXPECT_EQ(refusing.Lookup("A"), std::nullopt);

    // No sealing at all: the fallback is unused.
    const ProtectedStore none("Orvo", dir.Path(), {});
    EXPECT_EQ(none.Store("B", "secret"), ProtectedStore::Where::Nowhere);
    EXPECT_EQ(none.Lookup("A"), std::nullopt);

    // An unwritable directory.
    const ProtectedStore missing("Orvo", dir.Path("absent"), Reversing());
    EXPECT_EQ(missing.Store("A", "secret"), ProtectedStore::Where::Nowhere);
}

// A session bus that accepts connections and never answers: every call ends
// at the bound and the secret goes to the file.
TEST(ProtectedStoreBoundTest, ASilentBusCostsTheBoundOnly) {
    TempDir dir;
    const zor::test::SilentBus silent(dir.Path("bus"));
    ASSERT_FALSE(silent.Address().empty());

    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", silent.Address().c_str());
    ASSERT_TRUE(ProtectedStore::SessionBusConfigured());
    const ProtectedStore store("Orvo", dir.Path(), Reversing(), std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(store.Store("A", "secret"), ProtectedStore::Where::File);
    EXPECT_EQ(store.Lookup("A"), "secret");
    EXPECT_EQ(store.LookupInService("A").kind, ProtectedStore::ServiceAnswer::Kind::NoAnswer);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(4));
    EXPECT_EQ(zor::test::ModeOf(store.FallbackPath("A")), 0600);
}

// Entries of a /proc directory, those whose link target starts with
// `prefix` when one is given.
int CountEntries(const char* directory, const char* prefix) {
    DIR* dir = ::opendir(directory);
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        if (prefix != nullptr) {
            char target[256] = {};
            const std::string path = std::string(directory) + "/" + entry->d_name;
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
            if (n <= 0 || std::string(target, static_cast<std::size_t>(n)).rfind(prefix, 0) != 0) {
                continue;
            }
        }
        ++count;
    }
    ::closedir(dir);
    return count;
}

// Against a real Secret Service: the secret is filed under our attributes
// (another client finds it), found and removed again, and no thread or
// socket of the calls stays in this process.
TEST(ProtectedStoreKeyringRealPeer, TheServiceKeepsTheSecretAndNothingStaysBehind) {
    TempDir home;
    const zor::test::PrivateKeyring keyring(home.Path());
    if (!keyring.Problem().empty()) {
        GTEST_SKIP() << keyring.Problem();
    }
    const std::string attributes = "application velmora profile Orvo name TlsPrivateKey";
    const std::string secret = "-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n";
    TempDir dir;
    const int tasksBefore = CountEntries("/proc/self/task", nullptr);
    const int socketsBefore = CountEntries("/proc/self/fd", "socket:");
    {
        const ProtectedStore store("Orvo", dir.Path(), Reversing());
        EXPECT_EQ(store.Store("TlsPrivateKey", secret), ProtectedStore::Where::Service);
        EXPECT_EQ(zor::test::ModeOf(store.FallbackPath("TlsPrivateKey")), -1);
        EXPECT_EQ(keyring.Lookup(attributes), secret);
        EXPECT_EQ(store.Lookup("TlsPrivateKey"), secret);
        EXPECT_EQ(store.Lookup("Other"), std::nullopt);
        // The service's own answer tells a missing item from no answer.
        const auto found = store.LookupInService("TlsPrivateKey");
        EXPECT_EQ(found.kind, ProtectedStore::ServiceAnswer::Kind::Found);
        EXPECT_EQ(found.secret, secret);
        EXPECT_EQ(store.LookupInService("Other").kind, ProtectedStore::ServiceAnswer::Kind::NoItem);
        EXPECT_TRUE(store.Remove("TlsPrivateKey"));
        EXPECT_EQ(store.Lookup("TlsPrivateKey"), std::nullopt);
        EXPECT_EQ(keyring.Lookup(attributes), std::nullopt);
    }
    EXPECT_EQ(CountEntries("/proc/self/task", nullptr), tasksBefore);
    EXPECT_EQ(CountEntries("/proc/self/fd", "socket:"), socketsBefore);
}

}  // namespace
