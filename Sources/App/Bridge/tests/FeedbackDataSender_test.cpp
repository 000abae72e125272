/*
 * Queues uploads that the sender must refuse on its own, and checks what its delegate hears. Each
 * row builds a new sender with callbacks for the server URL and the extra CA file, queues one
 * report and waits until nothing is pending. The delegate must then have seen one start, no finish
 * and one error with the expected code and text.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include "App/Bridge/FeedbackDataSender.h"
#include "BridgeTestEngine.h"

namespace {

struct RecordingDelegate : QObject, orvo::TarnwickDelegate {
    void tarnwickWillStartSendingFeedback() override { ++started; }
    void tarnwickDidFinishSendingFeedback() override { ++finished; }
    void tarnwickDidFailWithError(const orvo::AppError* error) override {
        ASSERT_NE(error, nullptr);
        // ASSERT_NE returns from this method on failure, so a null error is reported as a test
        // failure and never dereferenced.
        codes << error->code;
        descriptions << error->userInfo.value(orvo::kReportUploadErrorDescriptionKey).toString();
    }
    int started = 0;
    int finished = 0;
    QList<qint64> codes;
    QStringList descriptions;
};

// Uploads refused before anything is sent end in "failed" with their error,
// in the order they were queued.
TEST(FeedbackDataSenderTest, RefusedUploadsFailWithTheirError) {
    QTemporaryDir dir;
    const QString readable = dir.filePath(QStringLiteral("a.log"));
    {
        QFile file(readable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("log");
    }
    // This file is never created. It follows a readable one in its row, so the error text must
    // name the file that failed, not the first in the list.
    const QString missing = dir.filePath(QStringLiteral("missing.log"));
    const struct {
        const char* what;
        std::optional<QString> url;
        QStringList files;
        qint64 code;
        QString description;
    } rows[] = {
        {"unreadable attachment",
         QStringLiteral("https://127.0.0.1:1/feedback"),
         {readable, missing},
         orvo::kReportUploadErrorUnreadable,
         QStringLiteral("Can not read ") + missing},
        {"no server",
         std::nullopt,
         {readable},
         orvo::kReportUploadErrorNoServer,
         QStringLiteral("No server configured")},
        {"plain http",
         QStringLiteral("http://127.0.0.1:1/feedback"),
         {},
         orvo::kReportUploadErrorNotHttps,
         QStringLiteral("Not an https URL: http://127.0.0.1:1/feedback")},
    };
    for (const auto& row : rows) {
        orvo::FeedbackDataSender sender([&row] { return row.url; },
                                        [] { return std::optional<QString>(); });
        RecordingDelegate delegate;
        sender.setDelegate(&delegate);
        sender.sendFeedbackData(orvo::FeedbackData{}, row.files);
        // The outcome is awaited through the queue count, not the delegate, so a missing callback
        // shows up in the checks below instead of as a timeout.
        ASSERT_TRUE(orvo::test::waitUntil([&] { return sender.pendingCount() == 0; })) << row.what;
        EXPECT_EQ(delegate.started, 1) << row.what;
        EXPECT_EQ(delegate.finished, 0) << row.what;
        EXPECT_EQ(delegate.codes, QList<qint64>{row.code}) << row.what;
        EXPECT_EQ(delegate.descriptions, QStringList{row.description}) << row.what;
    }
}

}  // namespace
