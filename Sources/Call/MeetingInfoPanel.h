// The meeting's side panel: a title, a tab strip and below it either the
// participants list or the chat. A meeting without chat, or a
// presentation-only call, shows the participants under a plain title. The
// hidden tab keeps its state. GUI thread only.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

#include "Call/ParticipantsViewController.h"

namespace orvo {

class AppClock;
class ChatViewController;
class HVNFlatButton;
class TabControlView;
class ZVTextManagerInterface;

enum class MeetingInfoTabType : int { participants = 1, chat = 2 };

// The session's changes the panel follows beyond the participants'.
class MeetingInfoSessionObserver : public ParticipantsSessionObserver {
public:
    virtual void callSessionControllerConferenceDidBecomeActive() {}
};

// What the panel reads beyond the participants list. Observers added through
// ParticipantsSession::addObserver that are MeetingInfoSessionObservers are
// told the conference's activation too.
class MeetingInfoSession : public ParticipantsSession {
public:
    virtual bool hasCall() const = 0;
    // The call's answer; false without a call.
    virtual bool isChatEnabled() const = 0;
    virtual bool isPresentationOnly() const = 0;
    // The call's chat model; null while it has none.
    virtual std::shared_ptr<ZVTextManagerInterface> chatInterface() const = 0;
};

class MeetingInfoViewModelViewDelegate {
public:
    virtual ~MeetingInfoViewModelViewDelegate() = default;
    virtual void setParticipantsTitle(const QString& title) = 0;
    virtual void setSetCurrentTabIndex(quint64 index) = 0;
    virtual void setTabviewHidden(bool hidden) = 0;
};

class MeetingInfoViewModelCoordinatorDelegate {
public:
    virtual ~MeetingInfoViewModelCoordinatorDelegate() = default;
    virtual void didSelectClose() = 0;
    virtual void didSelectControllerWithType(int type) = 0;
};

class MeetingInfoViewModelType {
public:
    virtual ~MeetingInfoViewModelType() = default;
    virtual void viewDidLoad() = 0;
    virtual void didPressCloseButton() = 0;
    virtual void didSelectTabAtIndex(qint64 index) = 0;
    virtual MeetingInfoViewModelViewDelegate* viewDelegate() const = 0;
    virtual void setViewDelegate(MeetingInfoViewModelViewDelegate* delegate) = 0;
    virtual MeetingInfoViewModelCoordinatorDelegate* coordinatorDelegate() const = 0;
    virtual void setCoordinatorDelegate(
        std::weak_ptr<MeetingInfoViewModelCoordinatorDelegate> delegate) = 0;
};

class MeetingInfoViewModel final : public QObject,
                                   public MeetingInfoViewModelType,
                                   public MeetingInfoSessionObserver {
    Q_OBJECT

public:
    // Observes the session while it lives.
    MeetingInfoViewModel(std::shared_ptr<MeetingInfoSession> session, int tabType);
    ~MeetingInfoViewModel() override;

    int tabType() const { return tabType_; }
    const std::shared_ptr<MeetingInfoSession>& callSessionController() const { return session_; }

    void viewDidLoad() override;
    void didPressCloseButton() override;
    void didSelectTabAtIndex(qint64 index) override;
    MeetingInfoViewModelViewDelegate* viewDelegate() const override { return view_; }
    void setViewDelegate(MeetingInfoViewModelViewDelegate* delegate) override { view_ = delegate; }
    MeetingInfoViewModelCoordinatorDelegate* coordinatorDelegate() const override {
        return coordinator_.lock().get();
    }
    void setCoordinatorDelegate(
        std::weak_ptr<MeetingInfoViewModelCoordinatorDelegate> delegate) override {
        coordinator_ = std::move(delegate);
    }

    void callSessionControllerDidChangeParticipantState() override;
    void callSessionControllerConferenceDidBecomeActive() override;

private:
    void updateParticipantsTitle();
    void updateChatAvailability();

    std::shared_ptr<MeetingInfoSession> session_;
    int tabType_;
    MeetingInfoViewModelViewDelegate* view_ = nullptr;
    std::weak_ptr<MeetingInfoViewModelCoordinatorDelegate> coordinator_;
};

// The tab views hosted by the panel (the participants and chat views).
class MeetingInfoTabViewController {
public:
    virtual ~MeetingInfoTabViewController() = default;
    virtual QWidget* tabView() = 0;
    virtual void didShowTab() = 0;
    virtual void didHideTab() = 0;
};

class MeetingInfoViewController final : public QWidget, public MeetingInfoViewModelViewDelegate {
    Q_OBJECT

public:
    explicit MeetingInfoViewController(std::unique_ptr<MeetingInfoViewModelType> viewModel,
                                       QWidget* parent = nullptr);
    ~MeetingInfoViewController() override;

    // Sets the strip up and tells the view model; once, before showing.
    void viewDidLoad();
    MeetingInfoViewModelType* viewModel() const { return viewModel_.get(); }

    void setParticipantsTitle(const QString& title) override;
    void setSetCurrentTabIndex(quint64 index) override;
    void setTabviewHidden(bool hidden) override;

    // Swaps the shown tab; showing the current one does nothing. The panel
    // keeps `tab` (not owned) for as long as it is current.
    void showTabViewController(MeetingInfoTabViewController* tab);
    MeetingInfoTabViewController* currentTabViewController() const { return current_; }
    void tabIndexDidChange(qint64 index);
    void onCloseButton();

    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* spareParticipantsTitleLabel() const { return spareTitle_; }
    TabControlView* tabControlView() const { return tabs_; }
    HVNFlatButton* closeButton() const { return close_; }

private:
    std::unique_ptr<MeetingInfoViewModelType> viewModel_;
    QLabel* titleLabel_;
    QLabel* spareTitle_;
    TabControlView* tabs_;
    HVNFlatButton* close_;
    QWidget* content_;
    MeetingInfoTabViewController* current_ = nullptr;
};

class MeetingInfoCoordinatorDelegate {
public:
    virtual ~MeetingInfoCoordinatorDelegate() = default;
    virtual void didSelectCloseMeetingInfo() = 0;
    virtual void didSelectInviteLink() = 0;
};

class MeetingInfoCoordintor final : public MeetingInfoViewModelCoordinatorDelegate,
                                    public ParticipantsViewModelCoordinatorDelegate,
                                    public std::enable_shared_from_this<MeetingInfoCoordintor> {
public:
    // `clock` runs the chat's timers and outlives the coordinator.
    MeetingInfoCoordintor(std::shared_ptr<MeetingInfoSession> session, AppClock& clock);
    ~MeetingInfoCoordintor() override;

    void setDelegate(std::weak_ptr<MeetingInfoCoordinatorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    const std::shared_ptr<MeetingInfoSession>& callSessionController() const { return session_; }

    // The panel with both tabs, the one of `tabType` shown (the caller owns
    // the widget; the tabs are its children).
    MeetingInfoViewController* createRootViewControllerWithTabType(int tabType);
    // Each made once per panel; shown as its tab (the panel owns it).
    ChatViewController* createChatViewController();
    ParticipantsViewController* createParticipantsViewController();
    MeetingInfoViewController* rootViewController() const { return root_.data(); }
    MeetingInfoViewController* meetingInfoViewController() const { return root_.data(); }
    ChatViewController* chatViewController() const;
    ParticipantsViewController* participantsViewController() const;

    void didSelectClose() override;
    void didSelectControllerWithType(int type) override;
    void didCopyLink() override;

private:
    class Tab;
    class ChatFollower;

    std::shared_ptr<MeetingInfoSession> session_;
    AppClock& clock_;
    std::weak_ptr<MeetingInfoCoordinatorDelegate> delegate_;
    QPointer<MeetingInfoViewController> root_;
    std::unique_ptr<Tab> chat_;
    std::unique_ptr<Tab> participants_;
    std::unique_ptr<ChatFollower> chatFollower_;
};

}  // namespace orvo
