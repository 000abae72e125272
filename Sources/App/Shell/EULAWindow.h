// The licence agreement window: the agreement shipped with the application
// (eula.rtf, made HTML at build time) read-only, its links blue, underlined
// and handed to the desktop (https and mailto only; the view never leaves
// the agreement), and a Close button; nothing is accepted or stored. Every
// text run without a link shows in #2D2D2D with no font or paragraph
// attributes of its own. Same coordinator pattern and close rules as the
// About window. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <type_traits>

#include "App/Shell/ShellScreenCoordinator.h"
#include "App/Shell/ShellWindowHost.h"
#include "UIControls/ColoredView.h"

class QLabel;
class QPushButton;
class QTextBrowser;

namespace orvo {

// The agreement in the application's resources.
inline constexpr const char* kEULAResourcePath = ":/eula/eula.html";

class EULAViewModelViewDelegate {
public:
    virtual ~EULAViewModelViewDelegate() = default;
};

class EULAViewModelCoordinatorDelegate {
public:
    virtual ~EULAViewModelCoordinatorDelegate() = default;
    virtual void didSelectCloseEULA() = 0;
    virtual void didCloseEULAWindow() = 0;
};
using EULACoordinatorDelegate = EULAViewModelCoordinatorDelegate;

class EULAViewModelType {
public:
    virtual ~EULAViewModelType() = default;
    virtual void didLoadView() = 0;
    virtual void didPressCloseButton() = 0;
    virtual void didCloseWindow() = 0;
    virtual EULAViewModelViewDelegate* viewDelegate() const = 0;
    virtual void setViewDelegate(EULAViewModelViewDelegate* delegate) = 0;
};

class EULAViewModel final : public QObject, public EULAViewModelType {
public:
    explicit EULAViewModel(QObject* parent = nullptr);

    void didLoadView() override {}
    void didPressCloseButton() override;
    void didCloseWindow() override;
    EULAViewModelViewDelegate* viewDelegate() const override;
    // Held weakly: `delegate` must be a QObject.
    void setViewDelegate(EULAViewModelViewDelegate* delegate) override;

    template <class T>
    void setCoordinatorDelegate(T* delegate) {
        static_assert(std::is_base_of_v<QObject, T> &&
                      std::is_base_of_v<EULAViewModelCoordinatorDelegate, T>);
        m_coordinator.set(delegate);
    }

private:
    WeakInterface<EULAViewModelViewDelegate> m_view;
    WeakInterface<EULAViewModelCoordinatorDelegate> m_coordinator;
};

// Its root view is a ColoredView (white; rounded for modal presentation).
class EULAViewController final : public ColoredView, public EULAViewModelViewDelegate {
public:
    // `path`: the agreement's HTML (the resource unless a test gives another).
    explicit EULAViewController(const QString& path = QString::fromLatin1(kEULAResourcePath),
                                QWidget* parent = nullptr);

    EULAViewModelType* viewModel() const { return m_viewModel; }
    void setViewModel(EULAViewModelType* model) { m_viewModel = model; }
    // Reads the agreement and hands over to the model, once.
    void loadViewIfNeeded();
    void prepareForModalPresentation();
    // Shows the agreement at `path`; a missing or unreadable file leaves the
    // text empty.
    void loadEULAFromPath(const QString& path);

    QTextBrowser* eulaTextView() const { return m_text; }
    QLabel* titleLabel() const { return m_title; }
    QPushButton* closeButton() const { return m_close; }

private:
    void viewDidLoad();

    QString m_path;
    EULAViewModelType* m_viewModel = nullptr;
    bool m_loaded = false;
    QLabel* m_title;
    QTextBrowser* m_text;
    QPushButton* m_close;
};

class EULAWindowController final : public ShellWindowHost {
public:
    // Takes the view controller into its window; the model stays the caller's.
    EULAWindowController(EULAViewController* view, EULAViewModelType* model, QObject* parent = nullptr);

    EULAViewController* eulaViewController() const { return m_view; }
    EULAViewModelType* viewModel() const { return m_model; }

private:

    QPointer<EULAViewController> m_view;
    EULAViewModelType* m_model;
};

class EULACoordinator final : public QObject, public EULAViewModelCoordinatorDelegate {
public:
    explicit EULACoordinator(QObject* parent = nullptr);
    ~EULACoordinator() override;

    template <class T>
    void setDelegate(T* delegate) {
        static_assert(std::is_base_of_v<QObject, T> &&
                      std::is_base_of_v<EULACoordinatorDelegate, T>);
        m_screen.setDelegate(delegate);
    }
    // Where the views read the agreement (the resource by default).
    void setEULAPath(const QString& path) { m_path = path; }

    EULAViewController* createRootViewController();
    EULAViewController* createEULAViewController();
    EULAWindowController* createRootWindowController();
    EULAViewController* rootViewController() const { return m_screen.rootView(); }
    EULAWindowController* rootWindowController() const { return m_screen.rootWindow(); }

    void didSelectCloseEULA() override;
    void didCloseEULAWindow() override;

private:
    QString m_path = QString::fromLatin1(kEULAResourcePath);
    ShellScreenCoordinator<EULAViewController, EULAWindowController, EULACoordinatorDelegate>
        m_screen;
};

}  // namespace orvo
