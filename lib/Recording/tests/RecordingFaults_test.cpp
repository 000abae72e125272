// Disk faults on real file systems: tmpfs volumes and changed identities in
// namespaces made by unshare. Each scenario runs in this test binary started
// again inside the namespace; the inner tests run only there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DetailsHooks.h"
#include "DispatcherFixture.h"
#include "FakeRecordable.h"
#include "TestFiles.h"
#include "recording/Manager.h"
#include "recording/RecordingDetails.h"
#include "zor/base/SettingsIO.h"

namespace {

namespace fs = std::filesystem;
using recording::Manager;
using recording::RecordingException;
using recording::Session;
using recording::test::FakeRecordable;
using SessionPtr = std::shared_ptr<Session>;
using namespace std::chrono_literals;

// RunInside sets this for the inner run and Inside() tests it, which is how one binary serves as
// both the outer and the inner process.
constexpr const char* kInsideVariable = "VELMORA_RECORDING_NAMESPACE";

// Presence alone counts, so a variable set to an empty value also means inside.
bool Inside() {
    return std::getenv(kInsideVariable) != nullptr;
}

std::string SelfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

// Runs `filter` of this binary inside `unshare <flags>`; skips the calling
// test when unshare is refused here or the inner test skipped.
void RunInside(const std::string& flags, const std::string& filter) {
    // The probe runs `true` under the same flags, so a refusal by the system can be told from a
    // failure of the inner test. Joining stderr to stdout puts the refusal's text into the skip
    // message.
    const zor::test::ToolResult probe = zor::test::RunTool("unshare " + flags + " true 2>&1");
    if (probe.status != 0) {
        GTEST_SKIP() << "unshare " << flags << " refused here: " << probe.output;
    }
    // The variable is set before unshare, which passes its environment on to the binary. Path and
    // filter go through a shell, hence the quoting. The inner tests carry the DISABLED_ prefix, so
    // gtest runs them only with the extra flag.
    const zor::test::ToolResult run = zor::test::RunTool(
        "env " + std::string(kInsideVariable) + "=1 unshare " + flags + " " +
            zor::test::ShellQuote(SelfPath()) + " --gtest_also_run_disabled_tests --gtest_filter=" +
            zor::test::ShellQuote(filter) + " 2>&1",
        120);
    // gtest exits with 0 when a test skips, so the status cannot show it and the output is
    // searched. With two tests in the filter, one skip marks the whole outer test as skipped.
    if (run.status == 0 && run.output.find("[  SKIPPED ]") != std::string::npos) {
        GTEST_SKIP() << "inside the namespace: " << run.output;
    }
    EXPECT_EQ(run.status, 0) << run.output;
    // A zero status alone would also fit a process that left early; this line shows that gtest
    // reached its summary.
    EXPECT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << run.output;
}

// -r maps the caller to root in a new user namespace and -m gives it mounts of its own. Together
// they let the inner test mount a tmpfs that the host does not see.
TEST(RecordingFaults, FullVolumeOnTmpfs) {
    RunInside("-rm", "RecordingInNamespace.DISABLED_FullVolume");
}

TEST(RecordingFaults, WriteFailureOnTmpfs) {
    RunInside("-rm", "RecordingInNamespace.DISABLED_WriteFailure");
}

TEST(RecordingFaults, NamesAndLinksOnTmpfs) {
    RunInside("-rm", "RecordingInNamespace.DISABLED_NamesAndLinks");
}

TEST(RecordingFaults, NoHomeAndNoPasswordEntry) {
    // A user the password database does not know (the files hold none such,
    // and systemd's module makes up only root and nobody).
    RunInside("--map-user=54321 --map-group=54321", "RecordingInNamespace.DISABLED_NoHome");
}

TEST(RecordingFaults, PermissionFaultsAsUnprivilegedUser) {
    // Root passes over permission bits, so the faults these tests need would not occur. Mapped to
    // a nonzero id, the process loses that privilege when unshare executes the binary.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "not root: ManagerTest runs these directly";
    }
    // A colon separates patterns in a gtest filter, so one inner run covers both tests.
    RunInside(
        "--map-user=65534 --map-group=65534",
        "ManagerTest.UnreadableRootIsLoggedAndSkipped:ManagerTest.DeleteFailureKeepsTheSession");
}

// A tmpfs of `size` mounted on a fresh directory while it lives.
class Tmpfs {
public:
    // A refused mount does not throw: the reason is kept in m_error, and the directory stays an
    // ordinary one on the host's file system. Callers must therefore look at Error() before they
    // write to Path().
    Tmpfs(const zor::test::TempDir& dir, const char* size) : m_path(dir.MakeDirectory("volume")) {
        const std::string options = std::string("size=") + size + ",mode=0700";
        if (::mount("tmpfs", m_path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            m_error = std::strerror(errno);
        }
    }
    ~Tmpfs() {
        // Unmounts just what was mounted. The detach works even with files still open, which
        // matters because a test's volume goes away at the end of its body, before TearDown
        // destroys the manager.
        if (m_error.empty()) {
            ::umount2(m_path.c_str(), MNT_DETACH);
        }
    }
    const std::string& Path() const { return m_path; }
    const std::string& Error() const { return m_error; }

private:
    std::string m_path;
    std::string m_error;
};

class RecordingInNamespace : public zor::net::test::DispatcherFixture {
protected:
    // Keeps a direct run with disabled tests enabled from mounting or changing the environment
    // outside a namespace.
    void SetUp() override {
        if (!Inside()) {
            GTEST_SKIP() << "runs inside a namespace made by RecordingFaults";
        }
    }
    void TearDown() override {
        // The manager is destroyed on the dispatcher, where it was made and used. gtest calls
        // TearDown after a skip in SetUp too; the pointer is then null and the reset does nothing.
        m_dispatcher->SyncCall([this] { m_manager.reset(); });
    }

    void MakeManager(const std::string& root) {
        m_dispatcher->SyncCall([&] {
            m_manager = std::make_unique<Manager>(m_media, "work", m_settings);
            // An empty root leaves the manager's default in place, which DISABLED_NoHome relies
            // on.
            if (!root.empty()) {
                ASSERT_TRUE(m_manager->SetStorageRoot(root));
            }
            m_manager->load_stored_sessions();
        });
    }

    // The code of the exception, or 0 with the new session.
    int Create(SessionPtr* session = nullptr, std::string* message = nullptr) {
        // The exception is caught inside the lambda, so it never has to cross the SyncCall between
        // threads. On failure *session keeps its old value, and on success *message does.
        return m_dispatcher->SyncCall([&]() -> int {
            try {
                SessionPtr made = m_manager->CreateSession(KDRST_LocalFiles);
                if (session != nullptr) {
                    *session = made;
                }
                return 0;
            } catch (const RecordingException& e) {
                if (message != nullptr) {
                    *message = e.what();
                }
                return e.code();
            }
        });
    }

    // Declared ahead of m_settings, whose initialiser asks it for a path. The settings file lies
    // beside the volume's directory, not on the tmpfs, so a full volume does not touch it.
    zor::test::TempDir m_dir;
    FakeRecordable m_media;
    zor::base::SettingsIO m_settings =
        zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.json"))
            .CreateSubkeySettingsIO(Manager::SETTINGS_KEY);
    std::unique_ptr<Manager> m_manager;
};

TEST_F(RecordingInNamespace, DISABLED_FullVolume) {
    // 400 MiB is above the 250 MB a new recording requires, so the first session is accepted;
    // after the 200 MiB fill the rest is below it.
    Tmpfs volume(m_dir, "400m");
    if (!volume.Error().empty()) {
        GTEST_SKIP() << "tmpfs mount refused: " << volume.Error();
    }
    MakeManager(volume.Path() + "/recordings");
    SessionPtr session;
    ASSERT_EQ(Create(&session), 0);
    m_dispatcher->SyncCall([&] { ASSERT_TRUE(session->Start()); });
    std::vector<std::pair<int, int>> changes;
    m_dispatcher->SyncCall([&] {
        // Connected after Start, so the list holds what follows and not the change to Recording.
        session->connect([&](Session*, KDRecordingSessionState state, KDRSSReasonCode reason) {
            changes.emplace_back(state, reason);
        });
    });

    // Fill the volume to 200 MiB free while recording.
    const std::string fill = volume.Path() + "/fill";
    const int fd = ::open(fill.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // posix_fallocate takes real blocks, where a sparse file would leave the free space as it was.
    // It returns the error number itself instead of setting errno.
    ASSERT_EQ(::posix_fallocate(fd, 0, 200LL * 1048576), 0);
    ::close(fd);
    const std::uint64_t available = recording::details::available_space(session->Key());
    ASSERT_LT(available, 250ULL * 1048576);
    ASSERT_GT(available, 190ULL * 1048576);

    // The space has been short since the fill, yet the session still records at 59 s and pauses at
    // 60 s.
    Advance(59s);
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return session->GetState(); }), KDRSS_Recording);
    Advance(1s);
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return session->GetState(); }), KDRSS_Paused);
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return changes; }),
              (std::vector<std::pair<int, int>>{{KDRSS_Paused, KDRSSRC_InsufficientDiskSpace}}));
    EXPECT_EQ(m_media.Calls(),
              (std::vector<std::string>{"start:" + session->Key() + "/session.mp4", "pause"}));

    std::string message;
    EXPECT_EQ(Create(nullptr, &message), 3);
    // The division cuts to whole MiB: 209600000 bytes would read as 199. The figure was measured
    // before the clock moved, so writes to the volume in between could change the expected text.
    EXPECT_EQ(message,
              "Failed to start recording a meeting. Insufficient disk space (required 250 MB, "
              "available " +
                  std::to_string(available / 1048576) + " MB)");
    // Only the first session's directory is left on the volume.
    EXPECT_EQ(zor::test::ListNames(volume.Path() + "/recordings"),
              std::vector<std::string>{fs::path(session->Key()).filename().string()});
    m_dispatcher->SyncCall([&] { session.reset(); });
}

// Writes a raw file next to the session file on a thread of its own until the
// volume is full, then reports the errno as the recorder does.
class FillingRecordable : public FakeRecordable {
public:
    ~FillingRecordable() override {
        // Destroying a joinable thread ends the process, and the writer uses this object, so it is
        // joined here while the base is still whole. Without a start() there is nothing to join.
        if (m_writer.joinable()) {
            m_writer.join();
        }
    }
    bool start(const std::string& file_path) override {
        // The base call's result is dropped and true is returned below, so the session sees a good
        // start and learns of the failure later.
        FakeRecordable::start(file_path);
        const std::string raw = fs::path(file_path).parent_path().string() + "/0a1b-2c3d-4e5f-6a7b";
        m_writer = std::thread([this, raw] {
            const int fd = ::open(raw.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            // A failed open skips the loop and is reported through Fail like a failed write.
            int error = fd < 0 ? errno : 0;
            const std::string block(65536, 'x');
            while (error == 0) {
                // A short write is no error: it returns the bytes that still fitted, and the next
                // call fails with errno set. A 4 MiB volume holds at most 64 of these blocks, so
                // the loop ends soon.
                if (::write(fd, block.data(), block.size()) < 0) {
                    error = errno;
                }
            }
            if (fd >= 0) {
                ::close(fd);
            }
            // Runs on the writer thread, not on the dispatcher, after the file is closed; errno
            // was saved earlier because close may change it.
            Fail(error);
        });
        return true;
    }

private:
    std::thread m_writer;
};

TEST_F(RecordingInNamespace, DISABLED_WriteFailure) {
    Tmpfs volume(m_dir, "4m");
    if (!volume.Error().empty()) {
        GTEST_SKIP() << "tmpfs mount refused: " << volume.Error();
    }
    // The minimum check would refuse this small volume: it reads as large.
    recording::test::FakeFreeSpace space;
    // Outlives the session declared below it, and its destructor joins the writer before the
    // volume is unmounted.
    FillingRecordable media;
    std::unique_ptr<Session> session;
    std::promise<std::pair<int, int>> stopped;
    m_dispatcher->SyncCall([&] {
        session = Session::create_new(media, volume.Path());
        session->connect([&](Session*, KDRecordingSessionState state, KDRSSReasonCode reason) {
            // This listener is connected before Start and so can hear other states too. Just the
            // stop may fulfil the promise, since a second set_value would throw.
            if (state == KDRSS_Stopped) {
                stopped.set_value({state, reason});
            }
        });
        ASSERT_TRUE(session->Start());
    });
    std::future<std::pair<int, int>> result = stopped.get_future();
    // Real time, not the test clock: the writer is a real thread. The limit turns a missing stop
    // into a failure instead of a hang.
    ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(result.get(), (std::pair<int, int>{KDRSS_Stopped, KDRSSRC_InsufficientDiskSpace}));
    EXPECT_EQ(media.Calls().back(), "stop");
    // The recordable lives on after the session, so a stopped session must have taken its listener
    // off.
    EXPECT_FALSE(media.HasFailureListener());
    m_dispatcher->SyncCall([&] { session.reset(); });
}

TEST_F(RecordingInNamespace, DISABLED_NamesAndLinks) {
    Tmpfs volume(m_dir, "400m");  // tmpfs takes memory only as it is written
    if (!volume.Error().empty()) {
        GTEST_SKIP() << "tmpfs mount refused: " << volume.Error();
    }
    const std::string root = volume.Path() + "/recordings";
    MakeManager(root);
    SessionPtr first;
    SessionPtr second;
    ASSERT_EQ(Create(&first), 0);
    ASSERT_EQ(Create(&second), 0);  // the test clock stands still
    // Both sessions were made at the same instant, so a time alone could not tell their
    // directories apart.
    EXPECT_NE(first->Key(), second->Key());
    EXPECT_EQ(zor::test::ListNames(root).size(), 2u);

    const std::string outside = volume.Path() + "/outside.txt";
    zor::test::WriteWholeFile(outside, "keep");
    // Case one: a link inside a session directory. Deleting the session must remove the link and
    // leave the file it points to.
    ASSERT_EQ(::symlink(outside.c_str(), (first->Key() + "/link").c_str()), 0);
    const std::string target = volume.Path() + "/target";
    ASSERT_TRUE(fs::create_directory(target));
    zor::test::WriteWholeFile(target + "/session.mp4", "target");
    // Case two: the session's directory itself is swapped for a link to another directory, which
    // even holds a session.mp4 that a delete through the link would destroy.
    ASSERT_EQ(::rename(second->Key().c_str(), (volume.Path() + "/moved").c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), second->Key().c_str()), 0);

    m_dispatcher->SyncCall([&] {
        EXPECT_TRUE(m_manager->DeleteSession(first));
        EXPECT_TRUE(m_manager->DeleteSession(second));
        first.reset();
        second.reset();
    });
    // An empty root shows that the link standing in for the second directory went as well.
    EXPECT_TRUE(zor::test::ListNames(root).empty());
    EXPECT_EQ(zor::test::ReadWholeFile(outside), "keep");
    EXPECT_EQ(zor::test::ReadWholeFile(target + "/session.mp4"), "target");
}

TEST_F(RecordingInNamespace, DISABLED_NoHome) {
    ::unsetenv("HOME");
    // Asserted first: with a home found, the manager would make its root there.
    ASSERT_EQ(recording::details::home_directory(), "");
    ASSERT_EQ(recording::details::recording_default_path("work"), "");
    MakeManager("");
    m_dispatcher->SyncCall([&] { EXPECT_EQ(m_manager->GetDefaultStorageRoot(), ""); });
    std::string message;
    // With no root there is no path to name, so the message has nothing between the colon and the
    // full stop.
    EXPECT_EQ(Create(nullptr, &message), 5);
    EXPECT_EQ(message,
              "Failed to start recording a meeting. The system cannot find the path specified: . "
              "Choose new path to start recording.");
}

}  // namespace
