// A feedback sender that keeps what it is handed and uploads nothing, and a
// feedback environment under one folder: for the developer gallery and tests
// that drive a real feedback manager without the feedback service.
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

#include <functional>
#include <vector>

#include "App/Bridge/FeedbackDataSender.h"
#include "App/Bridge/ZVFeedbackManager.h"

namespace orvo {

class RecordingFeedbackSender final : public FeedbackDataSender {
public:
    struct Sent {
        FeedbackData data;
        QStringList files;
    };
    RecordingFeedbackSender() : FeedbackDataSender({}, {}) {}
    void sendFeedbackData(const FeedbackData& data, const QStringList& files) override {
        sent.push_back({data, files});
        if (onSent) {
            onSent(sent.back());
        }
    }
    std::vector<Sent> sent;
    std::function<void(const Sent&)> onSent;
};

// The log, cache and reports folders under `root`, with one log file; the
// system's os-release; `loginUserName` as the user's name. Empty folders when
// the log file cannot be written.
inline FeedbackEnvironment feedbackEnvironmentUnder(const QString& root,
                                                    const QString& loginUserName) {
    const QDir dir(root);
    FeedbackEnvironment env;
    env.logFolder = dir.filePath(QStringLiteral("logs/MediaEngineDebugLogs"));
    QFile log(env.logFolder + QStringLiteral("/a.log"));
    if (!QDir().mkpath(env.logFolder) || !log.open(QIODevice::WriteOnly) ||
        log.write("a line\n") != 7) {
        return {};
    }
    env.cacheFolder = dir.filePath(QStringLiteral("cache"));
    env.reportsFolder = dir.filePath(QStringLiteral("reports"));
    env.osReleasePath = QStringLiteral("/etc/os-release");
    env.loginUserName = [loginUserName] { return loginUserName; };
    return env;
}

}  // namespace orvo
