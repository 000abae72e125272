// Keeps the display awake through org.freedesktop.ScreenSaver: at most one
// Inhibit is held; releasing before its reply came releases it on arrival.
// GUI thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace orvo {

class DisplaySleepInhibitor final : public QObject {
public:
    explicit DisplaySleepInhibitor(QDBusConnection connection = QDBusConnection::sessionBus(),
                                   QObject* parent = nullptr);
    ~DisplaySleepInhibitor() override;

    void setInhibited(bool inhibited);
    bool isInhibited() const { return wanted_; }

private:
    void onInhibitReply(std::optional<quint32> cookie);
    void release(quint32 cookie);

    QDBusConnection connection_;
    bool wanted_ = false;
    bool pending_ = false;
    std::optional<quint32> cookie_;
};

}  // namespace orvo
