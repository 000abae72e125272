// The gallery through the accessibility bus: the reader's specs for a
// table of controls, and what the reader prints for them as one text.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include "DesktopSession.h"

namespace orvo::test {

// "NAME:ROLE:ACTION" of each row (its control, role and action).
template <typename Rows>
QStringList readerSpecs(const Rows& rows) {
    QStringList specs;
    for (const auto& row : rows) {
        specs << QStringLiteral("%1:%2:%3").arg(row.control, row.role, row.action);
    }
    return specs;
}

// The same of the rows of `window` alone.
template <typename Rows>
QStringList readerSpecs(const Rows& rows, const char* window) {
    QStringList specs;
    for (const auto& row : rows) {
        if (QLatin1String(row.window) == QLatin1String(window)) {
            specs << QStringLiteral("%1:%2:%3").arg(row.control, row.role, row.action);
        }
    }
    return specs;
}

struct GalleryReading {
    bool ok = false;  // the reader ran to its end
    QString text;     // its lines
};

inline GalleryReading readGallery(const DesktopSession& session, const QStringList& specs) {
    const DesktopSession::Reading reading =
        session.readAccessible(QStringLiteral("OrvoTestGallery"), specs);
    return {reading.ok, reading.lines.join(QLatin1Char('\n'))};
}

}  // namespace orvo::test
