/*
 * Checks that crash reports on disk are asked about, sent or removed as the user's answer
 * requires. The fixture plants files under CrashFiles in a temporary directory and builds a
 * started, enabled service over it, whose handler counts the reports it is asked about. The tests
 * plant files first, then make the service, run the event loop and compare the count, the number
 * of reports sending and the files left.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include "App/Bridge/CrashReportService.h"

namespace {

using orvo::CrashReportService;

class CrashReportServiceTest : public testing::Test {
protected:
    std::unique_ptr<CrashReportService> makeService(const QString& url) {
        auto service = std::make_unique<CrashReportService>(
            dir_.path(), CrashReportService::Settings{[url] { return std::optional(url); },
                                                      [] { return std::optional<QString>(); },
                                                      [] { return QString(); }});
        // Counts reports, not calls, so one question about two reports adds 2. The lambda holds
        // the fixture, which must therefore outlive the service.
        service->setUserConfirmationHandler([this](const QList<orvo::CrashReport>& reports) {
            asked += reports.size();
            return handlerAnswer;
        });
        service->start();
        service->setEnabled(true);
        service->setCrashesEnabled(true);
        return service;
    }
    // A failed ASSERT here returns from this helper alone; the calling test goes on without the
    // file.
    void crashFile(const QString& id) {
        QDir().mkpath(dir_.filePath(QStringLiteral("CrashFiles")));
        QFile file(dir_.filePath(QStringLiteral("CrashFiles/") + id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("crash");
    }
    QStringList waiting() const {
        return QDir(dir_.filePath(QStringLiteral("CrashFiles"))).entryList(QDir::Files);
    }

    QTemporaryDir dir_;
    int asked = 0;
    bool handlerAnswer = true;
};

// Nothing leaves without the user's answer: the service asks, and what it
// does with each answer.
TEST_F(CrashReportServiceTest, ReportsLeaveOnlyWithConsent) {
    const QString https = QStringLiteral("https://127.0.0.1:1/crash");
    const struct {
        const char* what;
        QString url;
        bool handlerAnswer;
        // Empty means no answer is delivered at all, which differs from 0, the answer "do not
        // send".
        std::optional<unsigned> confirmation;
        int asked;
        int sending;
        QStringList waiting;
    } rows[] = {
        {"not configured (http)",
         QStringLiteral("http://127.0.0.1:1/crash"),
         true,
         {},
         0,
         0,
         {"A"}},
        {"not configured (none)", QString(), true, {}, 0, 0, {"A"}},
        {"the handler declines", https, false, {}, 1, 0, {}},
        {"do not send", https, true, 0u, 1, 0, {}},
        {"send", https, true, 1u, 1, 1, {"A"}},
        {"unanswered", https, true, {}, 1, 0, {"A"}},
    };
    for (const auto& row : rows) {
        // Rows share one directory, and some, such as "send", leave A behind for the next row to
        // trip over.
        QDir(dir_.filePath(QStringLiteral("CrashFiles"))).removeRecursively();
        crashFile(QStringLiteral("A"));
        asked = 0;
        handlerAnswer = row.handlerAnswer;
        auto service = makeService(row.url);
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, row.asked) << row.what;
        if (row.confirmation) {
            service->notifyWithUserConfirmation(*row.confirmation);
        }
        // In the "send" row A counts as sending and is still on disk: starting a send does not
        // remove the file.
        EXPECT_EQ(service->sendingCount(), row.sending) << row.what;
        EXPECT_EQ(waiting(), row.waiting) << row.what;
    }
}

TEST_F(CrashReportServiceTest, AlwaysSendStopsAsking) {
    const QString https = QStringLiteral("https://127.0.0.1:1/crash");
    crashFile(QStringLiteral("A"));
    auto first = makeService(https);
    QCoreApplication::processEvents();
    ASSERT_EQ(asked, 1);
    first->notifyWithUserConfirmation(orvo::kCrashUserConfirmationAlways);
    EXPECT_EQ(first->sendingCount(), 1);
    // A later run sends its new report without a question.
    first.reset();
    // A was still waiting when the first service went, so the later one finds A and B: two
    // sending, while the count of questions stays at 1.
    crashFile(QStringLiteral("B"));
    auto later = makeService(https);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(later->sendingCount(), 2);
}

}  // namespace
