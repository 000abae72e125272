// The window of a shell screen around its view: shown centred and in front,
// closed by Escape, and telling of a close by the user once, unless close
// events are disabled.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace orvo {

class ShellWindowHost : public QObject {
public:
    // Takes `view` into a new window; `didClose` runs at the user's close.
    ShellWindowHost(QWidget* view, std::function<void()> didClose, QObject* parent);
    ~ShellWindowHost() override;

    QWidget* window() const { return m_window; }
    bool isNotifyCloseEventsDisabled() const { return m_closeEventsDisabled; }
    void setNotifyCloseEventsDisabled(bool disabled) { m_closeEventsDisabled = disabled; }

    // Centred, in front and active.
    void showWindow();
    void close();
    void cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowWillClose();

    QPointer<QWidget> m_window;
    std::function<void()> m_didClose;
    bool m_closeEventsDisabled = false;
};

}  // namespace orvo
