// The real xdg-open, with no desktop environment, hands a path to $BROWSER:
// a recorder script here, which notes its arguments and then sleeps until
// released.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "recording/RecordingDetails.h"

// CleanEnvironment walks this array up to its null terminator to copy the entries before it clears
// them.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Replaces the whole environment while it lives, and the working directory.
class CleanEnvironment {
public:
    // The current directory is noted in the initializer, before anything changes. Every variable
    // that is not listed is absent while the object lives, so the test's own desktop settings
    // cannot reach a child started in that time.
    CleanEnvironment(const std::vector<std::pair<std::string, std::string>>& variables,
                     const std::string& directory)
        : m_directory(fs::current_path()) {
        // environ itself is tested as well as the entry, because it may be null when the
        // environment is empty. Entries are copied into strings, since clearenv drops the array
        // they are reached through.
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            m_saved.emplace_back(*entry);
        }
        ::clearenv();
        for (const auto& [name, value] : variables) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        fs::current_path(directory);
    }
    ~CleanEnvironment() {
        fs::current_path(m_directory);
        ::clearenv();
        for (const std::string& entry : m_saved) {
            // Splits at the first '=', so a value may hold more of them: "A=b=c" gives back A with
            // the value "b=c".
            const std::string::size_type equals = entry.find('=');
            if (equals != std::string::npos) {
                ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
            }
        }
    }

private:
    fs::path m_directory;
    std::vector<std::string> m_saved;
};

// Waits for a file to appear, up to a bound; real time, as the child runs.
bool WaitForFile(const std::string& path, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Only existence is checked, so whoever makes the file must have its content complete when the
    // name appears. The test comes before the deadline, so a file already there counts even with a
    // limit of zero.
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(XdgOpenRealPeer, PathArrivesAsOneArgumentAndTheCallerDoesNotWait) {
    if (!fs::exists("/usr/bin/xdg-open")) {
        GTEST_SKIP() << "xdg-utils is not installed";
    }
    zor::test::TempDir dir;
    const std::string notes = dir.MakeDirectory("notes");
    // The directory goes into the text of a shell script, so it needs quoting there.
    const std::string q = zor::test::ShellQuote(notes);
    // The count is written first, and the argument goes to arg.part and is then renamed. Once
    // "arg" exists, both notes are therefore complete. The loop ends by itself after 600 sleeps of
    // 0.05 s, about 30 s, so a failed test leaves no recorder behind for good.
    const std::string script = dir.Write("bin/recorder",
                                         "#!/bin/sh\n"
                                         "printf '%s' \"$#\" > " +
                                             q +
                                             "/count\n"
                                             "printf '%s' \"$1\" > " +
                                             q +
                                             "/arg.part\n"
                                             "mv " +
                                             q + "/arg.part " + q +
                                             "/arg\n"
                                             "i=0\n"
                                             "while [ ! -e " +
                                             q +
                                             "/release ] && [ $i -lt 600 ]; do\n"
                                             "  sleep 0.05; i=$((i+1))\n"
                                             "done\n"
                                             ": > " +
                                             q + "/done\n");
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    const std::string cwd = dir.MakeDirectory("cwd");
    // Blanks, both kinds of quotes, two command substitutions and a semicolon: splitting the name
    // would change the count or the argument, and evaluating it would create pwned or pwned2.
    const std::string name = "a b 'c' \"d\" $(touch pwned) `touch pwned2` ; e.mp4";
    // The double blank in the directory name would shrink to one if the path were split and joined
    // again.
    const std::string file = dir.Write("x  y/" + name, "mp4");

    bool started = false;
    {
        // The child takes its environment and directory from this scope when it starts; both are
        // restored before the checks below.
        CleanEnvironment environment(
            {{"PATH", "/usr/bin:/bin"}, {"BROWSER", script}, {"HOME", dir.MakeDirectory("home")}},
            cwd);
        started = recording::details::shell_execute_simple(file);
    }
    ASSERT_TRUE(started);
    // Returned already; the child is still waiting to be released.
    EXPECT_FALSE(fs::exists(notes + "/done"));
    ASSERT_TRUE(WaitForFile(notes + "/arg", std::chrono::seconds(30)));
    EXPECT_FALSE(fs::exists(notes + "/done"));
    EXPECT_EQ(zor::test::ReadWholeFile(notes + "/count"), "1");
    EXPECT_EQ(zor::test::ReadWholeFile(notes + "/arg"), file);

    zor::test::WriteWholeFile(notes + "/release", "");
    EXPECT_TRUE(WaitForFile(notes + "/done", std::chrono::seconds(30)));
    // A command run by a shell on the way would leave its file in the inherited working directory.
    // The next check looks beside the media file as well.
    EXPECT_TRUE(zor::test::ListNames(cwd).empty());  // nothing ran the path's text
    EXPECT_FALSE(fs::exists(dir.Path("x  y/pwned")));
}

}  // namespace
