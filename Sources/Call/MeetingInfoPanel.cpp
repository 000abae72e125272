/*
 * Runs the meeting panel through a view model, a widget and a coordinator that makes them and both
 * tab views. A click on the strip goes from the widget to the view model, which turns the index
 * into a tab type, then to the coordinator, which has the widget swap the shown view. Session news
 * comes in through two observers: the view model refreshes the title and the strip, the follower
 * passes the chat its text manager. The caller owns the widget while the coordinator owns the tab
 * objects it points to, so most links between them are weak or cleared on destruction.
 */
#include "Call/MeetingInfoPanel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <functional>

#include "App/Bridge/ZVTextManager.h"
#include "Call/ChatPanel.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/TabControlView.h"

namespace orvo {

// ---- view model

MeetingInfoViewModel::MeetingInfoViewModel(std::shared_ptr<MeetingInfoSession> session, int tabType)
    : session_(std::move(session)), tabType_(tabType) {
    // A null session is accepted: nothing is observed, the title counts 0 participants and the
    // strip's visibility is left as it is.
    if (session_) {
        session_->addObserver(this);
    }
}

MeetingInfoViewModel::~MeetingInfoViewModel() {
    // The session is shared and may outlive this object, and it was given a bare pointer, so the
    // observer has to be taken out here.
    if (session_) {
        session_->removeObserver(this);
    }
}

// The availability check comes last because it may overrule the tab asked for. With tabType 2 and
// chat disabled, the strip first gets index 1, then index 0, and is hidden.
void MeetingInfoViewModel::viewDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    updateParticipantsTitle();
    if (view_) {
        // Tab types start at 1 and strip indexes at 0: chat (2) becomes index 1, while
        // participants (1) and any other value become index 0.
        view_->setSetCurrentTabIndex(tabType_ == static_cast<int>(MeetingInfoTabType::chat) ? 1
                                                                                            : 0);
    }
    updateChatAvailability();
}

void MeetingInfoViewModel::didPressCloseButton() {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto coordinator = coordinator_.lock()) {
        coordinator->didSelectClose();
    }
}

// The reverse mapping of viewDidLoad(): index 0 gives type 1, index 1 gives type 2. Anything else,
// such as -1, is dropped, as is a click after the coordinator has gone.
void MeetingInfoViewModel::didSelectTabAtIndex(qint64 index) {
    ORVO_DCHECK_GUI_THREAD();
    const auto coordinator = coordinator_.lock();
    if (!coordinator || index < 0 || index > 1) {
        return;
    }
    coordinator->didSelectControllerWithType(
        static_cast<int>(index == 0 ? MeetingInfoTabType::participants : MeetingInfoTabType::chat));
}

void MeetingInfoViewModel::callSessionControllerDidChangeParticipantState() {
    updateParticipantsTitle();
}

// Whether there is chat is read at load and again here; participant changes refresh only the
// title.
void MeetingInfoViewModel::callSessionControllerConferenceDidBecomeActive() {
    updateChatAvailability();
}

void MeetingInfoViewModel::updateParticipantsTitle() {
    if (!view_) {
        return;
    }
    const qint64 count =
        session_ ? static_cast<qint64>(session_->participants().size()) : qint64{0};
    view_->setParticipantsTitle(ParticipantsViewModel::participantsTitle(count));
}

// Without a call there is no answer yet, so strip and tab stay untouched until the conference
// becomes active. When chat is available only the strip comes back; the shown tab is not changed.
void MeetingInfoViewModel::updateChatAvailability() {
    if (!session_ || !session_->hasCall()) {
        return;
    }
    if (!session_->isChatEnabled() || session_->isPresentationOnly()) {
        if (const auto coordinator = coordinator_.lock()) {
            // Goes through the coordinator, since only it knows the tab objects. If the
            // participants are already shown, the widget ignores the request.
            coordinator->didSelectControllerWithType(
                static_cast<int>(MeetingInfoTabType::participants));
        }
        if (view_) {
            // The strip shows the tab shown once the chat comes.
            view_->setSetCurrentTabIndex(0);
            view_->setTabviewHidden(true);
        }
    } else if (view_) {
        view_->setTabviewHidden(false);
    }
}

// ---- view controller

MeetingInfoViewController::MeetingInfoViewController(
    std::unique_ptr<MeetingInfoViewModelType> viewModel, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      titleLabel_(new QLabel(this)),
      spareTitle_(new QLabel(this)),
      tabs_(new TabControlView(this)),
      close_(new HVNFlatButton(this)),
      content_(new QWidget(this)) {
    QPalette look = palette();
    look.setColor(QPalette::Window, Qt::white);
    setPalette(look);
    // Has Qt fill the widget with the white Window colour set above.
    setAutoFillBackground(true);
    QFont bold = titleLabel_->font();
    bold.setBold(true);
    titleLabel_->setFont(bold);
    //% "Close"
    close_->setText(qtTrId("MeetingInfoPanel_Close_Button_Title"));
    //% "Close meeting information"
    close_->setAccessibleName(qtTrId("MeetingInfoPanel_Close_AccessibleName"));
    connect(close_, &QPushButton::clicked, this, [this] { onCloseButton(); });
    auto* header = new QHBoxLayout;
    header->addWidget(titleLabel_, 1);
    header->addWidget(close_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);
    column->addLayout(header);
    column->addWidget(tabs_);
    // Sits directly under the strip in the column; since setTabviewHidden() shows one and hides
    // the other, the label takes the strip's place.
    column->addWidget(spareTitle_);
    column->addWidget(content_, 1);
    // showTabViewController() adds and removes views through content_->layout(), so this layout
    // must exist before the first tab is shown.
    auto* pane = new QVBoxLayout(content_);
    pane->setContentsMargins(0, 0, 0, 0);
}

MeetingInfoViewController::~MeetingInfoViewController() {
    // The view model holds this widget as a bare pointer. Clearing it first keeps session news
    // that arrives during teardown from reaching a half-destroyed view.
    if (viewModel_) {
        viewModel_->setViewDelegate(nullptr);
    }
}

void MeetingInfoViewController::viewDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    //% "Meeting Information"
    titleLabel_->setText(qtTrId("MeetingInfoPanel_Title"));
    //% "Meeting information"
    setAccessibleName(qtTrId("MeetingInfoPanel_AccessibleName"));
    //% "Participants"
    const QString participants = qtTrId("MeetingInfoPanel_Participants_Tab_Title");
    //% "Chat"
    const QString chat = qtTrId("MeetingInfoPanel_Chat_Tab_Title");
    // The order is fixed: didSelectTabAtIndex() and setParticipantsTitle() both take item 0 for
    // the participants.
    tabs_->setupWithItems({participants, chat});
    QPointer<MeetingInfoViewController> self(this);
    tabs_->setActionBlock([self](TabControlView* strip) {
        if (self) {
            self->tabIndexDidChange(strip->selectedItemIndex());
        }
    });
    tabs_->setSelectedItemIndex(0);
    spareTitle_->setHidden(true);
    // Must follow setupWithItems(), because the view model at once sets the title of item 0 and
    // selects an item.
    viewModel_->viewDidLoad();
}

// Both places get the text, so the right count is there whichever of them setTabviewHidden() makes
// visible.
void MeetingInfoViewController::setParticipantsTitle(const QString& title) {
    tabs_->setTitle(title, 0);
    spareTitle_->setText(title);
}

void MeetingInfoViewController::setSetCurrentTabIndex(quint64 index) {
    tabs_->setSelectedItemIndex(static_cast<qsizetype>(index));
}

void MeetingInfoViewController::setTabviewHidden(bool hidden) {
    tabs_->setHidden(hidden);
    spareTitle_->setHidden(!hidden);
}

// Ignores a null tab, the current tab and a tab whose widget is already destroyed, so callers need
// not check. The old tab is fully put away before the new one is added.
void MeetingInfoViewController::showTabViewController(MeetingInfoTabViewController* tab) {
    ORVO_DCHECK_GUI_THREAD();
    if (tab == current_ || tab == nullptr || tab->tabView() == nullptr) {
        return;
    }
    if (current_ != nullptr) {
        if (QWidget* view = current_->tabView()) {
            // Taking a widget out of a layout neither hides it nor changes its parent, hence the
            // separate hide(). The view stays a child of content_ and so keeps its state.
            content_->layout()->removeWidget(view);
            view->hide();
        }
        current_->didHideTab();
    }
    QWidget* view = tab->tabView();
    view->setParent(content_);
    content_->layout()->addWidget(view);
    // Needed each time: the view was hidden when made or when last swapped out, and setParent() to
    // a new parent hides a widget too.
    view->show();
    // Set before didShowTab(), so code run from that call already sees the new tab as current.
    current_ = tab;
    tab->didShowTab();
}

void MeetingInfoViewController::tabIndexDidChange(qint64 index) {
    viewModel_->didSelectTabAtIndex(index);
}

void MeetingInfoViewController::onCloseButton() {
    viewModel_->didPressCloseButton();
}

// ---- coordinator

// One tab's view, held weakly (the panel owns it), and its show/hide calls.
class MeetingInfoCoordintor::Tab final : public MeetingInfoTabViewController {
public:
    // Both functions are called without a check, so neither may be empty.
    Tab(QWidget* view, std::function<void()> shown, std::function<void()> hidden)
        : view_(view), shown_(std::move(shown)), hidden_(std::move(hidden)) {}
    // Null once the widget is destroyed, which makes showTabViewController() skip this tab.
    QWidget* tabView() override { return view_.data(); }
    void didShowTab() override { shown_(); }
    void didHideTab() override { hidden_(); }

private:
    QPointer<QWidget> view_;
    std::function<void()> shown_, hidden_;
};

// Hands the chat the session's chat model whenever the session changes, so
// a chat that starts with the conference reaches the open panel.
class MeetingInfoCoordintor::ChatFollower final : public QObject,
                                                  public MeetingInfoSessionObserver {
public:
    // The chat model is held weakly, so following the session doesn't keep it alive; after it
    // goes, follow() does nothing.
    ChatFollower(std::shared_ptr<MeetingInfoSession> session, std::weak_ptr<ChatViewModel> chat)
        : session_(std::move(session)), chat_(std::move(chat)) {
        if (session_) {
            session_->addObserver(this);
        }
    }
    ~ChatFollower() override {
        if (session_) {
            session_->removeObserver(this);
        }
    }
    void callSessionControllerDidChangeParticipantState() override { follow(); }
    void callSessionControllerConferenceDidBecomeActive() override { follow(); }

private:
    // session_ needs no null check: this runs only from the observer calls, and the observer is
    // added only when there is a session. A null chat interface is passed on as it is.
    void follow() {
        if (const auto chat = chat_.lock()) {
            chat->setTextManager(session_->chatInterface());
        }
    }

    std::shared_ptr<MeetingInfoSession> session_;
    std::weak_ptr<ChatViewModel> chat_;
};

MeetingInfoCoordintor::MeetingInfoCoordintor(std::shared_ptr<MeetingInfoSession> session,
                                             AppClock& clock)
    : session_(std::move(session)), clock_(clock) {}

MeetingInfoCoordintor::~MeetingInfoCoordintor() = default;

MeetingInfoViewController* MeetingInfoCoordintor::createRootViewControllerWithTabType(int tabType) {
    ORVO_DCHECK_GUI_THREAD();
    auto model = std::make_unique<MeetingInfoViewModel>(session_, tabType);
    // Kept because the model moves into the controller, yet its delegates can be set only once the
    // controller exists.
    MeetingInfoViewModel* viewModel = model.get();
    auto* controller = new MeetingInfoViewController(std::move(model));
    viewModel->setViewDelegate(controller);
    // weak_from_this() gives an empty pointer unless a shared_ptr owns the coordinator; close and
    // tab clicks would then go nowhere.
    viewModel->setCoordinatorDelegate(weak_from_this());
    // Set before the tabs are made: they take root_ as their parent, and
    // didSelectControllerWithType() returns early while it is null.
    root_ = controller;
    createChatViewController();
    createParticipantsViewController();
    didSelectControllerWithType(tabType);
    // After the asked tab: a call without chat then turns to the participants.
    controller->viewDidLoad();
    return controller;
}

ChatViewController* MeetingInfoCoordintor::createChatViewController() {
    auto model = ChatViewModel::create(session_ ? session_->chatInterface() : nullptr);
    chatFollower_ = std::make_unique<ChatFollower>(session_, model);
    auto* chat = new ChatViewController(model, clock_, root_);
    // An explicitly hidden child stays hidden when the panel is shown, so only the tab selected
    // later appears.
    chat->hide();
    // The Tab belongs to the coordinator and may outlive this widget, which goes with the panel,
    // so its callbacks check a guarded pointer.
    QPointer<ChatViewController> view(chat);
    chat_ = std::make_unique<Tab>(
        chat, [view] { view ? view->didShowTab() : void(); },
        [view] { view ? view->didHideTab() : void(); });
    return chat;
}

ParticipantsViewController* MeetingInfoCoordintor::createParticipantsViewController() {
    auto model = std::make_unique<ParticipantsViewModel>(session_);
    // The same coordinator serves as this model's delegate too, which is how didCopyLink() gets
    // here.
    model->setCoordinatorDelegate(weak_from_this());
    auto* participants = new ParticipantsViewController(std::move(model), root_);
    participants->hide();
    QPointer<ParticipantsViewController> view(participants);
    participants_ = std::make_unique<Tab>(
        participants, [view] { view ? view->didShowTab() : void(); },
        [view] { view ? view->didHideTab() : void(); });
    return participants;
}

// Null before the tab is made and again after the panel, which owns the view, has been destroyed.
ChatViewController* MeetingInfoCoordintor::chatViewController() const {
    return chat_ ? dynamic_cast<ChatViewController*>(chat_->tabView()) : nullptr;
}

ParticipantsViewController* MeetingInfoCoordintor::participantsViewController() const {
    return participants_ ? qobject_cast<ParticipantsViewController*>(participants_->tabView())
                         : nullptr;
}

void MeetingInfoCoordintor::didSelectClose() {
    if (const auto delegate = delegate_.lock()) {
        delegate->didSelectCloseMeetingInfo();
    }
}

// Called for the first tab, for clicks and when chat is unavailable. It does nothing once the
// panel is gone or for a type other than 1 and 2.
void MeetingInfoCoordintor::didSelectControllerWithType(int type) {
    if (!root_) {
        return;
    }
    if (type == static_cast<int>(MeetingInfoTabType::chat)) {
        root_->showTabViewController(chat_.get());
    } else if (type == static_cast<int>(MeetingInfoTabType::participants)) {
        root_->showTabViewController(participants_.get());
    }
}

void MeetingInfoCoordintor::didCopyLink() {
    if (const auto delegate = delegate_.lock()) {
        delegate->didSelectInviteLink();
    }
}

}  // namespace orvo
