// Text from outside (a peer, a file, a launch URL) in widgets that would
// take it as rich text.
#pragma once

#include <QString>

namespace orvo {

// A tooltip that shows `text` as it is: text Qt would take as rich comes
// escaped inside a paragraph, any other text unchanged.
QString plainToolTip(const QString& text);

}  // namespace orvo
