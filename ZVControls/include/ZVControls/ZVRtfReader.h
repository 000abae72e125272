// A reader of RTF into a QTextDocument: groups, control words, \uN with its
// fallback skipped, \'hh (Windows-1252), the font and colour tables, bold,
// italic, underline and size, and HYPERLINK fields as anchors. Embedded
// objects, pictures, ignorable destinations and every other field
// instruction are skipped. Input over 16 MiB or nested deeper than 100
// groups is refused.
#pragma once

#include <QByteArray>
#include <QString>

#include "ZVControls/ZVControlsExport.h"

class QTextDocument;

namespace zvcontrols {

inline constexpr qsizetype kRtfMaxSize = 16 * 1024 * 1024;
inline constexpr int kRtfMaxDepth = 100;

// Replaces the document's content; on failure the document is untouched.
ZVCONTROLS_EXPORT bool readRtf(const QByteArray& data, QTextDocument& document);
// A file, or an RTFD folder's "TXT.rtf".
ZVCONTROLS_EXPORT bool readRtfFile(const QString& path, QTextDocument& document);

}  // namespace zvcontrols
