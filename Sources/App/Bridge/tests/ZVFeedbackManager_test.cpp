/*
 * Runs the feedback manager on a temporary folder with a sender that only records, so messages end
 * up in a list instead of on a server. The tests then play the uploader: they call the manager's
 * `tarnwick...` methods by hand, and the manager matches each outcome with the oldest message
 * still open. FeedbackManagerTest holds the settings, the sender and the values the manager is
 * built from; a change to the read-me text or the dialog factory takes effect only after
 * `makeManager`. Archives are checked by listing their entries, and crash dialogs by pressing
 * their real buttons while events are processed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "BridgeTestEngine.h"
#include "CapturedLog.h"
#include "Core/Base/NotificationCenter.h"
#include "ReportTestSupport.h"

namespace {

using orvo::FeedbackData;
using orvo::ZVFeedbackManager;

// Keeps what the manager hands over, with the files' entries when zips.
class RecordingSender : public orvo::FeedbackDataSender {
public:
    // The base class gets empty arguments because its own sending is never used; the override
    // below replaces it.
    RecordingSender() : FeedbackDataSender({}, {}) {}
    struct Sent {
        FeedbackData data;
        QStringList files;
    };
    void sendFeedbackData(const FeedbackData& data, const QStringList& files) override {
        // Only keeps a copy and reports nothing back, so a message counts as open until the test
        // itself delivers an outcome.
        sent.push_back({data, files});
    }
    std::vector<Sent> sent;
};

// Creates missing parent folders and replaces an existing file. The ASSERT leaves only this
// helper, not the calling test, which is why the function has to return void.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that can't be opened reads as empty, so callers can't tell the two apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Without the permission-override capabilities on this thread (a root run
// reads any file otherwise); restored when it goes.
class WithoutFileOverrides {
public:
    WithoutFileOverrides() {
        // Process id 0 stands for the calling thread. Version 3 of this interface spreads the
        // capabilities over two 32-bit blocks, hence the arrays of two.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        ok_ = ::syscall(SYS_capget, &header, saved_) == 0;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Both capabilities have numbers below 32 and so sit in the first block. Only the
        // effective bits are cleared; the permitted ones stay, and that is what allows the
        // destructor to switch them on again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // If reading the present state failed, nothing is changed, and `ok()` tells the test so.
        ok_ = ok_ && ::syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutFileOverrides() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        ::syscall(SYS_capset, &header, saved_);
    }
    // Must be checked before relying on the object: with the overrides still active a root run
    // would read the protected file, and the test would prove nothing.
    bool ok() const { return ok_; }

private:
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

class FeedbackManagerTest : public testing::Test {
protected:
    void SetUp() override { makeManager(); }

    // All paths lie below the temporary folder, so a run touches no real logs, caches or reports.
    // The os-release file doesn't exist until a test writes it.
    orvo::FeedbackEnvironment environment() {
        orvo::FeedbackEnvironment env;
        env.logFolder = dir_.filePath(QStringLiteral("logs/MediaEngineDebugLogs"));
        env.cacheFolder = dir_.filePath(QStringLiteral("cache"));
        env.reportsFolder = dir_.filePath(QStringLiteral("run/Orvo/Reports"));
        env.osReleasePath = dir_.filePath(QStringLiteral("os-release"));
        // Copied when the manager is built, like the dialog factory below, so a test that changes
        // either must call `makeManager` afterwards.
        env.crashFilesReadme = readme_;
        env.bundleVersion = QStringLiteral("1.2.3");
        env.endpointUUID = [] { return QStringLiteral("instance-1"); };
        // Reads the member at each call, so a test can change `agent_` without building a new
        // manager.
        env.appUserAgentString = [this] { return agent_; };
        env.loginUserName = [] { return QStringLiteral("login-user"); };
        env.makeCrashReporter = makeCrashReporter_;
        return env;
    }
    // The old manager is destroyed before the new one is built, so two of them never work with the
    // same settings and sender at once. What is stored in the settings stays.
    void makeManager() {
        manager_.reset();
        manager_ = std::make_unique<ZVFeedbackManager>(settings_, sender_, environment());
    }
    // The id is the whole file name: "x" becomes cache/CrashFiles/x, and the .plcrash ending
    // appears only inside the archive.
    QString crashFile(const QString& id) {
        const QString path = dir_.filePath(QStringLiteral("cache/CrashFiles/") + id);
        writeFile(path, "crash of " + id.toUtf8());
        return path;
    }
    // A folder that doesn't exist gives an empty list too, so "nothing pending" holds whether the
    // files or the whole folder were removed.
    QStringList pending() const {
        return QDir(dir_.filePath(QStringLiteral("cache/CrashFiles"))).entryList(QDir::Files);
    }

    // Declared first because the settings file's path is built from it; as the first member it is
    // also destroyed last, after everything that uses the folder.
    QTemporaryDir dir_;
    orvo::AppSettings settings_{dir_.filePath(QStringLiteral("Orvo.conf"))};
    RecordingSender sender_;
    QString agent_ = QStringLiteral("7.0/Orvo");
    QString readme_ = QStringLiteral("About these files.");
    std::function<orvo::CrashReporterWindowController*(orvo::FeedbackUserIdentity*)>
        makeCrashReporter_;
    // Declared last and so destroyed first, while the settings and the sender it was given still
    // exist.
    std::unique_ptr<ZVFeedbackManager> manager_;
};

// The limit is 10,000,000 bytes, itself included, and not 10 MiB: 10485760 is refused. The largest
// 64-bit value is there because it would turn into -1, and pass, if the size were ever handled as
// a signed number.
TEST(FeedbackManagerValues, AttachmentSizes) {
    const struct {
        quint64 size;
        bool accepted;
    } rows[] = {{0, true},         {9999999, true},   {10000000, true},
                {10000001, false}, {10485760, false}, {std::numeric_limits<quint64>::max(), false}};
    for (const auto& row : rows) {
        EXPECT_EQ(ZVFeedbackManager::isCanAddAttachmentWithSize(row.size), row.accepted)
            << row.size;
    }
}

// Ratings 1 to 5 give as many stars, and 0 has a text of its own. Every other tested value, below
// or above the range, falls back to one star, so 6 and -1 look the same as 1.
TEST(FeedbackManagerValues, RatingsAndTexts) {
    const struct {
        int rating;
        const char* stars;
    } titles[] = {{-1, "*"},    {0, "No rating selected"},
                  {1, "*"},     {2, "**"},
                  {3, "***"},   {4, "****"},
                  {5, "*****"}, {6, "*"},
                  {9, "*"}};
    for (const auto& row : titles) {
        EXPECT_EQ(ZVFeedbackManager::messageTitleForQuality(row.rating),
                  QStringLiteral("Call Quality Feedback ") + row.stars)
            << row.rating;
    }
    const QString title = QStringLiteral("Call Quality Feedback ***\r\n");
    const struct {
        const char* number;
        const char* message;
        const char* tail;
    } texts[] = {{"", "M", "M"}, {"N", "M", "N, M"}, {"N", "", "N"}, {"", "", ""}};
    // The separator appears only when both parts exist: "N" and "M" give "N, M", while one alone
    // stands without a comma.
    for (const auto& row : texts) {
        EXPECT_EQ(ZVFeedbackManager::callQualityFeedbackText(3, row.number, row.message),
                  title + row.tail)
            << row.number << "|" << row.message;
    }
}

TEST_F(FeedbackManagerTest, CallQualityCounter) {
    const struct {
        int stored;
        bool ask;
        int low;
        int high;
    } rows[] = {
        {0, true, 4, 8}, {1, true, 4, 8}, {-2, true, 4, 8}, {2, false, 1, 1}, {8, false, 7, 7}};
    // A counter of 1 or less means that it is time to ask, and a new one between 4 and 8 is drawn.
    // Above 1 it only goes down by one: 2 becomes 1 without asking, and the call after that asks.
    for (const auto& row : rows) {
        settings_.setRandomCallCountBeforeFeedback(row.stored);
        EXPECT_EQ(manager_->checkIfShouldAskCallQualityFeedback(), row.ask) << row.stored;
        const int after = settings_.randomCallCountBeforeFeedback();
        EXPECT_GE(after, row.low) << row.stored;
        EXPECT_LE(after, row.high) << row.stored;
    }
    // The set-up at start keeps a counter and replaces only 0; new counters
    // take every value of 4..8 and no other.
    settings_.setRandomCallCountBeforeFeedback(3);
    // A counter left over from an earlier run must survive the start; if it were drawn anew each
    // time, a user who restarts often would hardly be asked.
    manager_->setupCallQualityFeedbackCounter();
    EXPECT_EQ(settings_.randomCallCountBeforeFeedback(), 3);
    QSet<int> seen;
    // Drawn often enough that a missing value is no accident: with five equally likely values, the
    // chance that 400 draws leave one out is about 5 × 0.8^400, roughly 10^-38.
    for (int i = 0; i < 400; ++i) {
        // Back to 0 before each draw, since any other value would be kept and the loop would see
        // the same number 400 times.
        settings_.setRandomCallCountBeforeFeedback(0);
        manager_->setupCallQualityFeedbackCounter();
        seen.insert(settings_.randomCallCountBeforeFeedback());
    }
    EXPECT_EQ(seen, (QSet<int>{4, 5, 6, 7, 8}));
}

TEST_F(FeedbackManagerTest, CallQualityMessage) {
    // A name of nothing but white space counts as no name, just like an empty one; both are
    // replaced by the login name.
    const struct {
        const char* storedName;
        const char* sentName;
    } rows[] = {{" \n", "login-user"}, {"", "login-user"}, {"Ann", "Ann"}};
    for (const auto& row : rows) {
        // Each row sends one message, so clearing the list first keeps index 0 on the present one.
        sender_.sent.clear();
        manager_->setFeedbackUserName(row.storedName, QStringLiteral("a@b.example"));
        manager_->setRoom(QStringLiteral("room-7"));
        manager_->sendCallQualityFeedback(4, QStringLiteral("1234"), QStringLiteral("echo"));
        ASSERT_EQ(sender_.sent.size(), 1u);
        const FeedbackData& data = sender_.sent[0].data;
        EXPECT_EQ(data.message, QStringLiteral("Call Quality Feedback ****\r\n1234, echo"));
        EXPECT_EQ(data.topic, 5u);
        EXPECT_EQ(data.room, QStringLiteral("room-7"));
        EXPECT_EQ(data.name, QString::fromUtf8(row.sentName)) << row.storedName;
        // The replacement isn't only sent, it is also stored, so the next report starts with a
        // usable name.
        EXPECT_EQ(settings_.feedbackUserName().value_or(QString()),
                  QString::fromUtf8(row.sentName));
        // No log file was written in this test and an archive is attached all the same: missing
        // logs don't hold the report back.
        ASSERT_EQ(sender_.sent[0].files.size(), 1);
        EXPECT_TRUE(sender_.sent[0].files[0].endsWith(QStringLiteral("-logs.zip")));
    }
}

// Each report's completion hears how its own upload ended, in the order the
// uploads end; one whose context went hears nothing.
TEST_F(FeedbackManagerTest, CallQualityCompletions) {
    writeFile(dir_.filePath(QStringLiteral("logs/MediaEngineDebugLogs/a.log")), "line\n");
    const orvo::AppError refused{QStringLiteral("ZVReportUploadErrorDomain"), 3, {}};
    const struct {
        const char* comment;
        bool attachLogs;
        bool contextGone;
        // The uploader can fail without giving an error (2), which the completion must still be
        // able to tell from success.
        int outcome;  // 0 taken, 1 refused, 2 failed without an error
    } rows[] = {
        {"a", true, false, 0},
        {"b", false, false, 1},
        {"c", true, true, 0},
        {"d", false, false, 2},
    };
    // Held one by one on the heap, so that a single context can be destroyed while its report is
    // still on the way.
    std::vector<std::unique_ptr<QObject>> contexts;
    QStringList heard;
    for (const auto& row : rows) {
        contexts.push_back(std::make_unique<QObject>());
        const QString comment = QString::fromUtf8(row.comment);
        // The comment is captured by value because the completion runs long after this round of
        // the loop; `heard` outlives all of them and can be taken by reference.
        manager_->sendCallQualityFeedback(
            2, QStringLiteral("room@example.org"), comment, row.attachLogs, contexts.back().get(),
            [&heard, comment](std::optional<orvo::AppError> failure) {
                // Success arrives as an empty optional. A failure without an error arrives as an
                // AppError with no domain and code 0, which gives "d 0" in the expected list.
                heard << comment + QLatin1Char(' ') +
                             (failure ? failure->domain + QString::number(failure->code)
                                      : QStringLiteral("taken"));
            });
    }
    // All four are open before the first one ends, so the outcomes below really have to be matched
    // with the right report.
    ASSERT_EQ(sender_.sent.size(), 4u);
    for (std::size_t n = 0; n < 4; ++n) {
        EXPECT_EQ(sender_.sent[n].files.size(), rows[n].attachLogs ? 1 : 0) << rows[n].comment;
        // Destroyed after sending and before the outcome. Report "c" therefore has nobody to tell,
        // but must still take its turn, or "d" would hear the outcome meant for "c".
        if (rows[n].contextGone) {
            contexts[n].reset();
        }
    }
    // The outcome calls carry no id. Their order is the only link to the reports, so they have to
    // be made in the order of sending.
    for (const auto& row : rows) {
        if (row.outcome == 0) {
            manager_->tarnwickDidFinishSendingFeedback();
        } else {
            manager_->tarnwickDidFailWithError(row.outcome == 1 ? &refused : nullptr);
        }
    }
    // "c" is missing because its context is gone, and "d" still gets its own result.
    EXPECT_EQ(heard, (QStringList{"a taken", "b ZVReportUploadErrorDomain3", "d 0"}));
    // Every archive left once its upload ended.
    EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("run/Orvo/Reports"))).entryList(QDir::Files),
              QStringList());
}

TEST_F(FeedbackManagerTest, MessageFields) {
    const struct {
        const char* osRelease;  // null: no file
        const char* agent;
        const char* fullName;
        const char* version;
        const char* appVersion;
    } rows[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
         "VERSION_ID=\"12\"\nVERSION_CODENAME=bookworm\n",
         "7.0/Orvo", "Debian GNU/Linux 12", "12 (bookworm)", "7.0/Orvo"},
        {"# comment\nNAME='Arch Linux'\nBUILD_ID=rolling\n", "", "Arch Linux", "unknown ()",
         "1.2.3"},
        {"VERSION_ID=3.19\n", "x", "Linux 3.19", "3.19 ()", "x"},
    };
    for (const auto& row : rows) {
        // The file and the agent text change with each row while the manager stays the same, so
        // both have to be looked up per message and not remembered from the start.
        writeFile(dir_.filePath(QStringLiteral("os-release")), row.osRelease);
        agent_ = QString::fromUtf8(row.agent);
        const FeedbackData data =
            manager_->feedbackDataWithMessage(QStringLiteral("m"), 3, QStringLiteral("r"));
        EXPECT_EQ(data.pathPrefix, QStringLiteral("linux/"));
        EXPECT_EQ(data.meInstanceID, QStringLiteral("instance-1"));
        EXPECT_EQ(data.osPlatform, QStringLiteral("Linux"));
        EXPECT_EQ(data.osFullName, QString::fromUtf8(row.fullName)) << row.osRelease;
        EXPECT_EQ(data.osVersion, QString::fromUtf8(row.version)) << row.osRelease;
        EXPECT_EQ(data.appVersion, QString::fromUtf8(row.appVersion)) << row.agent;
        EXPECT_EQ(data.topic, 3u);
        EXPECT_EQ(data.message, QStringLiteral("m"));
        EXPECT_EQ(data.room, QStringLiteral("r"));
    }
    // The shell's callbacks replace the engine's values.
    manager_->setEngineCallbacks([] { return QStringLiteral("instance-2"); },
                                 [] { return QStringLiteral("8.1/Orvo"); });
    // Same manager, new callbacks: the next message must already use them.
    const FeedbackData later = manager_->feedbackDataWithMessage(QString(), 0, QString());
    EXPECT_EQ(later.meInstanceID, QStringLiteral("instance-2"));
    EXPECT_EQ(later.appVersion, QStringLiteral("8.1/Orvo"));
    // No file: the running system's names.
    QFile::remove(dir_.filePath(QStringLiteral("os-release")));
    // Calls the reader directly with a path that no longer exists, to see what it falls back to.
    const auto os =
        orvo::FeedbackOsInfo::fromOsRelease(dir_.filePath(QStringLiteral("os-release")));
    // The real values depend on the machine that runs the test, so only the fixed beginning and a
    // version that isn't empty can be checked.
    EXPECT_TRUE(os.fullName.startsWith(QStringLiteral("Linux "))) << os.fullName.toStdString();
    EXPECT_FALSE(os.version.isEmpty());
}

TEST_F(FeedbackManagerTest, LogArchiveEntryNames) {
    // Entry names are relative to the log folder and keep the subfolders. Hidden files are
    // included.
    const struct {
        std::vector<const char*> files;
        QStringList entries;
    } rows[] = {
        {{"Console.Logs/a.log"}, {"Console.Logs/a.log"}},
        {{"MediaEngine.1.log", "Console.Logs/a.log", "x/y/z.txt", ".hidden"},
         {".hidden", "Console.Logs/a.log", "MediaEngine.1.log", "x/y/z.txt"}},
        {{}, {}},
    };
    const QString logs = dir_.filePath(QStringLiteral("logs/MediaEngineDebugLogs"));
    for (const auto& row : rows) {
        // Removes what the previous row left; the folder comes back only when `writeFile` creates
        // it for a file.
        QDir(logs).removeRecursively();
        for (const char* file : row.files) {
            writeFile(logs + QLatin1Char('/') + file, "line\n");
        }
        const QString archive = manager_->getZipedLogFilePath();
        ASSERT_FALSE(archive.isEmpty());
        EXPECT_TRUE(QFileInfo(archive).fileName().endsWith(QStringLiteral("-logs.zip")));
        QStringList entries = orvo::test::zipEntries(archive);
        // The order in which a folder is walked isn't fixed, so the names are sorted first.
        // Capitals sort before small letters, and the dot before both, as in the expected lists.
        entries.sort();
        EXPECT_EQ(entries, row.entries);
    }
    // A missing folder gives an empty archive.
    QDir(logs).removeRecursively();
    const QString empty = manager_->getZipedLogFilePath();
    ASSERT_FALSE(empty.isEmpty());
    EXPECT_EQ(orvo::test::zipEntries(empty), QStringList());
    // The archives' folder is private.
    struct stat folder {};
    // The mask removes the file type bits from the mode. The rest must be exactly 0700, so that
    // other users of the machine can't list or read the reports waiting there.
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(empty).path()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(FeedbackManagerTest, CrashAndBacktraceArchiveEntryNames) {
    const struct {
        const char* readme;
        const char* agent;
        QStringList entries;
    } rows[] = {
        {"About these files.",
         "7.0/Orvo",
         {"CrashFiles/x.plcrash", "CrashFiles/y.plcrash", "CrashFiles/README.txt"}},
        {"About these files.",
         "",
         {"CrashFiles/x.plcrash", "CrashFiles/y.plcrash", "CrashFiles/README.txt"}},
        {"", "7.0/Orvo", {"CrashFiles/x.plcrash", "CrashFiles/y.plcrash"}},
    };
    for (const auto& row : rows) {
        readme_ = QString::fromUtf8(row.readme);
        agent_ = QString::fromUtf8(row.agent);
        // Needed in each round because the read-me text was copied into the old manager when that
        // was built.
        makeManager();
        const QString archive =
            manager_->zippedCrashFilesFromList({crashFile("x"), crashFile("y")});
        ASSERT_FALSE(archive.isEmpty());
        // Compared without sorting: the crash files come in the order they were passed in and the
        // read-me follows them. An empty read-me text leaves that entry out altogether.
        EXPECT_EQ(orvo::test::zipEntries(archive), row.entries);
        if (!readme_.isEmpty()) {
            const QString extracted = dir_.filePath(QStringLiteral("extracted"));
            // Without this, unzip would find the files of the round before and ask whether to
            // overwrite them.
            QDir(extracted).removeRecursively();
            QProcess::execute(QStringLiteral("unzip"),
                              {QStringLiteral("-q"), archive, QStringLiteral("-d"), extracted});
            const QString text =
                QString::fromUtf8(readFile(extracted + QStringLiteral("/CrashFiles/README.txt")));
            // The text is the configured read-me, a blank line, the title line, then version, date
            // and count. The date changes with each run, so only its label is checked.
            EXPECT_TRUE(text.startsWith(readme_ + QStringLiteral("\n\nOrvoCrashReports 1.0\n")));
            EXPECT_TRUE(text.contains(QStringLiteral("\nApplication Version is ") +
                                      (agent_.isEmpty() ? QStringLiteral("1.2.3") : agent_) +
                                      QStringLiteral("\nDate is ")));
            // Counts the crash files only: two were passed in, and the read-me beside them isn't
            // included.
            EXPECT_TRUE(text.endsWith(QStringLiteral("\nFiles count is 2")));
        }
        // Only the archive is left in the private folder.
        EXPECT_EQ(QDir(QFileInfo(archive).path()).entryList(QDir::Files).filter("README"),
                  QStringList());
    }
    // With nothing to pack there is no archive, and the empty path tells the caller so. The log
    // archive behaves differently: it is made even when it has no entries.
    EXPECT_EQ(manager_->zippedCrashFilesFromList({}), QString());

    const QString plist = dir_.filePath(QStringLiteral("cache/backtrace.plist"));
    const struct {
        bool plist;
        QStringList entries;
    } backtraces[] = {{true, {"backtrace.plist"}}, {false, {}}};
    // The row with the file comes first on purpose. Both rounds write to the same archive path, so
    // the second also shows that the entry from the first doesn't stay in it.
    for (const auto& row : backtraces) {
        QFile::remove(plist);
        if (row.plist) {
            writeFile(plist, "<plist/>");
        }
        const QString archive = manager_->getZipedBacktraceFilePath();
        // A fixed name in the cache folder, unlike the log archives, so each call replaces the
        // previous archive.
        EXPECT_EQ(archive, dir_.filePath(QStringLiteral("cache/backtrace.zip")));
        EXPECT_EQ(orvo::test::zipEntries(archive), row.entries);
    }
}

TEST_F(FeedbackManagerTest, AttachmentsAddNewSkipRepeats) {
    const QUrl a = QUrl::fromLocalFile(dir_.filePath(QStringLiteral("a.txt")));
    const QUrl b = QUrl::fromLocalFile(dir_.filePath(QStringLiteral("b.txt")));
    const QUrl c = QUrl::fromLocalFile(dir_.filePath(QStringLiteral("c.txt")));
    for (const QUrl& url : {a, b, c}) {
        writeFile(url.toLocalFile(), "attached");
    }
    // State 3 together with an error stands for a failed item, state 1 for one still loading. Only
    // the failed one may be replaced when its file is added again.
    auto failed = std::make_shared<orvo::AsyncLoaderItemStatus>();
    failed->state = 3;
    failed->error = orvo::AppError{QString::fromLatin1(orvo::kAsyncLoaderErrorDomain), 4, {}};
    auto loading = std::make_shared<orvo::AsyncLoaderItemStatus>();
    loading->state = 1;
    const struct {
        const char* what;
        std::shared_ptr<orvo::AsyncLoaderItemStatus> statusOfA;  // null: A absent
        QList<QUrl> add;
        QList<QUrl> skipped;
        int count;
        bool aReplaced;
    } rows[] = {
        {"nothing", nullptr, {}, {}, 0, false},
        {"two new", nullptr, {a, b}, {}, 2, false},
        {"same twice", nullptr, {a, a}, {a}, 1, false},
        {"healthy A beside B", loading, {a, b}, {a}, 2, false},
        {"A without status",
         std::make_shared<orvo::AsyncLoaderItemStatus>(),
         {a, c},
         {a},
         2,
         false},
        {"failed A again", failed, {a}, {}, 1, true},
    };
    for (const auto& row : rows) {
        // Each row starts with an empty list; row A is then put back only if the case needs one.
        manager_->removeAllAttachments();
        std::shared_ptr<orvo::FeedbackAttachmentRow> before;
        if (row.statusOfA) {
            // A is added and given its state beforehand, so the call under test meets a row that
            // already exists.
            manager_->addAttachmentsWithFileURLs({a}, nullptr);
            before = manager_->attachmentForURL(a);
            before->updateWithStatusObject(row.statusOfA);
        }
        // The call returns the URLs it did not add. Adding A twice in one call gives one row and
        // one skipped A, while a failed A is replaced and so isn't returned.
        EXPECT_EQ(manager_->addAttachmentsWithFileURLs(row.add, nullptr), row.skipped) << row.what;
        EXPECT_EQ(manager_->attachmentsCount(), row.count) << row.what;
        if (before) {
            // The old row is recognised by its pointer. `before` keeps it alive, so a new row
            // can't happen to get the same address.
            EXPECT_EQ(manager_->attachmentForURL(a) != before, row.aReplaced) << row.what;
        }
    }
    // Sending names every row's file, marks the rows and keeps them.
    manager_->removeAllAttachments();
    manager_->addAttachmentsWithFileURLs({a, b}, nullptr);
    // The last argument leaves the logs out, so the file list holds only the attachments, in the
    // order they were added.
    manager_->sendMessageWithText(QStringLiteral("t"), 1, QString(), false);
    ASSERT_EQ(sender_.sent.size(), 1u);
    EXPECT_EQ(sender_.sent[0].files, (QStringList{a.toLocalFile(), b.toLocalFile()}));
    // The mark keeps the user's own files out of the clean-up that removes the manager's temporary
    // archives.
    EXPECT_TRUE(manager_->attachmentForURL(a)->isSkipCleanUp());
    EXPECT_EQ(manager_->attachmentsCount(), 2);
    manager_->removeAttachmentForURL(a);
    EXPECT_EQ(manager_->attachmentForURL(a), nullptr);
}

TEST_F(FeedbackManagerTest, AnUnreadableLogIsLoggedAndTheOthersArchived) {
    const QString logs = dir_.filePath(QStringLiteral("logs/MediaEngineDebugLogs"));
    writeFile(logs + QStringLiteral("/a.log"), "line\n");
    writeFile(logs + QStringLiteral("/b.log"), "line\n");
    writeFile(logs + QStringLiteral("/c.log"), "line\n");
    // Takes every permission away. A normal user can't read the file any more, but a root run
    // still could, hence the object further down.
    ASSERT_TRUE(QFile::setPermissions(logs + QStringLiteral("/b.log"), {}));
    orvo::test::CapturedLog log;
    QString archive;
    {
        // Limited to this one call, so that reading the archive afterwards runs with the usual
        // rights again.
        const WithoutFileOverrides unreadable;
        ASSERT_TRUE(unreadable.ok());
        archive = manager_->getZipedLogFilePath();
    }
    ASSERT_FALSE(archive.isEmpty());
    QStringList entries = orvo::test::zipEntries(archive);
    entries.sort();
    // One bad file costs only its own entry: b.log is missing, while c.log, which was written
    // after it, is still archived.
    EXPECT_EQ(entries, (QStringList{"a.log", "c.log"}));
    EXPECT_EQ(log.count("Could not add " + (logs + "/b.log").toStdString() + " to the archive"), 1);
    // Together with the line above this says that b.log is the only file complained about, and
    // only once.
    EXPECT_EQ(log.count("Could not add"), 1);
}

TEST_F(FeedbackManagerTest, OnlyExistingFilesAreAddedOthersAreReturned) {
    const QUrl file = QUrl::fromLocalFile(dir_.filePath(QStringLiteral("a.txt")));
    writeFile(file.toLocalFile(), "attached");
    // Only an existing local file may be attached. Remote and data URLs, a relative one without a
    // scheme, an empty one, a missing file and a folder all come back to the caller.
    const struct {
        const char* what;
        QUrl url;
        bool added;
    } rows[] = {
        {"a file", file, true},
        {"https", QUrl(QStringLiteral("https://example.test/a.txt")), false},
        {"data", QUrl(QStringLiteral("data:text/plain,x")), false},
        {"relative", QUrl(QStringLiteral("a.txt")), false},
        {"empty", QUrl(), false},
        {"missing file", QUrl::fromLocalFile(dir_.filePath(QStringLiteral("gone.txt"))), false},
        {"a folder", QUrl::fromLocalFile(dir_.path()), false},
    };
    for (const auto& row : rows) {
        manager_->removeAllAttachments();
        // The returned list holds what was refused, so it is empty exactly when the URL was added.
        // The count and the lookup below must agree with it.
        EXPECT_EQ(manager_->addAttachmentsWithFileURLs({row.url}, nullptr).isEmpty(), row.added)
            << row.what;
        EXPECT_EQ(manager_->attachmentsCount(), row.added ? 1 : 0) << row.what;
        EXPECT_EQ(manager_->attachmentForURL(row.url) != nullptr, row.added) << row.what;
    }
}

TEST_F(FeedbackManagerTest, UploadEndsRemoveArchivesAndNotify) {
    writeFile(dir_.filePath(QStringLiteral("logs/MediaEngineDebugLogs/Console.Logs/a.log")), "x");
    auto& center = orvo::NotificationCenter::defaultCenter();
    QStringList heard;
    QObject context;
    for (const char* name : {orvo::kFeedbackMessageSendingDidFinishNotification,
                             orvo::kFeedbackMessageSendingDidFailNotification}) {
        center.observe(QString::fromLatin1(name), &context,
                       [&heard](const orvo::Notification& n) { heard << n.name; });
    }
    const orvo::AppError error{QStringLiteral("D"), 9, {}};
    // The middle row is the special one: the failure callback without an error is announced as a
    // finished sending, and only the log line tells it from a real success.
    const struct {
        const orvo::AppError* error;
        bool fail;  // the sender's failure callback
        const char* notification;
        const char* logLine;
    } rows[] = {
        {nullptr, false, orvo::kFeedbackMessageSendingDidFinishNotification,
         "Did send feedback successfully"},
        {nullptr, true, orvo::kFeedbackMessageSendingDidFinishNotification,
         "Error sending feedback: No error"},
        {&error, true, orvo::kFeedbackMessageSendingDidFailNotification,
         "Error sending feedback: D 9"},
    };
    for (const auto& row : rows) {
        heard.clear();
        sender_.sent.clear();
        // Made anew in each round, so that the counts below cover this round alone.
        orvo::test::CapturedLog log;
        manager_->sendMessageWithText(QStringLiteral("t"), 0, QString(), true);
        ASSERT_EQ(sender_.sent.size(), 1u);
        // `value(0)` gives an empty string when no file was attached, so the next check fails
        // cleanly instead of reading past the end of the list.
        const QString archive = sender_.sent[0].files.value(0);
        ASSERT_TRUE(QFile::exists(archive));
        // From here until the outcome the manager reports an upload and refuses a further message;
        // both must be undone whichever way it ends.
        manager_->tarnwickWillStartSendingFeedback();
        EXPECT_TRUE(manager_->isUploading());
        EXPECT_FALSE(manager_->isCanSendMessage());
        if (row.fail) {
            manager_->tarnwickDidFailWithError(row.error);
        } else {
            manager_->tarnwickDidFinishSendingFeedback();
        }
        EXPECT_FALSE(manager_->isUploading());
        // The archive is gone when the callback returns, even after a failure, so a failed upload
        // leaves no logs behind on the disk.
        EXPECT_FALSE(QFile::exists(archive));
        EXPECT_TRUE(heard.isEmpty());  // posted, not sent inside the callback
        // Delivers the posted notification. Because it is posted, a listener can send the next
        // message without running inside the sender's callback.
        QCoreApplication::processEvents();
        EXPECT_EQ(heard, QStringList{QString::fromLatin1(row.notification)});
        EXPECT_EQ(log.count(row.logLine), 1) << row.logLine;
    }
    // Uploads end in order: each end removes its own message's archives.
    sender_.sent.clear();
    // Both are sent before either ends, so the manager has two archives to keep apart.
    manager_->sendMessageWithText(QStringLiteral("first"), 0, QString(), true);
    manager_->sendMessageWithText(QStringLiteral("second"), 0, QString(), true);
    ASSERT_EQ(sender_.sent.size(), 2u);
    const QString first = sender_.sent[0].files.value(0);
    const QString second = sender_.sent[1].files.value(0);
    manager_->tarnwickDidFinishSendingFeedback();
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(second));
    // Ends the second one with a failure, to show that the order holds whichever way an upload
    // ends.
    manager_->tarnwickDidFailWithError(&error);
    EXPECT_FALSE(QFile::exists(second));
}

TEST_F(FeedbackManagerTest, OutcomesCarryTheirMessagesRequestID) {
    QList<std::pair<QString, quint64>> heard;
    for (const char* name : {orvo::kFeedbackMessageSendingDidFinishNotification,
                             orvo::kFeedbackMessageSendingDidFailNotification}) {
        orvo::NotificationCenter::defaultCenter().observe(
            QString::fromLatin1(name), manager_.get(), [&](const orvo::Notification& n) {
                // A missing id would read as 0 here, and this is why the ids returned by the
                // manager must not be 0.
                heard.append(
                    {n.name,
                     n.userInfo.value(QString::fromLatin1(orvo::kFeedbackMessageRequestIDKey))
                         .toULongLong()});
            });
    }
    const quint64 first = manager_->sendMessageWithText(QStringLiteral("a"), 0, QString(), false);
    const quint64 second = manager_->sendMessageWithText(QStringLiteral("b"), 0, QString(), false);
    EXPECT_NE(first, 0u);
    // Each message needs an id of its own; otherwise a listener couldn't tell which of two open
    // messages an outcome belongs to.
    EXPECT_NE(first, second);
    const orvo::AppError error{QStringLiteral("D"), 9, {}};
    // The outcomes differ on purpose, failure first and success second, so that a swapped pair
    // would show up in the list.
    manager_->tarnwickDidFailWithError(&error);
    manager_->tarnwickDidFinishSendingFeedback();
    // Nothing is heard before this, since the notifications are only posted.
    QCoreApplication::processEvents();
    const QList<std::pair<QString, quint64>> expected{
        {QString::fromLatin1(orvo::kFeedbackMessageSendingDidFailNotification), first},
        {QString::fromLatin1(orvo::kFeedbackMessageSendingDidFinishNotification), second}};
    EXPECT_EQ(heard, expected);
}

TEST_F(FeedbackManagerTest, CrashDialogAnswers) {
    // A loopback address, so the uploads which the crash service starts after consent stay on this
    // machine.
    settings_.setString(QStringLiteral("https://127.0.0.1:1/crash"),
                        QString::fromLatin1(orvo::kCrashReportServerURLKey));
    // The three ways a crash offer can end: the user declines, the user agrees, or no dialog can
    // be made. The last is treated like a refusal, so the files are removed and nothing is sent.
    const struct {
        const char* what;
        bool dialogMade;
        bool send;
        int files;
    } rows[] = {
        {"cancelled", true, false, 2},
        {"sent", true, true, 2},
        {"no dialog", false, false, 1},
    };
    for (const auto& row : rows) {
        sender_.sent.clear();
        QDir(dir_.filePath(QStringLiteral("cache/CrashFiles"))).removeRecursively();
        QStringList ids;
        for (int i = 0; i < row.files; ++i) {
            ids << QStringLiteral("ID%1").arg(i);
            crashFile(ids.back());
        }
        // Without a factory the manager makes its usual dialog, whose buttons the test can press.
        makeCrashReporter_ = nullptr;
        if (!row.dialogMade) {
            makeCrashReporter_ = [](orvo::FeedbackUserIdentity*) {
                return static_cast<orvo::CrashReporterWindowController*>(nullptr);
            };
        }
        // Built only now, because the environment copies the factory. The crash files are also in
        // place already when `start` looks for them.
        makeManager();
        // The dialog starts with the stored sender (Send needs a valid address).
        manager_->setFeedbackUserName(QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
        manager_->start();
        // The offer comes up through the event loop and not inside `start`, so it can be checked
        // only after this.
        QCoreApplication::processEvents();
        EXPECT_EQ(manager_->crashReportService().pendingReports().size(),
                  row.dialogMade ? row.files : 0)
            << row.what;
        auto* dialog = manager_->crashReporterWindowController();
        if (!row.dialogMade) {
            EXPECT_EQ(dialog, nullptr);
            EXPECT_EQ(pending(), QStringList()) << row.what;  // declined: removed
            EXPECT_TRUE(sender_.sent.empty());
            continue;
        }
        ASSERT_NE(dialog, nullptr) << row.what;
        ASSERT_NE(dialog->crashReporterViewController(), nullptr);
        auto* view = dialog->crashReporterViewController();
        view->commentsValueTextField()->setPlainText(QStringLiteral("it broke"));
        (row.send ? view->sendButton() : view->cancelButton())->click();
        // The dialog closes through the event loop as well; this waits up to 2 seconds. The result
        // is checked on its own below, so a timeout shows up as a plain failure there.
        orvo::test::waitUntil([&] { return manager_->crashReporterWindowController() == nullptr; },
                              2000);
        EXPECT_EQ(manager_->crashReporterWindowController(), nullptr);
        if (!row.send) {
            EXPECT_TRUE(sender_.sent.empty()) << row.what;
            EXPECT_EQ(pending(), QStringList()) << row.what;
            // Declining must not start an upload behind the user's back.
            EXPECT_EQ(manager_->crashReportService().sendingCount(), 0);
            continue;
        }
        // Consent: the report goes through the sender, and the crash service
        // starts the upload of each file.
        ASSERT_EQ(sender_.sent.size(), 1u);
        const FeedbackData& data = sender_.sent[0].data;
        EXPECT_EQ(data.topic, 6u);
        EXPECT_EQ(data.name, QStringLiteral("Ann"));
        // Behind the marker each report has one line, separated by CRLF. Two crash files therefore
        // give two lines.
        const QStringList lines = data.message.section(QStringLiteral("Crash log info: "), 1)
                                      .split(QStringLiteral("\r\n"));
        EXPECT_TRUE(
            data.message.startsWith(QStringLiteral("it broke\r\n\r\n\r\nCrash log info: {")));
        ASSERT_EQ(lines.size(), 2);
        QStringList named;
        for (const QString& line : lines) {
            // Keeps the text up to the first comma, for example "{ incidentIdentifier = ID0". The
            // names are sorted afterwards because the order of the reports isn't what matters
            // here.
            named << line.section(QStringLiteral(", "), 0, 0);
            EXPECT_TRUE(line.endsWith(QStringLiteral(", appProcessIdentifier = 0 }")));
        }
        named.sort();
        EXPECT_EQ(named, (QStringList{"{ incidentIdentifier = ID0", "{ incidentIdentifier = ID1"}));
        // The logs come first and the crash archive second; the index used below relies on that.
        ASSERT_EQ(sender_.sent[0].files.size(), 2);
        EXPECT_TRUE(sender_.sent[0].files[0].endsWith(QStringLiteral("-logs.zip")));
        QStringList entries = orvo::test::zipEntries(sender_.sent[0].files[1]);
        entries.sort();
        EXPECT_EQ(entries, (QStringList{"CrashFiles/ID0.plcrash", "CrashFiles/ID1.plcrash",
                                        "CrashFiles/README.txt"}));
        // The two routes are separate: one message with both reports goes to the sender, while the
        // crash service uploads each file by itself.
        EXPECT_EQ(manager_->crashReportService().sendingCount(), 2);
        // Only the first report carries the answers.
        EXPECT_TRUE(manager_->crashReporterLogInfo().isEmpty());
    }
}

TEST(FeedbackManagerValues, CrashReportAttachments) {
    // No details means no attachment at all, instead of a file with an empty object in it.
    EXPECT_FALSE(ZVFeedbackManager::crashReportTextAttachmentWithInfo({}));
    const auto info = ZVFeedbackManager::crashReportTextAttachmentWithInfo(
        {{QStringLiteral("reporterName"), QStringLiteral("Ann")}});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->fileName, QStringLiteral("info.txt"));
    // Compact JSON without spaces or a line break, compared byte by byte.
    EXPECT_EQ(info->data, QByteArray(R"({"reporterName":"Ann"})"));

    QTemporaryDir dir;
    const QString full = dir.filePath(QStringLiteral("f"));
    const QString empty = dir.filePath(QStringLiteral("e"));
    writeFile(full, "zipbytes");
    writeFile(empty, "");
    // An attachment is made only from a readable file with content. No path, a missing file, a
    // folder and an empty file all give none.
    const struct {
        QString path;
        bool made;
    } rows[] = {{QString(), false},
                {dir.filePath(QStringLiteral("missing")), false},
                {dir.path(), false},
                {empty, false},
                {full, true}};
    for (const auto& row : rows) {
        const auto a = ZVFeedbackManager::crashReportBinaryAttachmentWithPathToFile(
            row.path, QStringLiteral("application/zip"));
        EXPECT_EQ(a.has_value(), row.made) << row.path.toStdString();
        if (a) {
            // The name is fixed and doesn't follow the source, which is called "f" here. The
            // content type, by contrast, is passed through as given.
            EXPECT_EQ(a->fileName, QStringLiteral("logs.zip"));
            EXPECT_EQ(a->data, QByteArray("zipbytes"));
            EXPECT_EQ(a->contentType, QStringLiteral("application/zip"));
        }
    }
}

}  // namespace

namespace {

TEST_F(FeedbackManagerTest, ForcedQuitReportIsOfferedFirst) {
    settings_.setString(QStringLiteral("https://127.0.0.1:1/crash"),
                        QString::fromLatin1(orvo::kCrashReportServerURLKey));
    // The third case has both questions at once. They must come one after the other, the forced
    // quit first.
    const struct {
        bool send;
        bool crashWaiting;  // a crash report arrives while the offer is open
    } rows[] = {{false, false}, {true, false}, {true, true}};
    for (const auto& row : rows) {
        sender_.sent.clear();
        QDir(dir_.filePath(QStringLiteral("cache/CrashFiles"))).removeRecursively();
        // The crash file is there before the manager starts, so `start` finds it while the offer
        // is already waiting.
        if (row.crashWaiting) {
            crashFile(QStringLiteral("C1"));
        }
        makeManager();
        manager_->setFeedbackUserName(QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
        // Called before `start`, which is what puts this offer ahead of the crash reports.
        manager_->offerReportAfterAppHangs();
        manager_->start();
        QCoreApplication::processEvents();
        auto* offer = manager_->crashReporterWindowController();
        ASSERT_NE(offer, nullptr);
        // Nothing leaves while the question is open.
        EXPECT_TRUE(sender_.sent.empty());
        // The crash file must still be there: answering, or just opening, the first question says
        // nothing about the second.
        EXPECT_EQ(pending().size(), row.crashWaiting ? 1 : 0);
        auto* view = offer->crashReporterViewController();
        (row.send ? view->sendButton() : view->cancelButton())->click();
        // Waits for a different dialog, not for none. With a crash report waiting the next dialog
        // takes the place of the offer, and a wait for null would run into the timeout.
        orvo::test::waitUntil([&] { return manager_->crashReporterWindowController() != offer; },
                              2000);
        // Declining sends nothing, not even the logs.
        ASSERT_EQ(sender_.sent.size(), row.send ? 1u : 0u);
        if (row.send) {
            const auto& sent = sender_.sent[0];
            EXPECT_EQ(sent.data.topic, 7u);
            EXPECT_EQ(sent.data.message, QStringLiteral("Application was forcibly quit."));
            EXPECT_EQ(sent.data.name, QStringLiteral("Ann"));
            ASSERT_EQ(sent.files.size(), 2);
            EXPECT_TRUE(sent.files[0].endsWith(QStringLiteral("-logs.zip")));
            // The backtrace archive has a fixed name and is attached even though this test wrote
            // no backtrace file.
            EXPECT_EQ(QFileInfo(sent.files[1]).fileName(), QStringLiteral("backtrace.zip"));
            // The outcome has to be delivered by hand, and only then may the two archives
            // disappear.
            manager_->tarnwickDidFinishSendingFeedback();
            EXPECT_FALSE(QFile::exists(sent.files[0]));
            EXPECT_FALSE(QFile::exists(sent.files[1]));
        }
        // The crash report waited for the offer and is asked for now.
        auto* next = manager_->crashReporterWindowController();
        EXPECT_EQ(next != nullptr, row.crashWaiting);
        if (next) {
            // The dialog carries the reports it asks about. Exactly one shows that the crash
            // report wasn't mixed with the forced quit.
            EXPECT_EQ(next->contextInfo().value<QList<orvo::CrashReport>>().size(), 1);
        }
        // The second question is still unanswered at this point, so its file stays in the folder.
        EXPECT_EQ(pending().size(), row.crashWaiting ? 1 : 0);
    }
}

}  // namespace
