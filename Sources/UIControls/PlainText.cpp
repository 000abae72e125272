#include "UIControls/PlainText.h"

#include <QTextDocument>

namespace orvo {

QString plainToolTip(const QString& text) {
    // A tooltip is rich text whenever Qt::mightBeRichText says so; any other
    // text shows literally, entities and all.
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace orvo
