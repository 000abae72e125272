/*
 * Builds the picker's titles from names and translated texts, and sorts them without regard to
 * locale.
 */
#include "ScreenSharing/ShareItemTitles.h"

#include <algorithm>

namespace orvo {

namespace {

QString restrictedText() {
    //% "no access"
    return qtTrId("Share_Screen_Window_Restricted_Title");
}

}  // namespace

QString appTitleWithAppName(const QString& appName, const QString& windowTitle) {
    if (appName.isEmpty()) {
        return {};
    }
    if (!windowTitle.isEmpty()) {
        // Both values go in at once, so a "%2" inside the application's name stays as it is.
        return QStringLiteral("%1 - %2").arg(appName, windowTitle);
    }
    return QStringLiteral("%1 (%2)").arg(appName, restrictedText());
}

// displayNumber counts from 0: 1 with restricted set gives "Screen 2 (no access)" in the source
// texts.
QString displayItemTitle(int displayNumber, bool restricted) {
    //% "Screen %1"
    QString title = qtTrId("MacOS_ShareMonitor_MaskFormat").arg(displayNumber + 1);
    if (restricted) {
        title += QStringLiteral(" (%1)").arg(restrictedText());
    }
    return title;
}

void sortByTitle(std::vector<QString>& titles) {
    // Stable, so equal titles keep their order.
    std::stable_sort(titles.begin(), titles.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
}

}  // namespace orvo
