// The session's whole screen as ffmpeg's x11grab takes it (the root
// window, as a peer capturing the screen sees it).
#pragma once

#include <QImage>
#include <QString>

namespace orvo::test {

class DesktopSession;

// One frame of `session`'s display grabbed by `ffmpeg -f x11grab` into
// `file` (PNG); null when ffmpeg failed, its output in `error`.
QImage grabScreenWithFfmpeg(const DesktopSession& session, const QString& file,
                            QString* error = nullptr);

}  // namespace orvo::test
