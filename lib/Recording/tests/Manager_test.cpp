#include "recording/Manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DetailsHooks.h"
#include "DispatcherFixture.h"
#include "FakeRecordable.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "recording/RecordingDetails.h"
#include "zor/base/NtpTime.h"
#include "zor/base/SettingsIO.h"

namespace {

namespace fs = std::filesystem;
using recording::Manager;
using recording::RecordingException;
using recording::Session;
using recording::test::FakeFreeSpace;
using recording::test::FakeRecordable;
using recording::test::ScopedHome;
using SessionPtr = std::shared_ptr<Session>;

constexpr std::uint64_t kMiB = FakeFreeSpace::kMiB;
constexpr const char* kPrefix = "Failed to start recording a meeting. ";

bool IsDirectory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

class ManagerTest : public zor::net::test::DispatcherFixture {
protected:
    ManagerTest()
        : m_home(m_dir.MakeDirectory("home").c_str()),
          m_store(zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.json"))),
          m_settings(m_store.CreateSubkeySettingsIO(Manager::SETTINGS_KEY)) {}

    void TearDown() override {
        m_dispatcher->SyncCall([this] { m_manager.reset(); });
    }

    std::string DefaultRoot() const { return m_dir.Path("home/Documents/Orvo Recordings/work"); }

    void Make(bool load = true) {
        m_dispatcher->SyncCall([this, load] {
            m_manager = std::make_unique<Manager>(m_media, "work", m_settings);
            m_manager->connect(recording::events::session_created_tag{},
                               [this](const SessionPtr& s) { m_created.push_back(s->Key()); });
            m_manager->connect(recording::events::session_deleted_tag{},
                               [this](const SessionPtr& s) { m_deleted.push_back(s->Key()); });
            if (load) {
                m_manager->load_stored_sessions();
            }
        });
    }

    void WriteSetting(const char* key, const std::string& value) {
        long error = 0;
        ASSERT_TRUE(m_settings.WriteString(key, value, error));
    }
    std::string ReadSetting(const char* key) const {
        return m_settings.ReadString(key, "<missing>");
    }

    // The code of the exception, or 0 with the session's key in `key`.
    int Create(std::string* message = nullptr, std::string* key = nullptr,
               KDRecordingStorageType type = KDRST_LocalFiles) {
        return m_dispatcher->SyncCall([&]() -> int {
            try {
                SessionPtr session = m_manager->CreateSession(type);
                if (key != nullptr) {
                    *key = session->Key();
                }
                return 0;
            } catch (const RecordingException& e) {
                if (message != nullptr) {
                    *message = e.what();
                }
                EXPECT_STREQ(e.what(), e.GetDescription());
                return e.code();
            }
        });
    }

    std::vector<SessionPtr> Sessions() {
        return m_dispatcher->SyncCall([this] {
            std::vector<SessionPtr> sessions(3);  // replaced, not appended to
            m_manager->GetRecordingSessions(sessions);
            return sessions;
        });
    }
    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        for (const SessionPtr& s : Sessions()) {
            keys.push_back(s->Key());
        }
        return keys;
    }

    bool SetRoot(const std::string& root) {
        return m_dispatcher->SyncCall([&] { return m_manager->SetStorageRoot(root); });
    }
    bool Delete(const SessionPtr& session) {
        return m_dispatcher->SyncCall([&] { return m_manager->DeleteSession(session); });
    }

    zor::test::TempDir m_dir;
    ScopedHome m_home;
    FakeFreeSpace m_space;
    FakeRecordable m_media;
    zor::base::SettingsIO m_store;
    zor::base::SettingsIO m_settings;
    std::unique_ptr<Manager> m_manager;
    std::vector<std::string> m_created;
    std::vector<std::string> m_deleted;
};

TEST_F(ManagerTest, RootsAndSettingsKey) {
    EXPECT_STREQ(Manager::SETTINGS_KEY, "RecordingManager");
    Make(false);
    m_dispatcher->SyncCall([this] {
        EXPECT_EQ(m_manager->GetDefaultStorageRoot(), DefaultRoot());
        EXPECT_EQ(m_manager->GetStorageRoot(), DefaultRoot());
    });
    WriteSetting("RecordingFolder", "/elsewhere");
    m_dispatcher->SyncCall([this] { EXPECT_EQ(m_manager->GetStorageRoot(), "/elsewhere"); });
}

TEST_F(ManagerTest, CreationErrors) {
    const std::string file = m_dir.Write("a file", "");
    const std::string missing = m_dir.Path("missing root");
    struct Case {
        const char* name;
        KDRecordingStorageType type;
        bool can_record;
        std::string root;  // empty: the default root
        std::uint64_t free_space;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {"storage type before the call check", static_cast<KDRecordingStorageType>(1), false, "",
         100000 * kMiB, 2, "Not supported recording type."},
        {"no active call", KDRST_LocalFiles, false, "", 100000 * kMiB, 1, "No active call."},
        {"missing root", KDRST_LocalFiles, true, missing, 100000 * kMiB, 5,
         "The system cannot find the path specified: " + missing +
             ". Choose new path to start recording."},
        {"root is a file", KDRST_LocalFiles, true, file, 100000 * kMiB, 5,
         "The system cannot find the path specified: " + file +
             ". Choose new path to start recording."},
        {"relative root", KDRST_LocalFiles, true, "relative/root", 100000 * kMiB, 5,
         "The system cannot find the path specified: relative/root. Choose new path to start "
         "recording."},
        {"volume full", KDRST_LocalFiles, true, "", 200 * kMiB, 3,
         "Insufficient disk space (required 250 MB, available 200 MB)"},
        {"one byte short", KDRST_LocalFiles, true, "", 250 * kMiB - 1, 3,
         "Insufficient disk space (required 250 MB, available 249 MB)"},
    };
    zor::net::test::LogCapture log("recording.Manager", zor::log::Priority::Error);
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        WriteSetting("RecordingFolder", c.root.empty() ? DefaultRoot() : c.root);
        m_media.SetCanRecord(c.can_record);
        m_space.Set(c.free_space);
        std::string message;
        EXPECT_EQ(Create(&message, nullptr, c.type), c.code);
        EXPECT_EQ(message, kPrefix + c.text);
        EXPECT_EQ(log.Messages(), std::vector<std::string>{kPrefix + c.text});
        EXPECT_TRUE(Sessions().empty());
        EXPECT_TRUE(m_created.empty());
        // A directory made for a full volume is taken away again.
        EXPECT_TRUE(zor::test::ListNames(DefaultRoot()).empty());
    }
}

TEST_F(ManagerTest, DirectoryThatCannotBeMadeFailsWithFour) {
    // The default root's parent is a file, so nothing can be made below it.
    fs::remove_all(m_dir.Path("home"));
    m_dir.Write("home/Documents", "not a directory");
    Make(false);
    std::string message;
    EXPECT_EQ(Create(&message), 4);
    EXPECT_EQ(message.rfind(std::string(kPrefix) + "Failed to create directory " + DefaultRoot() +
                                ", message: ",
                            0),
              0u)
        << message;
}

TEST_F(ManagerTest, CreatingMakesTheDefaultRootAndAnnounces) {
    Make(false);
    ASSERT_FALSE(fs::exists(DefaultRoot()));
    std::string key;
    ASSERT_EQ(Create(nullptr, &key), 0);
    EXPECT_TRUE(IsDirectory(key));
    EXPECT_EQ(fs::path(key).parent_path(), fs::path(DefaultRoot()));
    EXPECT_TRUE(recording::details::is_session_name(fs::path(key).filename().string()));
    EXPECT_EQ(zor::test::ModeOf(key), 0700);
    EXPECT_EQ(m_created, std::vector<std::string>{key});
    ASSERT_EQ(Keys(), std::vector<std::string>{key});
    EXPECT_EQ(m_dispatcher->SyncCall([this] { return Sessions()[0]->GetState(); }), KDRSS_Idle);
}

TEST_F(ManagerTest, TwoSessionsInOneSecondGetTwoDirectories) {
    zor::net::test::LogCapture log("recording.Manager", zor::log::Priority::Warn);
    Make();
    const auto now = static_cast<std::time_t>(zor::base::NtpTime::HighResolutionNow().seconds);
    std::string first;
    std::string second;
    ASSERT_EQ(Create(nullptr, &first), 0);
    m_dir.Write(fs::path(first).lexically_relative(m_dir.Path()).string() + "/session.mp4",
                "first");
    ASSERT_EQ(Create(nullptr, &second), 0);  // the clock stood still
    EXPECT_EQ(first, DefaultRoot() + "/" + recording::details::session_name_at(now));
    EXPECT_EQ(second, DefaultRoot() + "/" + recording::details::session_name_at(now + 1));
    EXPECT_EQ(log.Count("CreateSession: session directory is already exists " + first), 1u);
    EXPECT_EQ(zor::test::ReadWholeFile(first + "/session.mp4"), "first");

    // The second one's disk-space rollback leaves the first alone too.
    m_space.Set(kMiB);
    EXPECT_EQ(Create(), 3);
    EXPECT_EQ(zor::test::ReadWholeFile(first + "/session.mp4"), "first");
    EXPECT_TRUE(IsDirectory(second));
    EXPECT_EQ(Keys(), (std::vector<std::string>{first, second}));
}

TEST_F(ManagerTest, SetStorageRootChecks) {
    const std::string file = m_dir.Write("file", "");
    zor::net::test::LogCapture log("recording.Manager", zor::log::Priority::Error);
    Make(false);
    WriteSetting("RecordingRecentFolders", "sentinel");
    struct Case {
        std::string root;
        std::string logged;  // a prefix of the one error line
    };
    const Case cases[] = {
        {"", "The attempt to set empty storage root!"},
        {"relative/dir", "The attempt to set relative storage root"},
        {m_dir.Path("a|b"), "The attempt to set storage root holding '|'"},
        {file, "The attempt to set file as storage root instead of directory!"},
        {file + "/below", "Failed to create directory (" + file + "/below). Reason: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        log.Clear();
        EXPECT_FALSE(SetRoot(c.root));
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_EQ(log.Messages()[0].rfind(c.logged, 0), 0u) << log.Messages()[0];
        EXPECT_EQ(ReadSetting("RecordingFolder"), "<missing>");
    }
    EXPECT_FALSE(fs::exists(m_dir.Path("a|b")));

    // The current root again: true, nothing written.
    log.Clear();
    EXPECT_TRUE(SetRoot(DefaultRoot()));
    EXPECT_EQ(ReadSetting("RecordingRecentFolders"), "sentinel");
    EXPECT_EQ(ReadSetting("RecordingFolder"), "<missing>");
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(ManagerTest, RecentRootsFollowRootChanges) {
    const std::string a = m_dir.MakeDirectory("A");
    const std::string b = m_dir.Path("B");
    m_dir.Write("A/2021-03-04 09.05.07 Orvo Meeting/session.mp4", "x");
    zor::net::test::LogCapture log("recording.Manager", zor::log::Priority::Info);
    WriteSetting("RecordingFolder", a);
    Make(false);

    ASSERT_TRUE(SetRoot(b));  // made on the way
    EXPECT_TRUE(IsDirectory(b));
    EXPECT_EQ(ReadSetting("RecordingFolder"), b);
    EXPECT_EQ(ReadSetting("RecordingRecentFolders"), a);
    EXPECT_EQ(log.Count("Storage root for profile was changed into '" + b + "'."), 1u);

    // Back from the empty B to A: A is current and B is empty.
    ASSERT_TRUE(SetRoot(a));
    EXPECT_EQ(ReadSetting("RecordingRecentFolders"), "");
}

TEST_F(ManagerTest, RecentRootsAreCleanedSortedAndDeduplicated) {
    const std::string a = m_dir.MakeDirectory("A");
    const std::string b = m_dir.MakeDirectory("B");
    const std::string c = m_dir.Path("C");
    const std::string d = m_dir.MakeDirectory("D");
    const std::string e = m_dir.Path("E");
    m_dir.Write("A/something", "");
    m_dir.Write("B/something", "");
    WriteSetting("RecordingRecentFolders", b + "|" + a + "|" + a + "||" + c);
    WriteSetting("RecordingFolder", d);
    Make(false);
    m_dispatcher->SyncCall([&] {
        EXPECT_EQ(m_manager->get_recent_roots(), (std::vector<std::string>{b, a, a, "", c}));
        EXPECT_EQ(m_manager->get_valid_recent_roots(), (std::vector<std::string>{b, a, a}));
    });
    ASSERT_TRUE(SetRoot(e));
    EXPECT_EQ(ReadSetting("RecordingRecentFolders"), a + "|" + b);
}

TEST_F(ManagerTest, LoadingFindsSessionDirectoriesFormerRootsFirst) {
    const std::string former = m_dir.MakeDirectory("former");
    const std::string current = m_dir.MakeDirectory("current");
    const std::string elsewhere = m_dir.MakeDirectory("elsewhere/2022-01-01 10.00.00 Orvo Meeting");
    m_dir.MakeDirectory("former/2020-01-01 10.00.00 Orvo Meeting");
    m_dir.MakeDirectory(
        "current/2021-03-04 09.05.07 Orvo Meeting");  // no session.mp4: still listed
    m_dir.Write("current/2021-03-04 09.05.08 Orvo Meeting", "a file with a session name");
    m_dir.MakeDirectory("current/holiday photos");
    m_dir.MakeDirectory(
        "current/2021-03-04 09.05.09 Orvo Meeting/2021-03-04 09.05.10 Orvo Meeting");
    m_dir.Symlink(elsewhere, "current/2022-01-01 10.00.00 Orvo Meeting");  // links are followed
    WriteSetting("RecordingFolder", current);
    WriteSetting("RecordingRecentFolders", former);
    zor::net::test::LogCapture log("recording.Manager", zor::log::Priority::Info);
    Make();

    std::vector<std::string> keys = Keys();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0], former + "/2020-01-01 10.00.00 Orvo Meeting");
    std::vector<std::string> rest(keys.begin() + 1, keys.end());
    std::sort(rest.begin(), rest.end());  // in the order the file system lists them
    EXPECT_EQ(rest, (std::vector<std::string>{current + "/2021-03-04 09.05.07 Orvo Meeting",
                                              current + "/2021-03-04 09.05.09 Orvo Meeting",
                                              current + "/2022-01-01 10.00.00 Orvo Meeting"}));
    m_dispatcher->SyncCall([this] {
        for (const SessionPtr& s : Sessions()) {
            EXPECT_EQ(s->GetState(), KDRSS_Stopped);
        }
    });
    EXPECT_EQ(log.Count("4 sessions were loaded."), 1u);
    EXPECT_TRUE(m_created.empty());  // loading announces nothing
}

TEST_F(ManagerTest, LoadingWithMissingRoots) {
    {
        zor::net::test::LogCapture log("recording.Manager", zor::log::Priority::Warn);
        Make();
        // The default root waits for the first recording; its absence is no
        // warning.
        EXPECT_FALSE(fs::exists(m_dir.Path("home/Documents")));
        EXPECT_TRUE(log.Messages().empty()) << log.Messages().front();
        m_dispatcher->SyncCall([this] { m_manager.reset(); });
    }
    const std::string missing = m_dir.Path("gone");
    WriteSetting("RecordingFolder", missing);
    zor::net::test::LogCapture log("recording.Manager", zor::log::Priority::Warn);
    Make();
    EXPECT_EQ(log.Count("Directory " + missing + " does not exist"), 1u);
    EXPECT_EQ(log.Count("The attempt to load sessions from the non-existent location ('" + missing +
                        "')."),
              1u);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(Keys().empty());
}

TEST_F(ManagerTest, UnreadableRootIsLoggedAndSkipped) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    const std::string current = m_dir.MakeDirectory("current");
    m_dir.MakeDirectory("current/2021-03-04 09.05.07 Orvo Meeting");
    ASSERT_EQ(::chmod(current.c_str(), 0), 0);
    WriteSetting("RecordingFolder", current);
    zor::net::test::LogCapture log("recording.Manager", zor::log::Priority::Error);
    Make();
    ::chmod(current.c_str(), 0700);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].rfind("Cannot list the sessions in '" + current + "'", 0), 0u);
    EXPECT_TRUE(Keys().empty());
}

TEST_F(ManagerTest, DeleteStopsRemovesAndAnnounces) {
    Make();
    std::string key;
    ASSERT_EQ(Create(nullptr, &key), 0);
    SessionPtr session = Sessions()[0];
    m_dispatcher->SyncCall([&] { ASSERT_TRUE(session->Start()); });
    m_dir.Write(fs::path(key).lexically_relative(m_dir.Path()).string() + "/ab12-cd34-ef56-7890",
                "raw");
    m_media.ClearCalls();

    EXPECT_TRUE(Delete(session));
    EXPECT_EQ(m_media.Calls(), std::vector<std::string>{"stop"});
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return session->GetState(); }), KDRSS_Stopped);
    EXPECT_FALSE(fs::exists(key));
    EXPECT_EQ(m_deleted, std::vector<std::string>{key});
    EXPECT_TRUE(Sessions().empty());

    // Gone from the list now.
    EXPECT_FALSE(Delete(session));
    EXPECT_EQ(m_deleted.size(), 1u);
}

TEST_F(ManagerTest, DeleteRefusals) {
    zor::net::test::LogCapture log("recording.Manager", zor::log::Priority::Error);
    Make();
    EXPECT_FALSE(Delete(nullptr));
    EXPECT_EQ(log.Count("The attempt to delete a dead session!"), 1u);

    // A session the manager does not hold.
    const std::string other = m_dir.MakeDirectory("other/2021-03-04 09.05.07 Orvo Meeting");
    SessionPtr stranger =
        m_dispatcher->SyncCall([&] { return SessionPtr(Session::load_stored(m_media, other)); });
    EXPECT_FALSE(Delete(stranger));
    EXPECT_TRUE(IsDirectory(other));
    m_dispatcher->SyncCall([&] { stranger.reset(); });
}

TEST_F(ManagerTest, DeleteFailureKeepsTheSession) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    Make();
    std::string key;
    ASSERT_EQ(Create(nullptr, &key), 0);
    m_dir.Write(fs::path(key).lexically_relative(m_dir.Path()).string() + "/session.mp4", "x");
    ASSERT_EQ(::chmod(key.c_str(), 0500), 0);
    zor::net::test::LogCapture log("recording.Manager", zor::log::Priority::Error);
    EXPECT_FALSE(Delete(Sessions()[0]));
    ::chmod(key.c_str(), 0700);
    EXPECT_EQ(log.Count("Cannot delete the session from disk. Details: Permission denied."), 1u);
    EXPECT_EQ(Keys(), std::vector<std::string>{key});
    EXPECT_TRUE(m_deleted.empty());
}

TEST_F(ManagerTest, DeleteNeverFollowsLinks) {
    const std::string root = m_dir.MakeDirectory("root");
    const std::string outside_file = m_dir.Write("outside/keep.txt", "keep");
    const std::string outside_dir = m_dir.MakeDirectory("outside/dir");
    m_dir.Write("outside/dir/inner.txt", "inner");
    const std::string target = m_dir.MakeDirectory("target/2021-03-04 09.05.08 Orvo Meeting");
    m_dir.Write("target/2021-03-04 09.05.08 Orvo Meeting/session.mp4", "target");

    // A session holding links to things outside it.
    const std::string real = m_dir.MakeDirectory("root/2021-03-04 09.05.07 Orvo Meeting");
    m_dir.Symlink(outside_file, "root/2021-03-04 09.05.07 Orvo Meeting/file link");
    m_dir.Symlink(outside_dir, "root/2021-03-04 09.05.07 Orvo Meeting/dir link");
    m_dir.Write("root/2021-03-04 09.05.07 Orvo Meeting/sub/deeper/session.mp4", "own");
    m_dir.Symlink(outside_dir, "root/2021-03-04 09.05.07 Orvo Meeting/sub/deeper/dir link");
    ASSERT_EQ(::link(outside_file.c_str(), (real + "/hard link").c_str()), 0);
    // A session that is itself a link.
    const std::string linked = m_dir.Symlink(target, "root/2021-03-04 09.05.08 Orvo Meeting");

    WriteSetting("RecordingFolder", root);
    Make();
    std::vector<SessionPtr> sessions = Sessions();
    ASSERT_EQ(sessions.size(), 2u);
    for (const SessionPtr& s : sessions) {
        EXPECT_TRUE(Delete(s)) << s->Key();
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(real)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(linked)));
    EXPECT_EQ(zor::test::ReadWholeFile(outside_file), "keep");
    EXPECT_EQ(zor::test::ReadWholeFile(outside_dir + "/inner.txt"), "inner");
    EXPECT_EQ(zor::test::ReadWholeFile(target + "/session.mp4"), "target");
    EXPECT_TRUE(zor::test::ListNames(root).empty());
}

TEST_F(ManagerTest, ShutdownStopsOnlyActiveSessions) {
    Make();
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(Create(), 0);
    }
    std::vector<SessionPtr> s = Sessions();
    m_dispatcher->SyncCall([&] {
        ASSERT_TRUE(s[1]->Start());
        ASSERT_TRUE(s[2]->Start());
        ASSERT_TRUE(s[2]->Pause());
        ASSERT_TRUE(s[3]->Stop());
    });
    m_media.ClearCalls();
    m_dispatcher->SyncCall([&] {
        m_manager->shutdown();
        EXPECT_EQ(s[0]->GetState(), KDRSS_Idle);
        EXPECT_EQ(s[1]->GetState(), KDRSS_Stopped);
        EXPECT_EQ(s[2]->GetState(), KDRSS_Stopped);
        EXPECT_EQ(s[3]->GetState(), KDRSS_Stopped);
    });
    EXPECT_EQ(m_media.Calls(), (std::vector<std::string>{"stop", "stop"}));
    m_dispatcher->SyncCall([&] { s.clear(); });
}

}  // namespace
