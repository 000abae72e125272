// The About window: the application's name, version and copyright line and
// a button that checks for updates, with the check's state under it (the
// button is disabled while a check runs; a user-initiated check that finds
// an update opens its release page). AboutCoordinator owns the model, the
// view controller and the window controller; its delegate hears of the
// close exactly once: didSelectCloseAbout for the Close button (the window
// itself is left to the delegate), didCloseAboutWindow for the close box,
// Escape or cancel(). GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <type_traits>

#include "App/Bridge/SoftwareUpdateController.h"
#include "App/Shell/ShellScreenCoordinator.h"
#include "App/Shell/ShellWindowHost.h"
#include "UIControls/ColoredView.h"

class QLabel;
class QPushButton;

namespace orvo {

class HVNFlatButton;

class AboutViewModelViewDelegate {
public:
    virtual ~AboutViewModelViewDelegate() = default;
    virtual void setAppName(const QString& name, const QString& version,
                            const QString& copyright) = 0;
    // The button enabled or not, and the line that tells the check's state.
    virtual void setCheckForUpdatesState(bool enabled, const QString& status) = 0;
};

class AboutViewModelCoordinatorDelegate {
public:
    virtual ~AboutViewModelCoordinatorDelegate() = default;
    virtual void didSelectCloseAbout() = 0;
    virtual void didCloseAboutWindow() = 0;
};
using AboutCoordinatorDelegate = AboutViewModelCoordinatorDelegate;

class AboutViewModelType {
public:
    virtual ~AboutViewModelType() = default;
    virtual void didLoadView() = 0;
    virtual void didPressCloseButton() = 0;
    virtual void didCloseWindow() = 0;
    virtual void didPressCheckForUpdatesButton() = 0;
    virtual AboutViewModelViewDelegate* viewDelegate() const = 0;
    virtual void setViewDelegate(AboutViewModelViewDelegate* delegate) = 0;
};

class AboutViewModel final : public QObject, public AboutViewModelType {
public:
    explicit AboutViewModel(QObject* parent = nullptr);

    void didLoadView() override;
    void didPressCloseButton() override;
    void didCloseWindow() override;
    void didPressCheckForUpdatesButton() override;
    AboutViewModelViewDelegate* viewDelegate() const override;
    // Held weakly: `delegate` must be a QObject.
    void setViewDelegate(AboutViewModelViewDelegate* delegate) override;

    template <class T>
    void setCoordinatorDelegate(T* delegate) {
        static_assert(std::is_base_of_v<QObject, T> &&
                      std::is_base_of_v<AboutViewModelCoordinatorDelegate, T>);
        m_coordinator.set(delegate);
    }
    SoftwareUpdateController* softwareUpdateController() const { return m_controller; }
    void setSoftwareUpdateController(SoftwareUpdateController* controller);

private:
    void showCheckState();

    WeakInterface<AboutViewModelViewDelegate> m_view;
    WeakInterface<AboutViewModelCoordinatorDelegate> m_coordinator;
    QPointer<SoftwareUpdateController> m_controller;
};

// Its root view is a ColoredView (white; rounded for modal presentation).
class AboutViewController final : public ColoredView, public AboutViewModelViewDelegate {
public:
    explicit AboutViewController(QWidget* parent = nullptr);

    AboutViewModelType* viewModel() const { return m_viewModel; }
    void setViewModel(AboutViewModelType* model) { m_viewModel = model; }
    // Styles the view and hands over to the model, once.
    void loadViewIfNeeded();
    // Rounded corners (radius 8), for showing inside another window.
    void prepareForModalPresentation();

    void setAppName(const QString& name, const QString& version, const QString& copyright) override;
    void setCheckForUpdatesState(bool enabled, const QString& status) override;

    QLabel* appNameLabel() const { return m_appName; }
    QLabel* appVersionLabel() const { return m_appVersion; }
    QLabel* copyrightLabel() const { return m_copyright; }
    QLabel* updateStatusLabel() const { return m_updateStatus; }
    HVNFlatButton* checkForUpdatesButton() const { return m_checkForUpdates; }
    QPushButton* closeButton() const { return m_close; }

private:
    void viewDidLoad();

    AboutViewModelType* m_viewModel = nullptr;
    bool m_loaded = false;
    QLabel* m_appName;
    QLabel* m_appVersion;
    QLabel* m_copyright;
    QLabel* m_updateStatus;
    HVNFlatButton* m_checkForUpdates;
    QPushButton* m_close;
};

// A window around a view controller; tells the model of a close by the user
// unless close events are disabled.
class AboutWindowController final : public ShellWindowHost {
public:
    // Takes the view controller into its window; the model stays the caller's.
    AboutWindowController(AboutViewController* view, AboutViewModelType* model, QObject* parent = nullptr);

    AboutViewController* aboutViewController() const { return m_view; }
    AboutViewModelType* viewModel() const { return m_model; }

private:
    void windowDidLoad();

    QPointer<AboutViewController> m_view;
    AboutViewModelType* m_model;
};

class AboutCoordinator final : public QObject, public AboutViewModelCoordinatorDelegate {
public:
    explicit AboutCoordinator(QObject* parent = nullptr);
    ~AboutCoordinator() override;

    template <class T>
    void setDelegate(T* delegate) {
        static_assert(std::is_base_of_v<QObject, T> &&
                      std::is_base_of_v<AboutCoordinatorDelegate, T>);
        m_screen.setDelegate(delegate);
    }
    SoftwareUpdateController* softwareUpdateController() const { return m_controller; }
    void setSoftwareUpdateController(SoftwareUpdateController* controller) {
        m_controller = controller;
    }

    // The view, prepared for presentation inside another window; kept.
    AboutViewController* createRootViewController();
    // A view controller with a fresh model (the caller owns the view; the
    // model lives with this coordinator).
    AboutViewController* createAboutViewController();
    // The About window; kept.
    AboutWindowController* createRootWindowController();
    AboutViewController* rootViewController() const { return m_screen.rootView(); }
    AboutWindowController* rootWindowController() const { return m_screen.rootWindow(); }

    void didSelectCloseAbout() override;
    void didCloseAboutWindow() override;

private:
    QPointer<SoftwareUpdateController> m_controller;
    ShellScreenCoordinator<AboutViewController, AboutWindowController, AboutCoordinatorDelegate>
        m_screen;
};

}  // namespace orvo
