// The URLs QDesktopServices::openUrl is given for a scheme while this lives
// (none reaches a browser).
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <vector>

namespace orvo::test {

class OpenedUrls final : public QObject {
    Q_OBJECT

public:
    explicit OpenedUrls(const QString& scheme = QStringLiteral("https"));
    ~OpenedUrls() override;

    const std::vector<QUrl>& urls() const { return m_urls; }
    void clear() { m_urls.clear(); }

    Q_INVOKABLE void openUrl(const QUrl& url);

private:
    QString m_scheme;
    std::vector<QUrl> m_urls;
};

}  // namespace orvo::test
