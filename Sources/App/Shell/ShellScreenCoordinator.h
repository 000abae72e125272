// The shared body of a shell screen's coordinator (About, licence): a weakly
// held delegate, the kept root view (prepared for presentation inside
// another window) and the kept window, and the close steps. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <type_traits>
#include <utility>

#include "App/Shell/ShellWindowHost.h"
#include "Core/Base/WeakInterface.h"

namespace orvo {

template <class View, class Window, class Delegate>
class ShellScreenCoordinator {
    static_assert(std::is_base_of_v<ShellWindowHost, Window>);

public:
    ShellScreenCoordinator() = default;
    ShellScreenCoordinator(const ShellScreenCoordinator&) = delete;
    ShellScreenCoordinator& operator=(const ShellScreenCoordinator&) = delete;
    ~ShellScreenCoordinator() {
        // Dropped from inside the views' own events: they go later.
        delete m_window.data();
        if (m_view) {
            m_view->deleteLater();
        }
    }

    Delegate* delegate() const { return m_delegate.get(); }
    void setDelegate(Delegate* delegate) { m_delegate.set(delegate); }

    View* rootView() const { return m_view; }
    Window* rootWindow() const { return m_window; }

    // Prepares `view` for presentation inside another window, loads it and
    // keeps it in place of the one before.
    View* keepRootView(View* view) {
        view->prepareForModalPresentation();
        view->loadViewIfNeeded();
        if (m_view) {
            m_view->deleteLater();
        }
        m_view = view;
        return view;
    }
    // A new window in place of the one before (which goes first).
    template <class... Args>
    Window* replaceRootWindow(Args&&... args) {
        delete m_window.data();
        m_window = new Window(std::forward<Args>(args)...);
        return m_window;
    }

    // The Close button: the window no longer tells of its close (the
    // delegate closes it), then the delegate hears.
    template <class Tell>
    void didSelectClose(Tell tell) {
        if (m_window) {
            m_window->setNotifyCloseEventsDisabled(true);
        }
        didClose(std::move(tell));
    }
    template <class Tell>
    void didClose(Tell tell) {
        if (Delegate* d = delegate()) {
            tell(*d);
        }
    }

private:
    WeakInterface<Delegate> m_delegate;
    QPointer<View> m_view;
    QPointer<Window> m_window;
};

}  // namespace orvo
