/*
 * Tests FileSet on a real temporary directory: naming, rollover by size, compression, and the
 * removal of old files and sets by count and by age. The usual order is to construct it from
 * Settings, call Reopen to start a set directory and its first file, then Append and Close, after
 * which the result is read back from disk, partly with the gzip tools. Time comes from a simulated
 * clock that tests advance by hand, since names and expiry passes depend on it. Links, files with
 * foreign names and failing writes are planted on purpose to pin down what must not be touched or
 * lost.
 */
#include "zor/log/FileSet.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/base/NtpTime.h"
#include "zor/log/Appender.h"

namespace zor::log {
namespace {

using namespace std::chrono_literals;
using zor::test::ListNames;
using zor::test::ModeOf;
using zor::test::RandomBytes;
using zor::test::ReadWholeFile;
using zor::test::RunTool;
using zor::test::ShellQuote;
using zor::test::TempDir;
using zor::test::ToolResult;
using zor::test::WriteWholeFile;

// The smallest maxFileSize that is accepted, so one text of this length fills a file.
constexpr std::size_t kMax = 65536;

bool AllDigits(std::string_view s) {
    // all_of is true for an empty range, so emptiness is tested first. The unsigned char parameter
    // matters because isdigit is undefined for negative values.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A text of n bytes, line-structured like a log, distinct per seed.
std::string Lines(std::size_t n, unsigned seed) {
    std::string s;
    while (s.size() < n) {
        s += "line " + std::to_string(seed) + " " + std::to_string(s.size()) + " of the log\n";
    }
    // The loop stops at or beyond n, so the last line may be cut short; callers rely on the exact
    // length to fill a file.
    s.resize(n);
    return s;
}

std::string StampDaysAgo(int days) {
    std::time_t now = base::NtpTime::SystemNow().getTime();
    return FileSet::get_timestamp_string(now - std::time_t(days) * 86400, false);
}

// Starts at the real reading (so the engine's wall clock, which runs on the
// process clock, stays near the real time) and at least at one hour, so the
// first expiry pass runs at the first reopen.
base::Clock::duration SimulatedStart() {
    return std::max<base::Clock::duration>(base::MonotonicNow(), 1h);
}

class FileSetTest : public testing::Test {
protected:
    FileSet::Settings Settings() const {
        FileSet::Settings s;
        s.numFileSets = 3;
        s.numFilesInSet = 3;
        s.maxFileSize = std::int32_t(kMax);
        s.directory = base;
        s.identity = "MediaEngine";
        s.flush = true;
        return s;
    }

    // The single set directory below base.
    std::string OnlySet() const {
        std::vector<std::string> sets = ListNames(base);
        EXPECT_EQ(sets.size(), 1u);
        return sets.empty() ? std::string() : base + "/" + sets[0];
    }

    std::vector<std::string> NamesEndingWith(const std::string& dir, std::string_view suffix) {
        std::vector<std::string> out;
        for (const std::string& n : ListNames(dir)) {
            // The length test must come first: for a shorter name the unsigned subtraction would
            // wrap around and compare would throw.
            if (n.size() >= suffix.size() &&
                n.compare(n.size() - suffix.size(), suffix.size(), suffix.data()) == 0) {
                out.push_back(n);
            }
        }
        return out;
    }

    // The files are written now; only the stamps in their names make them old, and that is what
    // FileSet goes by. A failed assertion here leaves this helper but not the calling test.
    void MakeOldSet(const std::string& name, const std::vector<std::string>& files) {
        ASSERT_EQ(::mkdir((base + "/" + name).c_str(), 0700), 0);
        for (const std::string& f : files) {
            WriteWholeFile(base + "/" + name + "/" + f, "old\n");
        }
    }

    base::test::SimulatedClock clock{SimulatedStart()};
    TempDir tmp;
    std::string base = tmp.Path("logs");
};

TEST_F(FileSetTest, ReopenCreatesPrivateSetAndNamedFile) {
    FileSet::Settings s = Settings();
    s.instanceID = "7";
    s.hostname = "host";
    FileSet set(s);
    // The constructor alone makes the base directory, with the instance ID added after a dot; the
    // set directory appears only with Reopen.
    EXPECT_EQ(ListNames(tmp.Path()), std::vector<std::string>{"logs.7"});
    set.Reopen();
    const std::string baseDir = base + ".7";
    EXPECT_EQ(ModeOf(baseDir), 0700);

    std::vector<std::string> sets = ListNames(baseDir);
    ASSERT_EQ(sets.size(), 1u);
    // "Logs." is followed by 14 digits, date and time down to the second, as in
    // Logs.20200101000001.
    ASSERT_EQ(sets[0].size(), 5u + 14);
    EXPECT_EQ(sets[0].substr(0, 5), "Logs.");
    EXPECT_TRUE(AllDigits(sets[0].substr(5)));
    EXPECT_EQ(set.GetSetPath(), baseDir + "/" + sets[0]);
    EXPECT_EQ(ModeOf(set.GetSetPath()), 0700);

    std::vector<std::string> files = ListNames(set.GetSetPath());
    ASSERT_EQ(files.size(), 1u);
    const std::string& f = files[0];
    // The 16 characters of "MediaEngine_host", 17 digits of time including milliseconds, and
    // ".log" make 37.
    ASSERT_EQ(f.size(), std::string("MediaEngine_host").size() + 17 + 4);
    EXPECT_EQ(f.substr(0, 16), "MediaEngine_host");
    EXPECT_TRUE(AllDigits(f.substr(16, 17)));
    EXPECT_EQ(f.substr(16, 14), sets[0].substr(5)) << "file and set of the same second";
    EXPECT_EQ(f.substr(f.size() - 4), ".log");
    EXPECT_EQ(ModeOf(set.GetSetPath() + "/" + f), 0600);

    set.Append("hello\n");
    set.Close();
    EXPECT_EQ(ReadWholeFile(set.GetSetPath() + "/" + f), "hello\n");
}

TEST_F(FileSetTest, RefusesUnusableConfiguration) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // spoils a single setting of an otherwise valid configuration, so a refusal can be put
        // down to that setting.
        void (*change)(FileSet::Settings&);
    };
    const Case cases[] = {
        {"maxFileSize 65535", [](FileSet::Settings& s) { s.maxFileSize = 65535; }},
        {"no directory", [](FileSet::Settings& s) { s.directory.reset(); }},
        {"numFileSets 0", [](FileSet::Settings& s) { s.numFileSets = 0; }},
        {"numFilesInSet absent", [](FileSet::Settings& s) { s.numFilesInSet.reset(); }},
        {"unset variable",
         [](FileSet::Settings& s) { s.directory = "$(VelmoraSurelyUnsetVar)/logs"; }},
    };
    for (const Case& c : cases) {
        FileSet::Settings s = Settings();
        c.change(s);
        EXPECT_THROW(FileSet{s}, Appender::CreateException) << c.what;
    }
    // The other side of the limit: 65535 is refused above, 65536 is accepted.
    FileSet::Settings s = Settings();
    s.maxFileSize = 65536;
    EXPECT_NO_THROW(FileSet{s});
}

TEST_F(FileSetTest, RefusesDirectoryThatCannotBeMade) {
    const std::string file = tmp.Write("plain", "not a directory");
    // In turn: an existing plain file, a path below that file, and a path whose parent is missing.
    // The last shows that missing parents are not created.
    for (const std::string& directory : {file, file + "/logs", tmp.Path("missing/logs")}) {
        FileSet::Settings s = Settings();
        s.directory = directory;
        EXPECT_THROW(FileSet{s}, Appender::CreateException) << directory;
    }
}

TEST_F(FileSetTest, DirectoryExpandsEnvironmentVariables) {
    ::setenv("VelmoraLogTestDir", tmp.Path().c_str(), 1);
    FileSet::Settings s = Settings();
    s.directory = "$(VelmoraLogTestDir)/expanded";
    FileSet set(s);
    set.Reopen();
    EXPECT_EQ(set.GetSetPath().rfind(tmp.Path("expanded/Logs."), 0), 0u);
    ::unsetenv("VelmoraLogTestDir");
}

// The full files beyond numFilesInSet are compressed with zip on and deleted with it off. Five
// files with three allowed leave three plain ones, plus two compressed ones if zip is on.
struct RotationCase {
    const char* name;
    int numFilesInSet;
    bool zip;
    int files;  // files started in the set
    int expectedPlain;
    int expectedCompressed;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FileSetRotationTest : public FileSetTest, public testing::WithParamInterface<RotationCase> {};

// Every text fills a file, so each append after the first rolls over. What
// stays on disk, plain and decompressed by the real tools, must be exactly
// the newest texts.
TEST_P(FileSetRotationTest, KeepsNewestFilesAndCompressesTheRest) {
    const RotationCase& c = GetParam();
    FileSet::Settings s = Settings();
    s.numFilesInSet = c.numFilesInSet;
    s.zip = c.zip;
    FileSet set(s);
    set.Reopen();
    std::vector<std::string> texts;
    for (int i = 0; i < c.files; ++i) {
        // A different seed per file lets the comparison below detect a wrong order as well as lost
        // text.
        texts.push_back(Lines(kMax, unsigned(i)));
        set.Append(texts.back());
    }
    set.Close();

    const std::string dir = set.GetSetPath();
    std::vector<std::string> plain = NamesEndingWith(dir, ".log");
    std::vector<std::string> gz = NamesEndingWith(dir, ".gz");
    ASSERT_EQ(int(plain.size()), c.expectedPlain);
    ASSERT_EQ(int(gz.size()), c.expectedCompressed);
    EXPECT_EQ(ListNames(dir).size(), plain.size() + gz.size());

    // Names sort by time stamp; compressed files are numbered in order.
    std::vector<std::string> recovered;
    for (std::size_t i = 0; i < gz.size(); ++i) {
        const std::string path = dir + "/" + gz[i];
        // Numbering starts at 1 with the oldest file, so index 0 must end in ".log.1.gz".
        const std::string expectedSuffix = ".log." + std::to_string(i + 1) + ".gz";
        EXPECT_EQ(gz[i].substr(gz[i].size() - expectedSuffix.size()), expectedSuffix);
        EXPECT_EQ(RunTool("gzip -t " + ShellQuote(path)).status, 0) << path;
        ToolResult out = RunTool("zcat " + ShellQuote(path));
        EXPECT_EQ(out.status, 0);
        recovered.push_back(out.output);
        EXPECT_EQ(ModeOf(path), 0600);
    }
    // Compressed files are older than the plain ones, so adding the plain ones last keeps the
    // texts in order of age.
    for (const std::string& p : plain) {
        recovered.push_back(ReadWholeFile(dir + "/" + p));
    }
    // With five texts and three recovered, two were dropped and recovered[0] must equal texts[2].
    // If more came back than went in, the unsigned result would wrap to a huge number, which the
    // next line catches.
    const std::size_t dropped = texts.size() - recovered.size();
    ASSERT_LE(dropped, texts.size());
    for (std::size_t i = 0; i < recovered.size(); ++i) {
        EXPECT_TRUE(recovered[i] == texts[dropped + i]) << "file " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSetRotationTest,
                         testing::Values(RotationCase{"OnePlainZip", 1, true, 3, 1, 2},
                                         RotationCase{"OnePlainNoZip", 1, false, 3, 1, 0},
                                         RotationCase{"ThreePlainNoZip", 3, false, 5, 3, 0},
                                         RotationCase{"ThreePlainZip", 3, true, 5, 3, 2}),
                         [](const testing::TestParamInfo<RotationCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FileSetTest, TextLongerThanMaxFileSizeIsWrittenWholeThenRollsOver) {
    FileSet::Settings s = Settings();
    s.zip = false;
    FileSet set(s);
    set.Reopen();
    const std::string big = Lines(kMax + 5000, 1);
    set.Append("first\n");
    // Six bytes are in the file at this point, so it is not full and takes the whole text, growing
    // to 70542 bytes. The size is checked before a write, so the next append is the one that rolls
    // over.
    set.Append(big);
    ASSERT_EQ(ListNames(set.GetSetPath()).size(), 1u);
    set.Append("next\n");
    set.Close();
    std::vector<std::string> files = ListNames(set.GetSetPath());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(ReadWholeFile(set.GetSetPath() + "/" + files[0]) == "first\n" + big);
    EXPECT_EQ(ReadWholeFile(set.GetSetPath() + "/" + files[1]), "next\n");
}

TEST_F(FileSetTest, FilesStartedWithinOneMillisecondGetDistinctNames) {
    FileSet::Settings s = Settings();
    // More than the 20 files started below, so rotation neither deletes nor compresses one and the
    // count shows name clashes alone.
    s.numFilesInSet = 50;
    FileSet set(s);
    set.Reopen();
    const std::string big = std::string(kMax, 'x');
    // The clock is not advanced between appends, so time alone cannot keep the file names apart.
    for (int i = 0; i < 20; ++i) {
        set.Append(big);
    }
    set.Close();
    EXPECT_EQ(ListNames(set.GetSetPath()).size(), 20u) << "no text may be lost to a name clash";
}

TEST_F(FileSetTest, ReopenKeepsNumFileSetsIncludingTheNewOne) {
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    const char* old[] = {"Logs.20200101000001", "Logs.20200101000002", "Logs.20200101000003",
                         "Logs.20200101000004", "Logs.20200101000005"};
    for (const char* name : old) {
        MakeOldSet(name,
                   {"MediaEngine_20200101000000000.log", "MediaEngine_20200101000000000.log.1.gz"});
    }
    // A plain file counts as a set and sorts oldest; not being a log file of
    // this identity it is taken off the count but never deleted.
    WriteWholeFile(base + "/Logs.0", "not a set\n");

    // With three sets allowed, the six existing names and the new one make seven, so the four
    // oldest are due: Logs.0, which survives, and the sets ending in 1, 2 and 3.
    FileSet::Settings s = Settings();
    s.expire = 0;  // old sets go by count here, not by age
    FileSet set(s);
    set.Reopen();
    const std::string fresh = set.GetSetPath().substr(base.size() + 1);
    std::vector<std::string> expected = {"Logs.0", "Logs.20200101000004", "Logs.20200101000005",
                                         fresh};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListNames(base), expected);
    EXPECT_EQ(ReadWholeFile(base + "/Logs.0"), "not a set\n");
}

TEST_F(FileSetTest, TwoReopensWithinOneSecondReuseTheSet) {
    // To just after a second boundary of the engine's wall clock.
    std::uint32_t ms = base::NtpTime::SystemNow().Microseconds() / 1000;
    // Moves to 1 ms past the next second: at 400 ms into a second this advances 601 ms.
    clock.Advance(std::chrono::milliseconds(1001 - std::min<std::uint32_t>(ms, 999)));
    FileSet set(Settings());
    set.Reopen();
    const std::string first = set.GetSetPath();
    // Now 901 ms into the same second, so the set's stamp is unchanged, while the milliseconds in
    // the file name differ and give a second file.
    clock.Advance(900ms);
    set.Reopen();
    EXPECT_EQ(set.GetSetPath(), first);
    EXPECT_EQ(ListNames(base).size(), 1u);
    EXPECT_EQ(ListNames(first).size(), 2u) << "one file per reopen";

    // Crosses into the next second, which gives a new stamp and so a new set.
    clock.Advance(1s);
    set.Reopen();
    EXPECT_NE(set.GetSetPath(), first);
    EXPECT_EQ(ListNames(base).size(), 2u);
}

TEST_F(FileSetTest, OldSetDeletionNeverFollowsLinksNorTakesForeignFiles) {
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    const std::string outside = tmp.Path("outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    WriteWholeFile(outside + "/MediaEngine_20200101000000000.log", "victim\n");

    // A link named like a set, pointing at a directory holding "log files".
    ASSERT_EQ(::symlink(outside.c_str(), (base + "/Logs.20200101000001").c_str()), 0);
    // A set holding a link named like a log file.
    MakeOldSet("Logs.20200101000002", {});
    ASSERT_EQ(::symlink((outside + "/MediaEngine_20200101000000000.log").c_str(),
                        (base + "/Logs.20200101000002/MediaEngine_20200101000000000.log").c_str()),
              0);
    // A set holding a foreign-named file next to a log file.
    MakeOldSet("Logs.20200101000003", {"MediaEngine_20200101000000000.log", "notes.txt"});
    // A set whose log file belongs to another user.
    MakeOldSet("Logs.20200101000004", {"MediaEngine_20200101000000000.log"});
    // Changing the owner normally needs privileges, so the result is kept and the check on this
    // set is skipped when it fails.
    const bool canChown =
        ::chown((base + "/Logs.20200101000004/MediaEngine_20200101000000000.log").c_str(),
                ::geteuid() + 1, ::getegid()) == 0;
    // A set of ours only.
    MakeOldSet("Logs.20200101000005", {"MediaEngine_20200101000000000.log"});

    FileSet::Settings s = Settings();
    // Only the new set may remain, so all five old ones are due for deletion; expiry is off, so
    // age plays no part.
    s.numFileSets = 1;
    s.expire = 0;
    FileSet set(s);
    set.Reopen();

    EXPECT_EQ(ReadWholeFile(outside + "/MediaEngine_20200101000000000.log"), "victim\n");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report on the target.
    EXPECT_EQ(::lstat((base + "/Logs.20200101000001").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(
        ::lstat((base + "/Logs.20200101000002/MediaEngine_20200101000000000.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The log file is deleted but the foreign file stays, and so does the directory that holds it.
    EXPECT_EQ(ListNames(base + "/Logs.20200101000003"), std::vector<std::string>{"notes.txt"});
    if (canChown) {
        EXPECT_EQ(ListNames(base + "/Logs.20200101000004"),
                  std::vector<std::string>{"MediaEngine_20200101000000000.log"});
    }
    // ModeOf gives -1 for a path that no longer exists.
    EXPECT_EQ(ModeOf(base + "/Logs.20200101000005"), -1) << "an emptied set is removed";
}

TEST_F(FileSetTest, RolloverNeverWritesThroughALinkNamedLikeTheCompressedCopy) {
    FileSet::Settings s = Settings();
    s.numFilesInSet = 1;
    FileSet set(s);
    set.Reopen();
    const std::string dir = set.GetSetPath();
    const std::string first = ListNames(dir).at(0);
    const std::string victim = tmp.Path("victim");
    WriteWholeFile(victim, "victim\n");
    // Takes the name that the first compressed copy would get. Opening it for writing in the
    // ordinary way would follow the link and overwrite the target.
    ASSERT_EQ(::symlink(victim.c_str(), (dir + "/" + first + ".1.gz").c_str()), 0);

    const std::string text = Lines(kMax, 3);
    set.Append(text);
    set.Append("next\n");
    set.Close();
    EXPECT_EQ(ReadWholeFile(victim), "victim\n");
    // Number 1 is occupied by the link, so the copy moves on to number 2.
    ToolResult out = RunTool("zcat " + ShellQuote(dir + "/" + first + ".2.gz"));
    EXPECT_EQ(out.status, 0);
    EXPECT_TRUE(out.output == text);
    EXPECT_EQ(ModeOf(dir + "/" + first), -1) << "compressed, then deleted";
}

TEST_F(FileSetTest, UndeletableOldFileIsReportedInTheNextFile) {
    FileSet::Settings s = Settings();
    s.numFilesInSet = 1;
    s.zip = false;
    FileSet set(s);
    set.Reopen();
    const std::string dir = set.GetSetPath();
    const std::string first = ListNames(dir).at(0);
    // Fills the file, so the next append has to rotate. With one file allowed and zip off,
    // rotation means deleting this one.
    set.Append(std::string(kMax, 'a'));
    // Someone swaps the file for a link: rotation must leave the link alone.
    ASSERT_EQ(::unlink((dir + "/" + first).c_str()), 0);
    ASSERT_EQ(::symlink("/etc/hostname", (dir + "/" + first).c_str()), 0);
    set.Append("next\n");
    set.Close();

    std::vector<std::string> files = ListNames(dir);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], first);
    // The report is written to the new file ahead of the text whose append caused the rollover.
    EXPECT_EQ(ReadWholeFile(dir + "/" + files[1]),
              "FileSet::Append: Delete file " + dir + "/" + first + " failed.\nnext\n");
}

// Expiry runs on the process clock: the first pass at the first reopen (the
// simulated clock reads one hour), the next only an hour later.
TEST_F(FileSetTest, ExpiryDeletesOldFilesHourlyAndRemovesEmptiedSets) {
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    const std::string old = StampDaysAgo(15);
    const std::string recent = StampDaysAgo(13);
    MakeOldSet("Logs." + old,
               {"MediaEngine_" + old + "000.log", "MediaEngine_" + old + "000.log.1.gz"});
    // The first file's stamp is 15 days old but its set's stamp only 13, which shows that the
    // set's own stamp decides whether its files are looked at.
    MakeOldSet("Logs." + recent,
               {"MediaEngine_" + old + "000.log", "MediaEngine_" + recent + "000.log"});

    FileSet::Settings s = Settings();
    // Far more sets than exist here, so nothing is deleted by count.
    s.numFileSets = 100;
    FileSet set(s);
    set.Reopen();
    EXPECT_EQ(ModeOf(base + "/Logs." + old), -1) << "emptied set removed";
    // A set that began after the cutoff is not scanned.
    EXPECT_EQ(ListNames(base + "/Logs." + recent).size(), 2u);

    const std::string older = StampDaysAgo(20);
    MakeOldSet("Logs." + older, {"MediaEngine_" + older + "000.log"});
    // The reopen one minute short of the hour runs no pass. The further minute makes exactly one
    // hour, which is enough.
    clock.Advance(59min);
    set.Reopen();
    EXPECT_EQ(ListNames(base + "/Logs." + older).size(), 1u) << "not yet an hour";
    clock.Advance(1min);
    // Fills the file started by the last Reopen, so that the next append rolls over; this shows
    // that a rollover also runs a due pass, not just Reopen.
    set.Append(std::string(kMax, 'x'));
    set.Append("rolls over, runs the pass\n");
    EXPECT_EQ(ModeOf(base + "/Logs." + older), -1);
}

TEST_F(FileSetTest, ExpiryZeroKeepsEverything) {
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    const std::string old = StampDaysAgo(400);
    MakeOldSet("Logs." + old, {"MediaEngine_" + old + "000.log"});
    FileSet::Settings s = Settings();
    s.expire = 0;
    FileSet set(s);
    set.Reopen();
    // Well past the hourly interval, so a second pass would be due. The old set and the two new
    // ones just fit the three allowed, so the count rule removes nothing either.
    clock.Advance(2h);
    set.Reopen();
    EXPECT_EQ(ListNames(base + "/Logs." + old).size(), 1u);
}

TEST_F(FileSetTest, ExpiryKeepsLinksAndForeignFilesAndTheirSets) {
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    const std::string old = StampDaysAgo(30);
    const std::string victim = tmp.Path("victim");
    WriteWholeFile(victim, "victim\n");
    // The first file is past its age and goes. The foreign name and the link added next must stay,
    // and they keep the set directory in place.
    MakeOldSet("Logs." + old, {"MediaEngine_" + old + "000.log", "other_" + old + ".txt"});
    ASSERT_EQ(::symlink(victim.c_str(),
                        (base + "/Logs." + old + "/MediaEngine_" + old + "001.log").c_str()),
              0);
    const std::string linkedSet = StampDaysAgo(31);
    // A link named like an expired set, pointing at the test's own directory; following it would
    // bring the scan back to live files.
    ASSERT_EQ(::symlink(tmp.Path().c_str(), (base + "/Logs." + linkedSet).c_str()), 0);

    FileSet::Settings s = Settings();
    s.numFileSets = 100;
    FileSet set(s);
    set.Reopen();
    EXPECT_EQ(
        ListNames(base + "/Logs." + old),
        (std::vector<std::string>{"MediaEngine_" + old + "001.log", "other_" + old + ".txt"}));
    EXPECT_EQ(ReadWholeFile(victim), "victim\n");
    // On Linux a symbolic link's own mode reads 0777, so this value shows that the entry is still
    // the link.
    EXPECT_EQ(ModeOf(base + "/Logs." + linkedSet), 0777) << "link kept";
}

// Faults of the file system, made real with a file size limit: the kernel
// refuses writes beyond it (EFBIG), as it would on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // By default SIGXFSZ ends the process. While it is ignored, a write beyond the limit fails
        // with EFBIG instead, which is the error the tests need.
        m_handler = ::signal(SIGXFSZ, SIG_IGN);
        Set(bytes);
    }
    // Limit and signal handling apply to the whole process, so both must be put back before other
    // tests run; the tests keep the object in a small block for that reason.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::signal(SIGXFSZ, m_handler);
    }
    void Set(rlim_t bytes) {
        rlimit limit = m_saved;
        // Only the soft limit is lowered, and never set above the hard one. An unprivileged
        // process could not raise a lowered hard limit again.
        limit.rlim_cur = std::min(bytes, m_saved.rlim_max);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    void Lift() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
    sighandler_t m_handler;
};

TEST_F(FileSetTest, FailedCompressionKeepsPlainFileAndReportsOnceUntilARolloverSucceeds) {
    FileSet::Settings s = Settings();
    s.numFilesInSet = 1;
    FileSet set(s);
    set.Reopen();
    const std::string dir = set.GetSetPath();

    // Incompressible files of exactly kMax bytes: their gzip copies are a few
    // bytes larger and cross the limit, the plain files do not.
    const std::string text1 = RandomBytes(kMax, 1);
    set.Append(text1);
    const std::string file1 = ListNames(dir).at(0);

    testing::internal::CaptureStderr();
    std::string file2;
    std::string message;
    {
        // 65544 bytes: enough for a full plain file of 65536, too few for a gzip copy of random
        // data, whose header and trailer alone add 18.
        FileSizeLimit limit(kMax + 8);
        set.Append("x");  // rolls over: compressing file1 fails
        std::vector<std::string> names = ListNames(dir);
        ASSERT_EQ(names.size(), 2u) << "no partial .gz copy left";
        file2 = names[1];
        message =
            "FileSet::Append: Compress file " + dir + "/" + file1 + " failed (File too large).\n";
        // The new file already holds the report and "x", so this fills it to exactly kMax and the
        // next append rolls over.
        set.Append(RandomBytes(kMax - message.size() - 1, 2));
        set.Append("y");  // rolls over again: fails again, not reported again
    }
    std::string stderrText = testing::internal::GetCapturedStderr();
    // The same report goes to stderr and to the start of the new file. An exact match shows that
    // the second failure added nothing.
    EXPECT_EQ(stderrText, message);

    std::vector<std::string> names = ListNames(dir);
    // Both files that could not be compressed stay, although only one plain file is allowed:
    // losing text would be worse than exceeding the count.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_TRUE(ReadWholeFile(dir + "/" + file1) == text1) << "plain file kept whole";
    EXPECT_EQ(ReadWholeFile(dir + "/" + file2).substr(0, message.size() + 1), message + "x");
    const std::string file3 = names[2];
    EXPECT_EQ(ReadWholeFile(dir + "/" + file3), "y") << "reported only once";

    // A rollover that succeeds re-arms the report.
    set.Append(RandomBytes(kMax, 3));
    // The limit ended with the block above. The third file, holding "y" and kMax more bytes, is
    // full, and its compression now succeeds.
    set.Append("z");
    // Every attempt took a number: file1 had 1, file2 had 2.
    EXPECT_EQ(RunTool("gzip -t " + ShellQuote(dir + "/" + file3 + ".3.gz")).status, 0);
    EXPECT_EQ(ModeOf(dir + "/" + file3), -1);
    testing::internal::CaptureStderr();
    {
        FileSizeLimit limit(kMax + 8);
        // The current file holds "z", so this brings it to 65537 bytes, still within the limit of
        // 65544. Only the compression caused by "w" fails.
        set.Append(RandomBytes(kMax, 4));
        set.Append("w");
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Compress file"), std::string::npos);
    set.Close();
}

TEST_F(FileSetTest, WriteFailureIsReportedOnce) {
    FileSet::Settings s = Settings();
    FileSet set(s);
    set.Reopen();
    testing::internal::CaptureStderr();
    {
        // The first text of 2000 bytes already crosses the limit and the second fails again, so
        // one report for two failures is expected.
        FileSizeLimit limit(1000);
        set.Append(std::string(2000, 'a'));
        set.Append(std::string(2000, 'b'));
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("FileSet::Append: Write file " + set.GetSetPath() + "/", 0), 0u) << err;
    // The search starts at 1 to skip the report at the start of the output and find only a
    // repeated one.
    EXPECT_EQ(err.find("FileSet::Append", 1), std::string::npos) << "once: " << err;
    set.Close();
}

TEST_F(FileSetTest, FailedUpdateClosesAndNextAppendStartsFileInCurrentSet) {
    FileSet set(Settings());
    set.Reopen();
    const std::string dir = set.GetSetPath();
    // Only the size is set; a value below the minimum makes the update throw and leaves the set
    // closed.
    FileSet::Settings bad;
    bad.maxFileSize = 1000;
    EXPECT_THROW(set.UpdateConfiguration(bad), Appender::CreateException);
    EXPECT_FALSE(set.IsOpen());
    // Append opens a file by itself when none is open, and does so in the existing directory,
    // which then holds two files.
    set.Append("again\n");
    EXPECT_TRUE(set.IsOpen());
    set.Close();
    std::vector<std::string> files = ListNames(dir);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(ReadWholeFile(dir + "/" + files[1]), "again\n");

    // The identity is left unset, yet the new file still starts with "MediaEngine", so an update
    // keeps the values it does not mention.
    FileSet::Settings good;
    good.maxFileSize = 70000;
    good.hostname = "h";
    set.UpdateConfiguration(good);
    EXPECT_TRUE(set.IsOpen());
    std::vector<std::string> now = ListNames(set.GetSetPath());
    // The clock is not advanced, so the new set may share the old directory. The new file is still
    // last, since 'h' sorts after the digits that follow "MediaEngine_" in the older names.
    EXPECT_EQ(now.back().rfind("MediaEngine_h", 0), 0u) << "new set, new name";
}

}  // namespace
}  // namespace zor::log
