// Engine start and end, each life in a child process of its own, with HOME
// and the XDG folders in a temporary directory.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TestFiles.h"

// The test process's own environment, which the Child constructor copies into the child's except
// for HOME and the XDG entries.
extern char** environ;

namespace {

using zor::test::ReadWholeFile;
using zor::test::RunTool;
using zor::test::ShellQuote;
using zor::test::TempDir;

// A running mediaengine_child with pipes on its standard input and output.
class Child {
public:
    // Starts the child with the caller's environment entries first and the inherited ones after
    // them. The command and the profile are its two arguments.
    Child(const std::vector<std::string>& environment, const std::string& command,
          const std::string& profile) {
        int in[2];
        int out[2];
        // O_CLOEXEC keeps the pipe ends out of every child started here. Without it a child would
        // inherit the writing end of its own input, or of another running child's, and CloseInput
        // would never bring that child an end of input.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copies made by dup2 do not carry the close-on-exec flag, so descriptors 0 and 1
        // survive the exec while the original pipe ends are closed.
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> args = {MEDIAENGINE_CHILD_PATH, command, profile};
        std::vector<char*> argv;
        // The loop needs references: argv points into the strings of args, which must stay alive
        // and unchanged until posix_spawn has returned.
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> env(environment);
        // HOME and everything that begins with "XDG_" is dropped, so the child sees just the
        // values the caller gave. With {"HOME=/t"} alone it has no XDG variable at all, even when
        // the test process has some. HOME is compared as a whole name, so an entry such as
        // "HOMEPAGE=x" is kept.
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "HOME" && name.rfind("XDG_", 0) != 0) {
                env.push_back(entry);
            }
        }
        // Built only once env is complete, since a further push_back could move the strings and
        // leave these pointers dangling.
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        // posix_spawn returns the error number instead of setting errno, so the result can wait
        // until the pipe ends below are dealt with.
        const int error = ::posix_spawn(&m_pid, MEDIAENGINE_CHILD_PATH, &actions, nullptr,
                                        argv.data(), envp.data());
        // After the spawn the parent also gives up the child's two pipe ends. While it kept out[1]
        // open, ReadLine would block after the child's exit instead of seeing the end of the
        // output.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        // The stream takes over the descriptor, so the fclose in the destructor closes the pipe as
        // well.
        m_out = ::fdopen(out[0], "r");
        if (error != 0) {
            throw std::runtime_error("posix_spawn");
        }
    }
    // The input is closed before the wait, because a child that holds until its input ends would
    // otherwise never exit. After an explicit CloseInput and Wait both calls do nothing.
    ~Child() {
        CloseInput();
        Wait();
        if (m_out != nullptr) {
            std::fclose(m_out);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of its output, without the line break; empty at the end.
    std::string ReadLine() {
        // fgets stores at most 4095 characters, so a longer line comes back in pieces, of which
        // only the last has a line break to remove. A blank line also reads as an empty string,
        // just like the end of the output.
        char buffer[4096];
        if (std::fgets(buffer, sizeof buffer, m_out) == nullptr) {
            return std::string();
        }
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        return line;
    }
    // Gives the child its end of input. The -1 makes a second call harmless, where closing the
    // same number again could hit a descriptor opened since.
    void CloseInput() {
        if (m_in != -1) {
            ::close(m_in);
            m_in = -1;
        }
    }
    // Call it before Wait, which sets m_pid to 0: kill with process id 0 signals the caller's
    // whole process group. The child still has to be reaped by Wait afterwards.
    void Kill() { ::kill(m_pid, SIGKILL); }
    // Exit status, or 128 + signal.
    int Wait() {
        // The child is reaped once; later calls return the status kept from the first.
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = 0;
            // An exit with 3 gives 3, and an end by SIGKILL, signal 9, gives 128 + 9 = 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return m_status;
    }
    // The child's id until Wait has reaped it, 0 from then on.
    pid_t Pid() const { return m_pid; }

private:
    // 0 before the start and after reaping, so Wait never waits for a process that is not there.
    pid_t m_pid = 0;
    int m_in = -1;
    std::FILE* m_out = nullptr;
    // Stays -1 until a child has been reaped, a value no exit status or signal can give.
    int m_status = -1;
};

// googletest makes a new fixture for each test, so tests never share a home directory, while the
// child lives within one test do and can find each other's profiles.
class MediaEngineLifeTest : public testing::Test {
protected:
    std::vector<std::string> Environment() const {
        return {"HOME=" + home.Path(), "XDG_DATA_HOME=" + home.Path("data"),
                "XDG_STATE_HOME=" + home.Path("state")};
    }
    // The whole output of one child life.
    std::string Run(const std::string& command, const std::string& profile,
                    std::vector<std::string> environment = {}) {
        // An empty list stands for the fixture's own environment, not for a child without HOME.
        if (environment.empty()) {
            environment = Environment();
        }
        // The input ends at once, so a command that waits for it cannot hang. The output is read
        // to its end before Wait, since a child blocked on a full pipe would never exit.
        Child child(environment, command, profile);
        child.CloseInput();
        std::string output;
        for (std::string line = child.ReadLine(); !line.empty(); line = child.ReadLine()) {
            output += line + "\n";
        }
        // The children exit with 0 even when they report a failed start, so a failure has to be
        // read from the returned text and another status means the child itself broke down.
        EXPECT_EQ(child.Wait(), 0) << output;
        return output;
    }
    std::string LockFile(const std::string& profileDirectory) const {
        return home.Path("data/" + profileDirectory + "/Profile.lck");
    }
    // With -n flock gives up at once with a non-zero status when another process holds the lock. A
    // lock it does get is released again as soon as "true" has ended.
    bool LockIsFree(const std::string& profileDirectory) const {
        return RunTool("flock -n " + ShellQuote(LockFile(profileDirectory)) + " true").status == 0;
    }

    TempDir home;
};

// The result is the child's whole output and so carries its line break. The directory is relative
// both to the data folder and to the log folder.
struct StartCase {
    const char* profile;
    const char* result;
    const char* directory;  // the settings directory made, or null
};

// The number after "invalid" is not the position of the bad character: the dot in "Orvo.Test" is
// at index 4, yet the child prints 2.
TEST_F(MediaEngineLifeTest, ProfileNamesDecideTheStart) {
    const StartCase cases[] = {
        {"", "invalid 0\n", nullptr},      {"Orvo.Test", "invalid 2\n", nullptr},
        {"a?b:c", "invalid 3\n", nullptr}, {"/", "invalid 3\n", nullptr},
        {"/Orvo", "ok\n", "Orvo"},         {"Team\\Room", "ok\n", "Team/Room"},
    };
    for (const StartCase& c : cases) {
        // A directory for each case, because a refused name is checked by finding it entirely
        // empty, which files of an accepted name would spoil.
        TempDir fresh;
        const std::vector<std::string> env = {"HOME=" + fresh.Path(),
                                              "XDG_DATA_HOME=" + fresh.Path("data"),
                                              "XDG_STATE_HOME=" + fresh.Path("state")};
        EXPECT_EQ(Run("init", c.profile, env), c.result) << c.profile;
        if (c.directory == nullptr) {
            // Nothing made for a refused name.
            EXPECT_EQ(zor::test::ListNames(fresh.Path()), std::vector<std::string>{}) << c.profile;
        } else {
            // A mode of 0 or more shows that the file is there. For "Team\Room" the backslash has
            // become a directory level, so the file is data/Team/Room/settings.conf.
            EXPECT_GE(zor::test::ModeOf(fresh.Path("data/") + c.directory + "/settings.conf"), 0)
                << c.profile;
            EXPECT_GE(zor::test::ModeOf(fresh.Path("state/Logs/") + c.directory +
                                        "/MediaEngineDebugLogs"),
                      0)
                << c.profile;
        }
    }
}

// Child removes the inherited XDG variables, so the defaults below HOME apply whatever the session
// running the tests has set.
TEST_F(MediaEngineLifeTest, HomeAloneGivesTheXdgDefaults) {
    EXPECT_EQ(Run("init", "Orvo", {"HOME=" + home.Path()}), "ok\n");
    EXPECT_GE(zor::test::ModeOf(home.Path(".local/share/Orvo/Profile.lck")), 0);
    EXPECT_GE(zor::test::ModeOf(home.Path(".local/state/Logs/Orvo/MediaEngineDebugLogs")), 0);
}

// Under the usual mask 022, a new profile's lock file, call log and settings
// are the owner's alone, and so become those an earlier version left
// readable by others.
TEST_F(MediaEngineLifeTest, TheProfileFilesAreTheOwnersAlone) {
    // The "Wide" profile gets its files before the engine runs. The explicit chmod makes them 0644
    // whatever mask was in force when they were written.
    for (const char* name : {"Profile.lck", "CallLog.db"}) {
        const std::string file = home.Write(std::string("data/Wide/") + name, "");
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    }
    // The mask belongs to the process and is inherited by the children. It is put back before the
    // first ASSERT, which could leave the test early and pass 022 on to later tests.
    const mode_t mask = ::umask(022);
    const std::string fresh = Run("endpoint", "Orvo");
    const std::string wide = Run("endpoint", "Wide");
    ::umask(mask);
    ASSERT_EQ(fresh.rfind("endpoint 1 1", 0), 0u) << fresh;
    ASSERT_EQ(wide.rfind("endpoint 1 1", 0), 0u) << wide;
    // Names and modes are collected and compared in one go, so a failure shows all six files. The
    // modes print in decimal there: 0600 is 384.
    std::vector<std::pair<std::string, int>> modes;
    std::vector<std::pair<std::string, int>> expected;
    for (const char* profile : {"Orvo", "Wide"}) {
        for (const char* name : {"Profile.lck", "CallLog.db", "settings.conf"}) {
            const std::string file = std::string(profile) + "/" + name;
            modes.emplace_back(file, zor::test::ModeOf(home.Path("data/" + file)));
            expected.emplace_back(file, 0600);
        }
    }
    EXPECT_EQ(modes, expected);
}

TEST_F(MediaEngineLifeTest, HeldProfileRefusesASecondProcessNamingTheHolder) {
    Child holder(Environment(), "hold", "Orvo");
    // ReadLine blocks until the child reports its lock, so the checks below cannot run ahead of
    // it.
    const std::string locked = holder.ReadLine();
    ASSERT_EQ(locked, "locked " + std::to_string(holder.Pid()));
    EXPECT_FALSE(LockIsFree("Orvo"));
    EXPECT_EQ(ReadWholeFile(LockFile("Orvo")), std::to_string(holder.Pid()) + "\n");
    // The root alone listens nowhere.
    const zor::test::ToolResult listening = RunTool("ss -ltnupH");
    // A failed ss must stop the test, since its output would lack the process id for the wrong
    // reason. The comma in the search text keeps id 12 from matching "pid=123,".
    ASSERT_EQ(listening.status, 0);
    EXPECT_EQ(listening.output.find("pid=" + std::to_string(holder.Pid()) + ","), std::string::npos)
        << listening.output;

    EXPECT_EQ(
        Run("init", "Orvo"),
        "error 80001 Media Engine initialization failed: profile \"Orvo\" is in use by process " +
            std::to_string(holder.Pid()) + "\n");
    EXPECT_FALSE(LockIsFree("Orvo"));  // the holder keeps it

    // The end of its input lets the holder finish. The lock is probed only after Wait, when the
    // process is certainly gone.
    holder.CloseInput();
    EXPECT_EQ(holder.ReadLine(), "done");
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_TRUE(LockIsFree("Orvo"));
    EXPECT_GE(zor::test::ModeOf(LockFile("Orvo")), 0);  // the file stays
}

// A killed process runs no cleanup, so the lock file stays behind with the dead process's id in
// it. The kernel drops the lock with the process, and the next start must go by the lock and not
// by the file.
TEST_F(MediaEngineLifeTest, KilledHolderLeavesTheProfileFree) {
    Child holder(Environment(), "hold", "Orvo");
    ASSERT_EQ(holder.ReadLine().rfind("locked ", 0), 0u);
    holder.Kill();
    // Waiting also makes sure the process has ended before the next start, as kill returns without
    // waiting for that.
    EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
    EXPECT_EQ(Run("init", "Orvo"), "ok\n");
}

TEST_F(MediaEngineLifeTest, FailedStartsReportTheirCodes) {
    // 10000: the log directory cannot be made (a file stands in its way).
    zor::test::WriteWholeFile(home.Path("state"), "a file");
    EXPECT_EQ(Run("init", "Orvo"),
              "error 10000 Media Engine initialization failed: the debug logging could not be set "
              "up\n");
    EXPECT_TRUE(LockIsFree("Orvo"));
    // The cases share one home. The file has to go before the next start can make its log
    // directory in that place, hence the ASSERT.
    ASSERT_EQ(::unlink(home.Path("state").c_str()), 0);

    // 80021: no codec kit; logged, and the lock is free after.
    EXPECT_EQ(Run("nocodecs", "Orvo"),
              "error 80021 Media Engine initialization failed: Codecs library not loaded\n"
              "logged 1\n");
    EXPECT_TRUE(LockIsFree("Orvo"));

    // 80001 without a holder: the lock file cannot be opened.
    home.MakeDirectory("data/Locked/Profile.lck");
    // A directory stands where the lock file belongs, so opening it fails and the message names no
    // process. The separate profile leaves "Orvo" usable for the next case.
    EXPECT_EQ(Run("init", "Locked"),
              "error 80001 Media Engine initialization failed: profile \"Locked\" cannot be "
              "locked\n");

    // 80000: a second Initialize on a running engine changes nothing.
    EXPECT_EQ(Run("twice", "Orvo"),
              "error 80000 Media Engine initialization failed: the engine is already "
              "initialized\nheld 1\n");
}

TEST_F(MediaEngineLifeTest, InitializeAfterTerminateStartsAgain) {
    EXPECT_EQ(Run("cycle", "Orvo"), "ok\n");
    EXPECT_TRUE(LockIsFree("Orvo"));
}

TEST_F(MediaEngineLifeTest, TerminateFromAnotherThreadReturnsWhenAllIsGone) {
    EXPECT_EQ(Run("terminate-thread", "Orvo"), "terminated 1 0 0 0 key 1 0\n");
    EXPECT_TRUE(LockIsFree("Orvo"));
}

TEST_F(MediaEngineLifeTest, DestructionGivesBackThreadsAndSockets) {
    // The second line names what is left.
    const std::string output = Run("counts", "Orvo");
    std::istringstream counts(output);
    std::string word;
    // Starting at 0 matters: if the numbers are missing from the output, tasksDuring > tasksBefore
    // compares 0 with 0 and the test fails instead of passing on nothing.
    int tasksBefore = 0, tasksDuring = 0, tasksAfter = 0, socketsBefore = 0, socketsAfter = 0;
    // Takes the word and the five numbers of the first line. What the second line says is seen
    // only in the failure text.
    counts >> word >> tasksBefore >> tasksDuring >> tasksAfter >> socketsBefore >> socketsAfter;
    ASSERT_EQ(word, "counts") << output;
    EXPECT_GT(tasksDuring, tasksBefore) << output;  // "DefDisp", its watchdog, the loggers, ...
    EXPECT_EQ(tasksAfter, tasksBefore) << output;
    EXPECT_EQ(socketsAfter, socketsBefore) << output;
}

TEST_F(MediaEngineLifeTest, DebugLogFilesHoldTheStartLine) {
    EXPECT_EQ(Run("init", "Orvo"), "ok\n");
    // zcat -f also passes uncompressed files through unchanged, so the search covers plain and
    // compressed log files alike.
    const zor::test::ToolResult result =
        RunTool("find " + ShellQuote(home.Path("state/Logs/Orvo/MediaEngineDebugLogs")) +
                " -type f -exec zcat -f {} +");
    EXPECT_NE(result.output.find("Initialized MediaEngine version"), std::string::npos)
        << result.output;
}

}  // namespace
