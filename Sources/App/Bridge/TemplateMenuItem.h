// A menu item whose title, as an interface file gives it, has the first
// "{PRODUCT_NAME}" replaced by the bundle's name; titles set later are
// taken as they are.
#pragma once

#include <QAction>
#include <QString>

namespace orvo {

class TemplateMenuItem : public QAction {
    Q_OBJECT

public:
    TemplateMenuItem(const QString& interfaceTitle, QObject* parent = nullptr);

    // The title with its first "{PRODUCT_NAME}" replaced.
    static QString titleFromTemplate(const QString& interfaceTitle);
};

}  // namespace orvo
