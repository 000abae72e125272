/*
 * Builds a menu action whose title is filled in once, before QAction receives it.
 */
#include "App/Bridge/TemplateMenuItem.h"

#include "UIControls/Utilities.h"

namespace orvo {

TemplateMenuItem::TemplateMenuItem(const QString& interfaceTitle, QObject* parent)
    : QAction(titleFromTemplate(interfaceTitle), parent) {}

QString TemplateMenuItem::titleFromTemplate(const QString& interfaceTitle) {
    static const QString placeholder = QStringLiteral("{PRODUCT_NAME}");
    QString title = interfaceTitle;
    const qsizetype at = title.indexOf(placeholder);
    // Only the first placeholder is replaced; a title without one comes back unchanged.
    if (at >= 0) {
        title.replace(at, placeholder.size(), bundleName());
    }
    return title;
}

}  // namespace orvo
