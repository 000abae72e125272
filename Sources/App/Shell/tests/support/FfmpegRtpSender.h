// ffmpeg as a far end's media: lavfi sources (solid colours, a mosaic of
// them, a tone) sent in real time as H.264 or PCMU RTP from a far address's
// ports. Header only, as OrvoProgramFixture.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DesktopSession.h"

namespace orvo::test {

// One RTP stream ffmpeg sends: a lavfi source, H.264 video or PCMU.
struct RtpStream {
    QString source;  // "color=c=red:size=640x360:rate=24", "sine=frequency=440"
    bool video = true;
    int payloadType = 96;
    std::uint16_t from = 0;  // its local RTP port at the far address
    QString to;              // "address:port"
};

// ffmpeg in `session` sending `streams` from `farAddress` in real time for
// `seconds`; H.264 baseline with a keyframe every 12 frames (0.5 s at 24
// frames a second). Its output goes to the session's "ffmpeg" log.
inline std::unique_ptr<QProcess> sendRtp(DesktopSession& session,
                                         const std::vector<RtpStream>& streams,
                                         const QString& farAddress, int seconds) {
    QStringList arguments{"-hide_banner", "-loglevel", "error"};
    for (const RtpStream& stream : streams) {
        arguments << "-re" << "-f" << "lavfi" << "-t" << QString::number(seconds) << "-i"
                  << stream.source;
    }
    int input = 0;
    for (const RtpStream& stream : streams) {
        arguments << "-map" << QStringLiteral("%1:0").arg(input++);
        if (stream.video) {
            arguments << "-c:v" << "libx264" << "-profile:v" << "baseline" << "-tune"
                      << "zerolatency" << "-preset" << "veryfast" << "-pix_fmt" << "yuv420p"
                      << "-g" << "12" << "-keyint_min" << "12";
        } else {
            arguments << "-c:a" << "pcm_mulaw" << "-ar" << "8000" << "-ac" << "1";
        }
        arguments << "-payload_type" << QString::number(stream.payloadType) << "-f" << "rtp"
                  << QStringLiteral("rtp://%1?localaddr=%2&localrtpport=%3&pkt_size=1200")
                         .arg(stream.to, farAddress)
                         .arg(stream.from);
    }
    return session.start(QStringLiteral("ffmpeg"), arguments);
}

// A lavfi source of one solid colour ("red", "0x20c020").
inline QString solidSource(const char* colour, int width = 640, int height = 360) {
    return QStringLiteral("color=c=%1:size=%2x%3:rate=24")
        .arg(QLatin1String(colour))
        .arg(width)
        .arg(height);
}

// A cell of a mosaic, in pixels of the whole picture, and its colour.
struct MosaicCell {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    const char* colour = "";
};

// A lavfi source stacking one solid colour per cell with xstack; the cells
// tile the picture.
inline QString mosaicSource(const std::vector<MosaicCell>& cells) {
    if (cells.size() == 1) {
        return solidSource(cells[0].colour, cells[0].width, cells[0].height);
    }
    QString graph;
    QString inputs;
    QStringList places;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const MosaicCell& cell = cells[i];
        graph += QStringLiteral("%1[c%2];")
                     .arg(solidSource(cell.colour, cell.width, cell.height))
                     .arg(i);
        inputs += QStringLiteral("[c%1]").arg(i);
        places << QStringLiteral("%1_%2").arg(cell.x).arg(cell.y);
    }
    return graph + inputs +
           QStringLiteral("xstack=inputs=%1:layout=%2[out0]")
               .arg(cells.size())
               .arg(places.join(QLatin1Char('|')));
}

}  // namespace orvo::test
