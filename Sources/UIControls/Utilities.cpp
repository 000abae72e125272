#include "UIControls/Utilities.h"

namespace orvo {

QString bundleName() {
    return QStringLiteral(ORVO_BUNDLE_NAME);
}

QString bundleShortVersionString() {
    return QStringLiteral(ORVO_BUNDLE_SHORT_VERSION);
}

QString bundleVersion() {
    return QStringLiteral(ORVO_BUNDLE_VERSION);
}

}  // namespace orvo
