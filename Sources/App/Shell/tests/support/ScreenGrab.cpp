/*
 * Runs ffmpeg once to write a single frame to a file and loads that file as the result. A failed
 * run and an unreadable picture both give a null image, with separate messages.
 */
#include "ScreenGrab.h"

#include <QProcess>

#include "DesktopSession.h"

namespace orvo::test {

QImage grabScreenWithFfmpeg(const DesktopSession& session, const QString& file, QString* error) {
    QProcess ffmpeg;
    ffmpeg.setProcessEnvironment(session.environment());
    // ffmpeg reports errors on stderr; merging the channels lets the one readAll() below collect
    // them.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
         QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("x11grab"),
         QStringLiteral("-draw_mouse"), QStringLiteral("0"), QStringLiteral("-i"),
         session.display(), QStringLiteral("-frames:v"), QStringLiteral("1"),
         QStringLiteral("-update"), QStringLiteral("1"), QStringLiteral("-y"), file});
    // Also false when ffmpeg could not be started, so that case takes the failure path too.
    const bool ended = ffmpeg.waitForFinished(DesktopSession::kPatienceMs);
    if (!ended) {
        ffmpeg.kill();
        ffmpeg.waitForFinished();
    }
    const QString output = QString::fromLocal8Bit(ffmpeg.readAll());
    if (!ended || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        if (error) {
            *error = QStringLiteral("ffmpeg x11grab failed: ") + output;
        }
        return {};
    }
    QImage image(file);
    if (image.isNull() && error) {
        *error = QStringLiteral("ffmpeg wrote no picture: ") + output;
    }
    return image;
}

}  // namespace orvo::test
