// The file side of the settings store: creating, saving, sharing and
// recovering "settings.conf".

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LogSinkCapture.h"
#include "ScopedCommaLocale.h"
#include "TestFiles.h"
#include "zor/base/FileSettingsIO.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/json/Value.h"

namespace zor::base {
namespace {

namespace fs = std::filesystem;
using zor::test::ListNames;
using zor::test::ModeOf;
using zor::test::ReadWholeFile;
using zor::test::ScopedCommaLocale;
using zor::test::TempDir;
using zor::test::WriteWholeFile;

// Shows whether a save took place: saving puts a new file in place of the old one, so the inode
// number changes. If stat() fails, the test is marked as failed and 0 is returned.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// Root passes every permission check on files and directories. For the
// calling thread only, drops the capabilities that allow that, so that a
// read-only directory is read-only for the test too.
class ScopedNoFileCapabilities {
public:
    // Pid 0 means the calling thread. If either system call fails, m_dropped stays false and the
    // destructor restores nothing, so a test must check for itself that the directory really is
    // read-only.
    ScopedNoFileCapabilities() {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) {
            return;
        }
        // Version 3 of the interface passes 64 capability bits as two 32-bit halves, hence the
        // arrays of two. The three capabilities cleared here are all in the first half. Only the
        // effective set is reduced; the permitted set keeps them, which is what lets the
        // destructor raise them again.
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ScopedNoFileCapabilities(const ScopedNoFileCapabilities&) = delete;
    ScopedNoFileCapabilities& operator=(const ScopedNoFileCapabilities&) = delete;
    // Must run on the thread that created the object, as capabilities belong to a single thread.
    ~ScopedNoFileCapabilities() {
        if (m_dropped) {
            ::syscall(SYS_capset, &m_header, m_saved);
        }
    }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

// Collects "priority: message" of every line of the store's log category
// while it lives, at every level.
class StoreLogCapture : public zor::test::LogSinkCapture {
public:
    StoreLogCapture() : LogSinkCapture("FileSettingsIO") {}
};

class SettingsFileTest : public ::testing::Test {
protected:
    SettingsIO Open() { return SettingsIO::CreateFileSettingsIO(m_path); }
    std::string FileText() const { return ReadWholeFile(m_path); }

    // Must stay declared before m_path, whose initialiser calls it.
    TempDir m_dir;
    const std::string m_path = m_dir.Path("settings.conf");
    long m_error = 0;
};

TEST_F(SettingsFileTest, OpeningCreatesMissingFile) {
    StoreLogCapture log;
    SettingsIO settings = Open();
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"error: couldn't read configuration file " +
                                                    m_path + " trying to create one..."});
    // A newly created file holds "{}", while an empty document that is saved later is written as
    // "{\n}\n".
    EXPECT_EQ(FileText(), "{}\n");
    EXPECT_EQ(ModeOf(m_path), 0600);
    EXPECT_EQ(ListNames(m_dir.Path()), std::vector<std::string>{"settings.conf"});
    EXPECT_EQ(settings.GetImpl().GetKey(), m_path);
}

TEST_F(SettingsFileTest, EveryWriteSavesTheWholeDocument) {
    WriteWholeFile(m_path, "// kept\n{\n    // about a\n    a: 1\n}\n");
    ::chmod(m_path.c_str(), 0644);
    // The file starts with mode 0644, so the 0600 expected after each step shows that a save does
    // not carry over the old mode.
    SettingsIO settings = Open();
    struct Step {
        bool (*change)(SettingsIO&, long&);
        const char* file;
    };
    // The steps build on each other, so their order matters. Names match without regard to case:
    // "A" replaces "a" in its place, takes the new spelling and loses the comment above it, and
    // "s" finds "S". A backslash descends into a nested object, which is created if missing.
    // Deleting a value leaves null behind, whereas deleting a subkey removes its entry.
    const Step steps[] = {
        {[](SettingsIO& s, long& e) { return s.WriteLong("b", 2, e); },
         "// kept\n{\n    // about a\n    a: 1,\n    b: 2\n}\n"},
        {[](SettingsIO& s, long& e) { return s.WriteString("A", "x", e); },
         "// kept\n{\n    A: \"x\",\n    b: 2\n}\n"},
        {[](SettingsIO& s, long& e) { return s.WriteDouble("S\\d", 0.5, e); },
         "// kept\n{\n    A: \"x\",\n    b: 2,\n    S: {\n        d: \"0.500000\"\n    }\n}\n"},
        {[](SettingsIO& s, long& e) { return s.DeleteValue("b", e); },
         "// kept\n{\n    A: \"x\",\n    b: null,\n    S: {\n        d: \"0.500000\"\n    }\n}\n"},
        {[](SettingsIO& s, long&) { return s.DeleteSubkeySettingsIO("s") == 0; },
         "// kept\n{\n    A: \"x\",\n    b: null\n}\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.file);
        ASSERT_TRUE(step.change(settings, m_error));
        EXPECT_EQ(FileText(), step.file);
        EXPECT_EQ(ModeOf(m_path), 0600);
        EXPECT_EQ(ListNames(m_dir.Path()), std::vector<std::string>{"settings.conf"});
    }
}

TEST_F(SettingsFileTest, UnchangedWriteLeavesFileAlone) {
    SettingsIO settings = Open();
    ASSERT_TRUE(settings.WriteLong("a", 1, m_error));
    // Neither repeating the stored value nor deleting a missing one may save, though both report
    // success. The later change from 1 to 2 is the counter-check that a real save does alter the
    // inode.
    const ino_t before = InodeOf(m_path);
    EXPECT_TRUE(settings.WriteLong("a", 1, m_error));
    EXPECT_TRUE(settings.DeleteValue("missing", m_error));
    EXPECT_EQ(InodeOf(m_path), before);
    ASSERT_TRUE(settings.WriteLong("a", 2, m_error));
    EXPECT_NE(InodeOf(m_path), before);
}

TEST_F(SettingsFileTest, FailedSaveKeepsChangeInMemoryAndRetriesLater) {
    SettingsIO settings = Open();
    ASSERT_TRUE(settings.WriteLong("a", 1, m_error));
    // Without write permission on the directory no new file can be created beside the old one, so
    // saving fails even though settings.conf itself is still writable by its owner.
    ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0555), 0);
    {
        ScopedNoFileCapabilities noOverride;
        // access() would answer for root's full capabilities; ask the effective ones.
        if (::faccessat(AT_FDCWD, m_dir.Path().c_str(), W_OK, AT_EACCESS) == 0) {
            ::chmod(m_dir.Path().c_str(), 0755);
            GTEST_SKIP() << "cannot make a directory read-only for this process";
        }
        StoreLogCapture log;
        // False here means only that the save failed; the value is in memory all the same, as the
        // reads further down confirm.
        EXPECT_FALSE(settings.WriteLong("b", 2, m_error));
        EXPECT_FALSE(settings.WriteString("c", "x", m_error));
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 2u);
        const std::string expected = "error: couldn't save configuration file " + m_path + ": ";
        // Only the beginning is compared, because the rest of the line gives the reason for the
        // failure.
        EXPECT_EQ(lines[0].compare(0, expected.size(), expected), 0) << lines[0];
    }
    ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
    EXPECT_EQ(settings.ReadLong("b", 0), 2);
    EXPECT_EQ(settings.ReadString("c"), "x");
    // The file still holds the last successful save, not a partly written one.
    EXPECT_EQ(FileText(), "{\n    a: 1\n}\n");
    EXPECT_EQ(ListNames(m_dir.Path()), std::vector<std::string>{"settings.conf"});

    // The next save carries the earlier changes too, even one that changes nothing.
    ASSERT_TRUE(settings.WriteLong("a", 1, m_error));
    EXPECT_EQ(FileText(), "{\n    a: 1,\n    b: 2,\n    c: \"x\"\n}\n");
}

TEST_F(SettingsFileTest, FailedRenameLeavesNoTemporaryFile) {
    // A directory at the settings path lets a temporary file be created beside it but makes the
    // final rename fail, as a file cannot replace a directory. The change must survive in memory
    // and the temporary file must be gone.
    const std::string directory = m_dir.Path("settings.d");
    ASSERT_TRUE(fs::create_directory(directory));
    SettingsIO settings = SettingsIO::CreateFileSettingsIO(directory);
    EXPECT_FALSE(settings.WriteLong("a", 1, m_error));
    EXPECT_EQ(settings.ReadLong("a", 0), 1);
    EXPECT_EQ(ListNames(m_dir.Path()), std::vector<std::string>{"settings.d"});
    EXPECT_TRUE(fs::is_empty(directory));
}

TEST_F(SettingsFileTest, RefusedChangeIsLoggedAsWarning) {
    SettingsIO settings = Open();
    ASSERT_TRUE(settings.WriteString("v", "x", m_error));
    StoreLogCapture log;
    EXPECT_FALSE(settings.WriteValue("w", json::Value(), m_error));
    // "v" holds a string, so nothing can be stored beneath it.
    EXPECT_FALSE(settings.WriteLong("v\\below", 1, m_error));
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "warn: exception in WriteValue: Cannot set object property to undefined value",
                  "warn: exception in WriteLong: Not an object"}));
    EXPECT_EQ(FileText(), "{\n    v: \"x\"\n}\n");
}

TEST_F(SettingsFileTest, ExplicitWriteSavesEvenWhenUnchanged) {
    SettingsIO settings = Open();
    // Overwritten behind the store's back: the document in memory is still empty and unchanged, so
    // the file recovers only if write() saves unconditionally.
    WriteWholeFile(m_path, "garbage");
    auto& file = dynamic_cast<FileSettingsIO&>(settings.GetImpl());
    EXPECT_TRUE(file.write());
    EXPECT_EQ(FileText(), "{\n}\n");
}

TEST_F(SettingsFileTest, HandlesOnOneFileShareOneDocument) {
    SettingsIO first = Open();
    // A different spelling of the same path. The key is normalised, so both handles reach one
    // document and each sees the other's writes at once.
    SettingsIO second = SettingsIO::CreateFileSettingsIO(m_dir.Path("./settings.conf"));
    ASSERT_TRUE(first.WriteLong("a", 1, m_error));
    EXPECT_EQ(second.ReadLong("a", 0), 1);
    ASSERT_TRUE(second.WriteLong("b", 2, m_error));
    EXPECT_EQ(FileText(), "{\n    a: 1,\n    b: 2\n}\n");
    EXPECT_EQ(first.ReadLong("b", 0), 2);
    EXPECT_EQ(second.GetImpl().GetKey(), m_path);

    const std::string link = m_dir.Path("link.conf");
    fs::create_symlink(m_path, link);
    SettingsIO third = SettingsIO::CreateFileSettingsIO(link);
    EXPECT_EQ(third.ReadLong("b", 0), 2);
}

TEST_F(SettingsFileTest, StoreIsReadAgainOnceAllHandlesAreGone) {
    {
        SettingsIO settings = Open();
        ASSERT_TRUE(settings.WriteLong("a", 1, m_error));
    }
    // Written only after the scope above has dropped the last handle. A store that outlived its
    // handles would still answer 1 instead of 5.
    WriteWholeFile(m_path, "{a: 5}");
    SettingsIO settings = Open();
    EXPECT_EQ(settings.ReadLong("a", 0), 5);
}

TEST_F(SettingsFileTest, UnreadableFileIsMovedAsideAndStoreStartsEmpty) {
    // The text breaks off where the value of b should be. No part of such a file is used, so even
    // the complete entry for a reads as its default.
    const std::string corrupt = "{\n    a: 1,\n    b: \n";
    WriteWholeFile(m_path, corrupt);
    StoreLogCapture log;
    SettingsIO settings = Open();
    EXPECT_EQ(settings.ReadLong("a", 0), 0);
    EXPECT_EQ(FileText(), "{}\n");

    const auto names = ListNames(m_dir.Path());
    ASSERT_EQ(names.size(), 2u);
    // The test counts on the names being sorted: the plain name is a prefix of the other and so
    // comes first.
    EXPECT_EQ(names[0], "settings.conf");
    const std::string& aside = names[1];
    const std::string prefix = "settings.conf.bad-";
    // The prefix has 18 characters, so the whole name must have 32, and the loop below accepts
    // only digits in the last 14.
    ASSERT_EQ(aside.size(), prefix.size() + 14) << aside;
    EXPECT_EQ(aside.compare(0, prefix.size(), prefix), 0) << aside;
    for (std::size_t i = prefix.size(); i < aside.size(); ++i) {
        EXPECT_TRUE(aside[i] >= '0' && aside[i] <= '9') << aside;
    }
    EXPECT_EQ(ReadWholeFile(m_dir.Path(aside)), corrupt);
    EXPECT_EQ(
        log.Lines(),
        (std::vector<std::string>{
            "error: couldn't read configuration file " + m_path + " trying to create one...",
            "error: moved unreadable configuration file " + m_path + " to " + m_dir.Path(aside)}));

    // A later save must go to the new settings.conf and leave the file that was moved aside
    // untouched.
    ASSERT_TRUE(settings.WriteLong("c", 3, m_error));
    EXPECT_EQ(FileText(), "{\n    c: 3\n}\n");
    EXPECT_EQ(ReadWholeFile(m_dir.Path(aside)), corrupt);
}

TEST_F(SettingsFileTest, SecondUnreadableFileDoesNotReplaceTheFirst) {
    WriteWholeFile(m_path, "first");
    { SettingsIO settings = Open(); }
    // The first handle is gone by now, so this text is read afresh. The two files are moved aside
    // in quick succession, and the second must get a name of its own or the first would be lost.
    WriteWholeFile(m_path, "second");
    { SettingsIO settings = Open(); }
    std::vector<std::string> contents;
    for (const auto& name : ListNames(m_dir.Path())) {
        if (name != "settings.conf") {
            contents.push_back(ReadWholeFile(m_dir.Path(name)));
        }
    }
    // Sorted because the test makes no assumption about which of the two names is listed first.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
}

TEST_F(SettingsFileTest, ConcurrentWritersAllReachTheFile) {
    constexpr int kThreads = 8;
    constexpr int kKeys = 16;
    {
        SettingsIO settings = Open();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Each thread its own handle: copies share the store.
            threads.emplace_back(
                [handle = settings.CreateSubkeySettingsIO("T" + std::to_string(t)), t]() mutable {
                    // Each thread has its own error variable; sharing the fixture's m_error would
                    // be a data race.
                    long error = 0;
                    for (int k = 0; k < kKeys; ++k) {
                        // As k stays below 100, t * 100 + k differs for every pair, for example
                        // 305 for thread 3 and key 5, so a value stored under the wrong key is
                        // noticed.
                        EXPECT_TRUE(handle.WriteLong("k" + std::to_string(k), t * 100 + k, error));
                        EXPECT_EQ(handle.ReadLong("k" + std::to_string(k), -1), t * 100 + k);
                    }
                });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    EXPECT_EQ(ListNames(m_dir.Path()), std::vector<std::string>{"settings.conf"});
    // All earlier handles are gone, so these values come from the file and not from memory.
    SettingsIO reopened = Open();
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "T" + std::to_string(t) + "\\k" + std::to_string(k);
            EXPECT_EQ(reopened.ReadLong(key, -1), t * 100 + k) << key;
        }
    }
}

TEST_F(SettingsFileTest, DoublesUseAPointUnderACommaLocale) {
    SettingsIO settings = Open();
    // Stored before the locale changes, so that reading it back tests parsing on its own. A parser
    // that followed the locale would stop at the point and return 2.
    ASSERT_TRUE(settings.WriteString("stored", "2.5", m_error));
    ScopedCommaLocale locale;
    if (!locale.Active()) {
        GTEST_SKIP() << "no locale with a decimal comma is installed or can be built here";
    }
    ASSERT_TRUE(settings.WriteDouble("half", 0.5, m_error));
    ASSERT_TRUE(settings.WriteDouble("third", 1.0 / 3.0, m_error));
    EXPECT_EQ(settings.ReadString("half"), "0.500000");
    // One third needs 17 significant digits to read back as exactly the same double, which the
    // equality check below requires; six decimals are enough for 0.5.
    EXPECT_EQ(settings.ReadString("third"), "0.33333333333333331");
    EXPECT_EQ(settings.ReadDouble("half", 0), 0.5);
    EXPECT_EQ(settings.ReadDouble("third", 0), 1.0 / 3.0);
    EXPECT_EQ(settings.ReadDouble("stored", 0), 2.5);
    EXPECT_EQ(FileText(),
              "{\n    stored: \"2.5\",\n    half: \"0.500000\",\n    third: "
              "\"0.33333333333333331\"\n}\n");
}

}  // namespace
}  // namespace zor::base
