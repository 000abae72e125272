/*
 * Writes an SDP file, runs ffmpeg on it under timeout, and treats the PNG files that appear in the
 * frames folder as the received stream. No frame is kept in memory: frames() lists the folder
 * afresh, and frame() and waitForFrame() index into that list. The process pointer stays null when
 * the SDP could not be written, which started(), running() and stop() all allow for.
 */
#include "SlidesReceiver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <signal.h>

namespace orvo::test {

namespace {

// Longer than the 5 seconds timeout's -k grants ffmpeg, so timeout can end its child before stop()
// kills timeout itself, which would leave ffmpeg running.
constexpr int kEndMs = 10000;

}  // namespace

// A repeated place marker is filled everywhere by one arg() call: payload type 96 on port 5004
// gives "m=video 5004 RTP/AVP 96" and the same 96 in the rtpmap and fmtp lines.
QString slidesSdp(const QString& address, std::uint16_t port, int payloadType) {
    const QString type = QString::number(payloadType);
    return QStringLiteral(
               "v=0\r\no=- 0 0 IN IP4 %1\r\ns=slides\r\nc=IN IP4 %1\r\nt=0 0\r\n"
               "m=video %2 RTP/AVP %3\r\na=rtpmap:%3 H264/90000\r\n"
               "a=fmtp:%3 packetization-mode=1\r\na=recvonly\r\n")
        .arg(address)
        .arg(port)
        .arg(type);
}

SlidesReceiver::SlidesReceiver(const QString& folder, const Options& options)
    : folder_(folder), sdp_(QDir(folder).filePath(QStringLiteral("slides.sdp"))) {
    QDir().mkpath(framesFolder());
    // Frames of an earlier receiver in the folder would read as this one's.
    for (const QString& earlier : frames()) {
        QFile::remove(earlier);
    }
    QFile file(sdp_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(slidesSdp(options.address, options.port, options.payloadType).toUtf8()) < 0) {
        // Without a process started() answers false, and nothing was launched that needs ending.
        return;
    }
    // Closing flushes the SDP to disk before ffmpeg opens it.
    file.close();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier receivers in the same folder, so log() can hold more
    // than this run's lines.
    process_->setStandardOutputFile(QDir(folder_).filePath(QStringLiteral("ffmpeg.log")),
                                    QIODevice::Append);
    // timeout bounds it: SIGINT first, so ffmpeg closes what it writes.
    process_->start(QStringLiteral("timeout"),
                    {QStringLiteral("-s"),
                     QStringLiteral("INT"),
                     QStringLiteral("-k"),
                     QStringLiteral("5"),
                     QString::number(options.seconds),
                     QStringLiteral("ffmpeg"),
                     QStringLiteral("-hide_banner"),
                     QStringLiteral("-nostdin"),
                     QStringLiteral("-loglevel"),
                     QStringLiteral("warning"),
                     QStringLiteral("-protocol_whitelist"),
                     QStringLiteral("file,udp,rtp"),
                     QStringLiteral("-i"),
                     sdp_,
                     QStringLiteral("-vf"),
                     QStringLiteral("fps=%1").arg(options.framesPerSecond),
                     QStringLiteral("-f"),
                     QStringLiteral("image2"),
                     QStringLiteral("-atomic_writing"),
                     QStringLiteral("1"),
                     QStringLiteral("-y"),
                     QDir(framesFolder()).filePath(QStringLiteral("frame-%06d.png"))});
    // This confirms only that timeout started. If ffmpeg itself is missing, that shows in the log
    // and in running() turning false.
    process_->waitForStarted();
}

SlidesReceiver::~SlidesReceiver() {
    stop();
}

// QProcess resets the id to 0 once it has noticed the end, so this answers true only while the
// process is known to be alive.
bool SlidesReceiver::started() const {
    return process_ && process_->processId() != 0;
}

bool SlidesReceiver::running() const {
    // Without an event loop the state changes only when waited for.
    return process_ && process_->state() != QProcess::NotRunning && !process_->waitForFinished(0);
}

QString SlidesReceiver::log() const {
    QFile file(QDir(folder_).filePath(QStringLiteral("ffmpeg.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QString SlidesReceiver::framesFolder() const {
    return QDir(folder_).filePath(QStringLiteral("frames"));
}

// The six-digit zero padding makes name order the order of writing: index 0 is frame-000001.png,
// and frame-000010.png sorts after frame-000009.png.
QStringList SlidesReceiver::frames() const {
    QStringList paths;
    const QDir dir(framesFolder());
    for (const QString& name :
         dir.entryList({QStringLiteral("frame-*.png")}, QDir::Files, QDir::Name)) {
        paths << dir.filePath(name);
    }
    return paths;
}

// An index outside the list gives a null image, the same as a file that cannot be read.
QImage SlidesReceiver::frame(int index) const {
    const QStringList paths = frames();
    return index >= 0 && index < paths.size() ? QImage(paths[index]) : QImage();
}

std::optional<int> SlidesReceiver::waitForFrame(const std::function<bool(const QImage&)>& wanted,
                                                int ms, int from) const {
    QDeadlineTimer deadline(ms);
    int next = from;
    for (;;) {
        // Asked before the folder is listed, so frames written just before ffmpeg ended still get
        // looked at in this last round.
        const bool ended = !running();
        const QStringList paths = frames();
        // next survives the rounds, so a frame is judged once, and an unreadable one is passed
        // over for good. Even with ms at 0 the frames already there are checked.
        for (; next < paths.size(); ++next) {
            const QImage image(paths[next]);
            if (!image.isNull() && wanted(image)) {
                return next;
            }
        }
        if (ended || deadline.hasExpired()) {
            return std::nullopt;
        }
        QThread::msleep(50);
    }
}

void SlidesReceiver::stop() {
    if (!process_ || process_->state() == QProcess::NotRunning) {
        return;
    }
    // To timeout's child as well: its group is the test's.
    ::kill(static_cast<pid_t>(process_->processId()), SIGINT);
    if (!process_->waitForFinished(kEndMs)) {
        process_->kill();
        process_->waitForFinished();
    }
}

}  // namespace orvo::test
