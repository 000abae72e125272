// ffmpeg as the far end's slides receiver: H.264 RTP (packetization mode 1)
// described by a slides.sdp it reads, taken on a given address and port and
// written as PNG frames into a folder, for a bounded time.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace orvo::test {

class SlidesReceiver {
public:
    struct Options {
        QString address;  // where the stream goes (the c= line)
        std::uint16_t port = 0;
        int payloadType = 96;
        int seconds = 120;        // ffmpeg ends after this
        int framesPerSecond = 4;  // of the PNG frames written
    };
    // Writes `folder`/slides.sdp and starts ffmpeg, its frames in
    // `folder`/frames (emptied of earlier ones) and its output in
    // `folder`/ffmpeg.log.
    SlidesReceiver(const QString& folder, const Options& options);
    ~SlidesReceiver();
    SlidesReceiver(const SlidesReceiver&) = delete;
    SlidesReceiver& operator=(const SlidesReceiver&) = delete;

    bool started() const;
    bool running() const;
    QString sdp() const { return sdp_; }
    QString log() const;
    QString framesFolder() const;

    // The frames written so far, oldest first (each complete: ffmpeg writes
    // a frame aside and renames it).
    QStringList frames() const;
    QImage frame(int index) const;
    // The index of the first frame at or after `from` for which `wanted`
    // holds, within `ms`; none otherwise.
    std::optional<int> waitForFrame(const std::function<bool(const QImage&)>& wanted, int ms,
                                    int from = 0) const;
    // Ends ffmpeg now (as its bound does).
    void stop();

private:
    QString folder_;
    QString sdp_;
    std::unique_ptr<QProcess> process_;
};

// The SDP ffmpeg reads for one H.264 video stream on `address`:`port`.
QString slidesSdp(const QString& address, std::uint16_t port, int payloadType);

}  // namespace orvo::test
