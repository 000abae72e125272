// The meeting's participants: one row per participant with its name and
// microphone button, and above the list mute all, lock room and copy the
// guest invitation link. Everything is read from the call session through
// the narrow ParticipantsSession below and rebuilt on each change; the rows
// are a snapshot between changes. GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace orvo {

class ColoredView;
class HVNFlatButton;

// One participant as the call session gives it.
struct ConferenceParticipantRecord {
    QString displayName;
    QString ID;
    bool isSelf = false;
    // True only for a connected participant whose audio is muted.
    bool isMuted = false;
    // A share-only participant.
    bool isMaintenance = false;
};

// The call session's changes the panel follows; observers are QObjects held
// weakly by the session and called on the GUI thread.
class ParticipantsSessionObserver {
public:
    virtual ~ParticipantsSessionObserver() = default;
    virtual void callSessionControllerDidChangeParticipantState() {}
    virtual void callSessionControllerDidChangeConferenceParticipant(unsigned /*newMediaMode*/,
                                                                     unsigned /*reasonCode*/) {}
    virtual void callSessionControllerDidChangeConferenceMuteAllState() {}
    virtual void callSessionControllerDidChangeConferenceLockState() {}
    virtual void callSessionControllerDidChangeAudioMuteState(bool /*muted*/) {}
};

// What the panel reads from and asks of the call session controller.
class ParticipantsSession {
public:
    virtual ~ParticipantsSession() = default;
    virtual void addObserver(QObject* observer) = 0;
    virtual void removeObserver(QObject* observer) = 0;
    // In the conference's order; none outside a conference.
    virtual std::vector<ConferenceParticipantRecord> participants() const = 0;
    virtual bool isMuteAll() const = 0;
    virtual bool canMuteAll() const = 0;
    virtual bool canUnmuteAll() const = 0;
    virtual void setMuteAll(bool muteAll) = 0;
    virtual bool canMuteOtherParticipant() const = 0;
    virtual bool canUnmuteOtherParticipant() const = 0;
    // Either may throw a ZVException.
    virtual void muteParticipantWithID(const QString& id) = 0;
    virtual void unmuteParticipantWithID(const QString& id) = 0;
    virtual bool isParticipantWithIDMuted(const QString& id) const = 0;
    virtual bool isAudioInputMuted() const = 0;
    virtual void setAudioInputMuted(bool muted) = 0;
    virtual bool canLockRoom() const = 0;
    virtual bool isRoomLocked() const = 0;
    virtual void setLockRoom(bool locked) = 0;
    virtual bool isSelfParticipantConnected() const = 0;
    // The guest invitation link; empty without one.
    virtual QString conferenceInviteLink() const = 0;
};

struct ParticipantInfo {
    QString name;
    QString participantID;
    bool isMuted = false;
    // Whether the row's microphone button can be pressed.
    bool isEnabled = false;
    bool isSelf = false;
    bool isShareOnly = false;
    bool operator==(const ParticipantInfo&) const = default;
};

class ParticipantsViewModelViewDelegate {
public:
    virtual ~ParticipantsViewModelViewDelegate() = default;
    virtual void reloadParticipants() = 0;
    virtual void reloadParticipantAtIndex(qint64 index) = 0;
    virtual void setMuteAllOn(bool on) = 0;
    virtual void setMuteAllEnable(bool enabled) = 0;
    virtual void setLockRoomButtonEnabled(bool enabled) = 0;
    virtual void setRoomLockedState(bool locked) = 0;
    virtual void setCopyLinkButtonEnabled(bool enabled) = 0;
};

class ParticipantsViewModelCoordinatorDelegate {
public:
    virtual ~ParticipantsViewModelCoordinatorDelegate() = default;
    virtual void didCopyLink() = 0;
};

class ParticipantsViewModel final : public QObject, public ParticipantsSessionObserver {
    Q_OBJECT

public:
    // Observes the session while it lives.
    explicit ParticipantsViewModel(std::shared_ptr<ParticipantsSession> session);
    ~ParticipantsViewModel() override;

    void setViewDelegate(ParticipantsViewModelViewDelegate* delegate) { view_ = delegate; }
    ParticipantsViewModelViewDelegate* viewDelegate() const { return view_; }
    void setCoordinatorDelegate(std::weak_ptr<ParticipantsViewModelCoordinatorDelegate> delegate) {
        coordinator_ = std::move(delegate);
    }
    const std::shared_ptr<ParticipantsSession>& callSessionController() const { return session_; }

    qint64 numberOfParticipants() const { return static_cast<qint64>(participants_.size()); }
    // None outside the list.
    const ParticipantInfo* participantAtIndex(qint64 index) const;
    const std::vector<ParticipantInfo>& participants() const { return participants_; }

    void didLoadView();
    void didPressMuteButtonForParticipantAtIndex(qint64 index);
    // Logged only.
    void didPressBroadcastButtonForParticipantAtIndex(qint64 index);
    void didPressMuteAllButton();
    void didPressLockRoomButton();
    void didPressCopyLinkButton();

    // Rebuilds the whole list and tells the view, then the title handler.
    void reloadParticipants();
    // The panel's caption: "Participants", with the count in parentheses
    // while there are any.
    static QString participantsTitle(qint64 count);
    QString participantsTitle() const { return participantsTitle(numberOfParticipants()); }
    void setTitleHandler(std::function<void(const QString&)> handler) {
        titleHandler_ = std::move(handler);
    }
    void updateSessionButtons();

    void callSessionControllerDidChangeParticipantState() override;
    void callSessionControllerDidChangeConferenceParticipant(unsigned newMediaMode,
                                                             unsigned reasonCode) override;
    void callSessionControllerDidChangeConferenceMuteAllState() override;
    void callSessionControllerDidChangeConferenceLockState() override;
    void callSessionControllerDidChangeAudioMuteState(bool muted) override;

private:
    void updateMuteAllButton();
    void setParticipantMuted(qint64 index, bool muted);

    std::shared_ptr<ParticipantsSession> session_;
    ParticipantsViewModelViewDelegate* view_ = nullptr;
    std::weak_ptr<ParticipantsViewModelCoordinatorDelegate> coordinator_;
    std::vector<ParticipantInfo> participants_;
    std::function<void(const QString&)> titleHandler_;
    bool ignoreAudioMuteNotification_ = false;
};

class ParticipantTableCellViewDelegate {
public:
    virtual ~ParticipantTableCellViewDelegate() = default;
    virtual void didPressMuteButtonInCellAtIndex(qint64 index) = 0;
    virtual void didPressBroadcastButtonInCellAtIndex(qint64 index) = 0;
};

// One row: the name and the microphone button (hidden for share-only rows).
class ParticipantTableCellView final : public QWidget {
    Q_OBJECT

public:
    explicit ParticipantTableCellView(QWidget* parent = nullptr);

    void setDelegate(ParticipantTableCellViewDelegate* delegate) { delegate_ = delegate; }
    qint64 cellIndex() const { return index_; }
    void setCellIndex(qint64 index) { index_ = index; }
    bool isEnabled() const { return enabled_; }
    void setIsEnabled(bool enabled);
    void setTitle(const QString& title);
    bool isMuted() const { return muted_; }
    void setIsMuted(bool muted);
    bool isMuteButtonHidden() const;
    void setMuteButtonHidden(bool hidden);

    QLabel* nameLabel() const { return name_; }
    ColoredView* overlayView() const { return overlay_; }
    HVNFlatButton* broadcastButton() const { return broadcast_; }
    HVNFlatButton* muteButton() const { return mute_; }
    QPushButton* cellMuteButton() const { return cellMute_; }

private:
    void updateAccessibleNames();
    void reportMute();

    ParticipantTableCellViewDelegate* delegate_ = nullptr;
    qint64 index_ = -1;
    bool enabled_ = false;
    bool muted_ = false;
    QLabel* name_;
    ColoredView* overlay_;
    HVNFlatButton* broadcast_;
    HVNFlatButton* mute_;
    QPushButton* cellMute_;
};

// A list that makes cells only for its visible rows (reused while
// scrolling). Arrows, Page Up/Down, Home and End scroll it.
class ParticipantsTableView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 40;

    explicit ParticipantsTableView(QWidget* parent = nullptr);

    std::function<qint64()> numberOfRows;
    std::function<void(ParticipantTableCellView&, qint64 row)> configureCell;

    void reloadData();
    // The visible cell of `row` gets its data again; nothing when not shown.
    void reloadRow(qint64 row);
    // The row's cell while it is visible, else none.
    ParticipantTableCellView* visibleCell(qint64 row) const;
    void scrollToRow(qint64 row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void layoutCells();

    qint64 rows_ = 0;
    qint64 first_ = 0;
    std::vector<ParticipantTableCellView*> cells_;
};

class ParticipantsViewController final : public QWidget,
                                         public ParticipantsViewModelViewDelegate,
                                         public ParticipantTableCellViewDelegate {
    Q_OBJECT

public:
    explicit ParticipantsViewController(std::unique_ptr<ParticipantsViewModel> model,
                                        QWidget* parent = nullptr);
    ~ParticipantsViewController() override;

    ParticipantsViewModel* viewModel() const { return model_.get(); }

    void reloadParticipants() override;
    void reloadParticipantAtIndex(qint64 index) override;
    void setMuteAllOn(bool on) override;
    void setMuteAllEnable(bool enabled) override;
    void setLockRoomButtonEnabled(bool enabled) override;
    void setRoomLockedState(bool locked) override;
    void setCopyLinkButtonEnabled(bool enabled) override;
    void didPressMuteButtonInCellAtIndex(qint64 index) override;
    void didPressBroadcastButtonInCellAtIndex(qint64 index) override;
    void didShowTab() {}
    void didHideTab() {}

    HVNFlatButton* muteAllButton() const { return muteAll_; }
    HVNFlatButton* lockRoomButton() const { return lockRoom_; }
    HVNFlatButton* linkButton() const { return link_; }
    ParticipantsTableView* tableView() const { return table_; }

private:
    std::unique_ptr<ParticipantsViewModel> model_;
    HVNFlatButton* muteAll_;
    HVNFlatButton* lockRoom_;
    HVNFlatButton* link_;
    ParticipantsTableView* table_;
};

class ParticipantsCoordinatorDelegate {
public:
    virtual ~ParticipantsCoordinatorDelegate() = default;
    virtual void didSelectCloseParticipants() {}
    virtual void didCopyLink() {}
};

class ParticipantsCoordinator final : public ParticipantsViewModelCoordinatorDelegate,
                                      public std::enable_shared_from_this<ParticipantsCoordinator> {
public:
    void setDelegate(std::weak_ptr<ParticipantsCoordinatorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    void setCallSessionController(std::shared_ptr<ParticipantsSession> session) {
        session_ = std::move(session);
    }
    // A new panel over the session (the caller owns the widget).
    ParticipantsViewController* createRootViewController();
    ParticipantsViewController* rootViewController() const { return root_.data(); }
    void didCopyLink() override;
    void didSelectCloseParticipants();

private:
    std::weak_ptr<ParticipantsCoordinatorDelegate> delegate_;
    std::shared_ptr<ParticipantsSession> session_;
    QPointer<ParticipantsViewController> root_;
};

}  // namespace orvo
