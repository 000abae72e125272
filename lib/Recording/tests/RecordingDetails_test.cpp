/*
 * Checks the helpers that name recording sessions, choose their directory, measure free space and
 * open files for the user. The naming, state and path tests run tables of inputs against exact
 * results, and a formatted name must also pass the name check. The opening tests first replace the
 * opener with a recorder of paths. The last two start a real script instead and look at what the
 * started program leaves behind or inherits; they set the open program for the whole process and
 * put the previous one back.
 */
#include "recording/RecordingDetails.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "Descriptors.h"
#include "DetailsHooks.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/base/NtpTime.h"

namespace {

namespace details = recording::details;
namespace fs = std::filesystem;

using recording::test::ScopedHome;

// The expected home, read straight from the password database without looking at the environment.
// No entry or no directory gives an empty string.
std::string PasswordHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// std::tm counts years from 1900 and months from 0, so 2021 and 3 become 121 and 2. The remaining
// fields, such as the weekday, stay zero.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(RecordingDetails, SessionNamesOfLocalTimes) {
    struct Case {
        std::tm time;
        const char* name;
    };
    // The years 1000 and 9999 are the ends of the four-digit range the name pattern takes. The
    // first row shows the zero padding: 9, 5, 7 becomes "09.05.07".
    const Case cases[] = {
        {LocalTime(2021, 3, 4, 9, 5, 7), "2021-03-04 09.05.07 Orvo Meeting"},
        {LocalTime(1000, 1, 1, 0, 0, 0), "1000-01-01 00.00.00 Orvo Meeting"},
        {LocalTime(9999, 12, 31, 23, 59, 59), "9999-12-31 23.59.59 Orvo Meeting"},
        {LocalTime(2024, 2, 29, 12, 30, 0), "2024-02-29 12.30.00 Orvo Meeting"},
    };
    for (const Case& c : cases) {
        const std::string name = details::format_session_name(c.time);
        EXPECT_EQ(name, c.name);
        EXPECT_TRUE(details::is_session_name(name)) << name;
    }
}

TEST(RecordingDetails, SessionNamePattern) {
    struct Case {
        const char* name;
        bool accepted;
    };
    // The pattern has to cover the whole name, so one extra character at either end, even a
    // newline, is refused. Values are not checked against a calendar: month 13 passes, while a
    // one-digit month does not.
    const Case cases[] = {
        {"2021-03-04 09.05.07 Orvo Meeting", true},
        {"2021-13-45 99.99.99 Orvo Meeting", true},  // only digit counts are checked
        {"0000-00-00 00.00.00 Orvo Meeting", true},
        {"2021-03-04 09.05.07.11 Orvo Meeting", false},  // a field more
        {"2021-3-4 9.5.7 Orvo Meeting", false},          // one-digit fields
        {"2021-03-04 09.05.07 Orvo Meeting ", false},    // trailing space
        {" 2021-03-04 09.05.07 Orvo Meeting", false},
        {"2021-03-04 09.05.07 orvo meeting", false},  // case differs
        {"2021-03-04 09.05.07 Orvo Meeting\n", false},
        {"2021-03-04 09:05:07 Orvo Meeting", false},
        {"21-03-04 09.05.07 Orvo Meeting", false},
        {"2021-03-04 09.05.07", false},
        {"session.mp4", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(details::is_session_name(c.name), c.accepted) << '"' << c.name << '"';
    }
}

TEST(RecordingDetails, StateTexts) {
    struct Case {
        int state;
        const char* text;
    };
    // The last two rows are numbers with no state of their own; they must give the fallback text,
    // not a null pointer or a neighbour's name.
    const Case cases[] = {{0, "Idle"},    {1, "Recording"}, {2, "Paused"},
                          {3, "Stopped"}, {4, "???"},       {-1, "???"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(details::to_string(static_cast<KDRecordingSessionState>(c.state)), c.text);
    }
}

TEST(RecordingDetails, DefaultRootUnderAHome) {
    struct Case {
        const char* home;
        const char* profile;
        const char* root;
    };
    // An empty profile adds no further part and no trailing slash. An empty home gives an empty
    // path, not a directory under the file system's root.
    const Case cases[] = {
        {"/home/ana", "work", "/home/ana/Documents/Orvo Recordings/work"},
        {"/home/ana", "", "/home/ana/Documents/Orvo Recordings"},
        {"/home/ana", "two words", "/home/ana/Documents/Orvo Recordings/two words"},
        {"", "work", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(details::recording_path_under(c.home, c.profile), c.root);
    }
}

TEST(RecordingDetails, HomeComesFromTheEnvironmentElseThePasswordDatabase) {
    {
        ScopedHome home("/srv/ana");
        EXPECT_EQ(details::recording_default_path("p"), "/srv/ana/Documents/Orvo Recordings/p");
    }
    // Taken from the password database, so the value of HOME does not matter here. Both scopes
    // below must arrive at it.
    const std::string expected = details::recording_path_under(PasswordHome(), "p");
    {
        ScopedHome home(nullptr);
        EXPECT_EQ(details::home_directory(), PasswordHome());
        EXPECT_EQ(details::recording_default_path("p"), expected);
    }
    {
        // An empty HOME counts as none at all and leads to the same fallback as a null one.
        ScopedHome home("");
        EXPECT_EQ(details::recording_default_path("p"), expected);
    }
}

TEST(RecordingDetails, SessionFileIsInTheSessionDirectory) {
    // Pure text work: the directory does not exist, and the function is not expected to look for
    // it.
    EXPECT_EQ(details::get_session_filename("/r/2021-03-04 09.05.07 Orvo Meeting"),
              "/r/2021-03-04 09.05.07 Orvo Meeting/session.mp4");
}

TEST(RecordingDetails, GeneratedNameFollowsTheEngineClock) {
    // The simulated clock has to be in place before the first reading. With a running clock, a
    // second could pass between taking now and generating the name.
    zor::base::test::SimulatedClock clock;
    const auto now = static_cast<std::time_t>(zor::base::NtpTime::HighResolutionNow().seconds);
    const std::string name = details::generate_session_name();
    EXPECT_EQ(name, details::session_name_at(now));
    EXPECT_TRUE(details::is_session_name(name));
    EXPECT_EQ(details::generate_session_name(), name);  // the clock stood still
    clock.Advance(std::chrono::seconds(1));
    EXPECT_EQ(details::generate_session_name(), details::session_name_at(now + 1));
}

TEST(RecordingDetails, AvailableSpaceOfAVolume) {
    zor::test::TempDir dir;
    EXPECT_GT(details::available_space(dir.Path()), 0u);
    // A missing directory gives 0; the space of an existing parent is not reported in its place.
    EXPECT_EQ(details::available_space(dir.Path("missing/deeper")), 0u);
    EXPECT_EQ(details::available_space(""), 0u);
}

TEST(RecordingDetails, OpeningFallsBackToTheDirectory) {
    zor::test::TempDir dir;
    const std::string session = dir.MakeDirectory("2021-03-04 09.05.07 Orvo Meeting");
    const std::string file = session + "/session.mp4";

    // From here on, paths are noted down instead of a program being started.
    recording::test::CapturedOpens opens;
    // Still recording: no session file yet, so the directory opens.
    EXPECT_TRUE(details::show_in_shell(file));
    // Unlike show_in_shell, this call has no fallback: without the file it fails and passes
    // nothing to the opener.
    EXPECT_FALSE(details::open_with_default_application(file));
    dir.Write("2021-03-04 09.05.07 Orvo Meeting/session.mp4", "mp4");
    EXPECT_TRUE(details::show_in_shell(file));
    EXPECT_TRUE(details::open_with_default_application(file));
    // Four calls but three entries: the directory for the first, then the file twice. The refused
    // call left none.
    EXPECT_EQ(opens.Paths(), (std::vector<std::string>{session, file, file}));

    // Directory gone: nothing to open.
    fs::remove_all(session);
    EXPECT_FALSE(details::show_in_shell(file));
    EXPECT_FALSE(details::open_with_default_application(file));
    EXPECT_EQ(opens.Paths().size(), 3u);

    // What the opener answers is the result.
    dir.Write("x.mp4", "");
    // With the file present, the false can come from the opener alone.
    opens.SetResult(false);
    EXPECT_FALSE(details::open_with_default_application(dir.Path("x.mp4")));
}

TEST(RecordingDetails, OpenedPathsAreAbsolute) {
    zor::test::TempDir dir;
    // A name that starts with a dash could be read as an option by the started program. An
    // absolute path begins with a slash and rules that out.
    const std::string file = dir.Write("-rf name.mp4", "");
    const std::string relative = fs::relative(file, fs::current_path()).string();
    // Makes sure the input really is relative; otherwise the test would pass without any
    // conversion.
    ASSERT_NE(relative.front(), '/');

    recording::test::CapturedOpens opens;
    EXPECT_TRUE(details::shell_execute_simple(relative));
    ASSERT_EQ(opens.Paths().size(), 1u);
    // An absolute path made from a relative one may still hold ".." parts. Normalising both sides
    // makes "/a/b/../c" equal to "/a/c".
    EXPECT_EQ(fs::path(opens.Paths()[0]).lexically_normal(), fs::path(file).lexically_normal());
    EXPECT_EQ(opens.Paths()[0].front(), '/');
}

// The real opener starts its program and leaves nothing behind waiting for
// it: no thread, no child to reap. A program that cannot start is a failure.
TEST(RecordingDetails, TheOpenProgramRunsDetachedFromTheCaller) {
    using namespace std::chrono_literals;
    zor::test::TempDir dir;
    const std::string opened = dir.Path("opened");
    // The script sleeps for a second before it writes, so it is still running while the threads
    // and children are counted. It writes its first argument, which should be the opened path.
    const std::string program =
        dir.Write("opener", "#!/bin/sh\nsleep 1\necho \"$1\" > '" + opened + "'\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    // Linux keeps one entry per thread of the process in this directory.
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator());
    };
    const std::string previous = details::SetOpenProgramForTest(program);
    const auto before = threads();
    EXPECT_TRUE(details::shell_execute_simple(dir.Path()));
    EXPECT_EQ(threads(), before);
    int status = 0;
    // With WNOHANG, a child still running would give 0 and a finished one its process id. The -1
    // means this process has no child at all.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    std::string line;
    // Polls for up to 1000 times 10 ms, about ten seconds, because nothing signals the end of the
    // detached program.
    for (int i = 0; i < 1000 && line.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        std::ifstream in(opened);
        std::getline(in, line);
    }
    EXPECT_EQ(line, dir.Path());
    // Although the program runs detached, a failure to start it must still come back to the caller
    // as false.
    details::SetOpenProgramForTest(dir.Path("missing"));
    EXPECT_FALSE(details::shell_execute_simple(dir.Path()));
    details::SetOpenProgramForTest(previous);
}

// The opened program gets the standard streams alone, also where this
// process holds a descriptor without close-on-exec (one of a library, or one
// it inherited itself).
TEST(RecordingDetails, TheOpenProgramInheritsOnlyTheStandardStreams) {
    zor::test::TempDir dir;
    const std::string listing = dir.Path("listing");
    const std::string program = dir.Write("opener", zor::test::DescriptorListingScript(listing));
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    // Opened without O_CLOEXEC on purpose: this descriptor would pass to the started program
    // unless the opener closes it.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    const std::string previous = details::SetOpenProgramForTest(program);
    EXPECT_TRUE(details::shell_execute_simple(dir.Path()));
    details::SetOpenProgramForTest(previous);
    ::close(inheritable);
    // The call above does not wait for the script, so the listing may appear later.
    const std::string inherited = zor::test::WaitForListing(listing);
    // An empty listing would also show no extra descriptors, so it has to be ruled out before the
    // next check means anything.
    ASSERT_FALSE(inherited.empty());
    EXPECT_TRUE(zor::test::InheritedBeyondStandardStreams(inherited).empty()) << inherited;
}

}  // namespace
