/*
 * Builds the About window from a view, a view model, a window host and a coordinator that wires
 * them together. Button clicks go from the view to the model, which passes closes on to the
 * coordinator and update checks to the SoftwareUpdateController. Texts and the check's state
 * travel back from the model to the view through its delegate interface. The model must be wired
 * before the view loads, because loading is what makes the model fill in the texts.
 */
#include "App/Shell/AboutWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "App/Bridge/SharedTexts.h"
#include "App/Shell/ShellStyle.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

// The "//%" line is the source text lupdate takes for the id, so it has to stay directly above its
// qtTrId call; the same goes for the others below.
QString checkForUpdatesText() {
    //% "Check for Updates"
    return qtTrId("CheckForUpdateButton_Text");
}

// An empty result means there is nothing to tell, and the view then hides the status line. A found
// update with display version "2.1" fills %1, giving "Version 2.1 is available."; without an item
// the version is left blank.
QString statusText(SoftwareUpdateController::CheckState state,
                   const std::optional<AppcastItem>& found) {
    using State = SoftwareUpdateController::CheckState;
    switch (state) {
        case State::Idle:
            return {};
        case State::Checking:
            //% "Checking for updates…"
            return qtTrId("AboutDialog_Checking_Text");
        case State::UpdateFound:
            //% "Version %1 is available."
            return qtTrId("AboutDialog_UpdateAvailable_Text")
                .arg(found ? found->displayVersion : QString());
        case State::NoUpdate:
            //% "Orvo is up to date."
            return qtTrId("AboutDialog_UpToDate_Text");
        case State::Failed:
            //% "The update check did not succeed."
            return qtTrId("AboutDialog_CheckFailed_Text");
    }
    // Reached only for a value outside the enumerators. The switch has no default, so compilers
    // can warn when a new state isn't handled.
    return {};
}

}  // namespace

// --- AboutViewModel

AboutViewModel::AboutViewModel(QObject* parent) : QObject(parent) {}

void AboutViewModel::didLoadView() {
    ORVO_DCHECK_GUI_THREAD();
    if (AboutViewModelViewDelegate* view = viewDelegate()) {
        //% "© Zelvane. All rights reserved."
        view->setAppName(applicationTitleText(), bundleShortVersionString(),
                         qtTrId("CopyRight_Company_All_Rights_Reserved"));
    }
    // Shows the state as it is now, so a window opened while a check is running starts with the
    // button disabled.
    showCheckState();
}

// Only reports the press; nothing is closed here. didCloseWindow is the separate path for a window
// that has been closed.
void AboutViewModel::didPressCloseButton() {
    ORVO_DCHECK_GUI_THREAD();
    if (AboutViewModelCoordinatorDelegate* coordinator = m_coordinator.get()) {
        coordinator->didSelectCloseAbout();
    }
}

void AboutViewModel::didCloseWindow() {
    ORVO_DCHECK_GUI_THREAD();
    if (AboutViewModelCoordinatorDelegate* coordinator = m_coordinator.get()) {
        coordinator->didCloseAboutWindow();
    }
}

void AboutViewModel::didPressCheckForUpdatesButton() {
    ORVO_DCHECK_GUI_THREAD();
    // m_controller is a QPointer and turns null when the controller is destroyed; the press then
    // does nothing.
    if (m_controller) {
        m_controller->checkForUpdates(nullptr);
    }
}

AboutViewModelViewDelegate* AboutViewModel::viewDelegate() const {
    return m_view.get();
}

void AboutViewModel::setViewDelegate(AboutViewModelViewDelegate* delegate) {
    m_view.set(delegate);
}

void AboutViewModel::setSoftwareUpdateController(SoftwareUpdateController* controller) {
    m_controller = controller;
    if (controller) {
        // The callback carries no state: showCheckState reads it from the controller each time.
        controller->observeCheckState(this, [this] { showCheckState(); });
    }
}

// May run before a view is set or after it has gone, and then does nothing; didLoadView brings the
// view up to date later.
void AboutViewModel::showCheckState() {
    AboutViewModelViewDelegate* view = viewDelegate();
    if (!view) {
        return;
    }
    if (!m_controller) {
        // Without a controller there is nothing to check with, so the button is disabled and the
        // status line is hidden.
        view->setCheckForUpdatesState(false, {});
        return;
    }
    const SoftwareUpdateController::CheckState state = m_controller->checkState();
    // Only a running check disables the button. After Failed, NoUpdate or UpdateFound the user can
    // check again.
    view->setCheckForUpdatesState(state != SoftwareUpdateController::CheckState::Checking,
                                  statusText(state, m_controller->foundUpdate()));
}

// --- AboutViewController

AboutViewController::AboutViewController(QWidget* parent)
    : ColoredView(parent),
      m_appName(new QLabel(this)),
      m_appVersion(new QLabel(this)),
      m_copyright(new QLabel(this)),
      m_updateStatus(new QLabel(this)),
      m_checkForUpdates(new HVNFlatButton(this)),
      m_close(new QPushButton(this)) {
    setObjectName(QStringLiteral("AboutViewController"));
    QFont nameFont = m_appName->font();
    nameFont.setBold(true);
    // Relative to the default font: 10 points become 14.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.4);
    m_appName->setFont(nameFont);
    // Plain: the status names the version the update feed gives.
    for (QLabel* label : {m_appName, m_appVersion, m_copyright, m_updateStatus}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    m_close->setText(closeButtonText());
    auto* buttons = new QHBoxLayout;
    // This stretch and the one after the buttons share the spare width, which keeps the pair
    // centred.
    buttons->addStretch();
    buttons->addWidget(m_checkForUpdates);
    buttons->addWidget(m_close);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(m_appName);
    layout->addWidget(m_appVersion);
    layout->addWidget(m_copyright);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->addWidget(m_updateStatus);
    // m_viewModel is read at the click, not here, since setViewModel is called only after
    // construction. Until then a click does nothing.
    connect(m_checkForUpdates, &QPushButton::clicked, this, [this] {
        if (m_viewModel) {
            m_viewModel->didPressCheckForUpdatesButton();
        }
    });
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_viewModel) {
            m_viewModel->didPressCloseButton();
        }
    });
}

void AboutViewController::loadViewIfNeeded() {
    if (!m_loaded) {
        // Set before the call, so a nested call during loading can't run viewDidLoad twice.
        m_loaded = true;
        viewDidLoad();
    }
}

void AboutViewController::viewDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    setBackgroundColor(Qt::white);
    setTextColor(m_copyright, greyTextColor());
    m_checkForUpdates->setText(checkForUpdatesText());
    const QColor icon = colorWithHex(QStringLiteral("#1590D4"), 1);
    StyleUtils::setupBorderedStyleForFlatButton(*m_checkForUpdates, icon, icon);
    // Loading happens once, so a model set after this point wouldn't get didLoadView, and the
    // labels would stay empty.
    if (m_viewModel) {
        m_viewModel->didLoadView();
    }
}

void AboutViewController::prepareForModalPresentation() {
    setCornerRadius(8);
}

void AboutViewController::setAppName(const QString& name, const QString& version,
                                     const QString& copyright) {
    m_appName->setText(name);
    m_appVersion->setText(version);
    m_copyright->setText(copyright);
}

void AboutViewController::setCheckForUpdatesState(bool enabled, const QString& status) {
    m_checkForUpdates->setEnabled(enabled);
    m_updateStatus->setText(status);
    // A hidden label takes no room in the layout, so an idle window has no blank line under the
    // buttons.
    m_updateStatus->setVisible(!status.isEmpty());
}

// --- AboutWindowController

AboutWindowController::AboutWindowController(AboutViewController* view, AboutViewModelType* model,
                                             QObject* parent)
    : ShellWindowHost(
          view,
          [this] {
              if (m_model) {
                  m_model->didCloseWindow();
              }
          },
          parent),
      m_view(view),
      m_model(model) {
    windowDidLoad();
}

void AboutWindowController::windowDidLoad() {
    //% "About Orvo"
    window()->setWindowTitle(qtTrId("AboutDialog_Caption_Text"));
    // Loading must come before the size is fixed below, because the texts it sets decide the size
    // hint.
    if (m_view) {
        m_view->loadViewIfNeeded();
    }
    // Takes the larger of each dimension: a hint of 300 by 180 gives 360 by 180, while 420 by 180
    // stays as it is.
    window()->setFixedSize(window()->sizeHint().expandedTo(QSize(360, 0)));
}

// --- AboutCoordinator

AboutCoordinator::AboutCoordinator(QObject* parent) : QObject(parent) {}

AboutCoordinator::~AboutCoordinator() = default;

AboutViewController* AboutCoordinator::createAboutViewController() {
    ORVO_DCHECK_GUI_THREAD();
    auto* view = new AboutViewController;
    // The model is a child of the view and is deleted with it. The view itself has no parent, so
    // its owner decides how long both live.
    auto* model = new AboutViewModel(view);
    view->setViewModel(model);
    model->setViewDelegate(view);
    model->setCoordinatorDelegate(this);
    // Passes the controller held at this moment. Setting another on the coordinator later doesn't
    // reach models already created, so it should be set first.
    model->setSoftwareUpdateController(m_controller);
    return view;
}

AboutViewController* AboutCoordinator::createRootViewController() {
    return m_screen.keepRootView(createAboutViewController());
}

AboutWindowController* AboutCoordinator::createRootWindowController() {
    AboutViewController* view = createAboutViewController();
    // The window controller gets the same model the view uses, so button presses and window closes
    // reach one object.
    return m_screen.replaceRootWindow(view, view->viewModel(), this);
}

void AboutCoordinator::didSelectCloseAbout() {
    ORVO_DCHECK_GUI_THREAD();
    // The coordinator keeps no delegate of its own: m_screen holds it and is given the call to
    // make on it. didCloseAboutWindow works the same way.
    m_screen.didSelectClose([](auto& d) { d.didSelectCloseAbout(); });
}

void AboutCoordinator::didCloseAboutWindow() {
    ORVO_DCHECK_GUI_THREAD();
    m_screen.didClose([](auto& d) { d.didCloseAboutWindow(); });
}

}  // namespace orvo
