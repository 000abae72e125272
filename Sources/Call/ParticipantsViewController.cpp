/*
 * Shows the participants of a call and turns clicks into session requests. The view model reads
 * the session into a vector of row snapshots, then tells the controller, whose table pulls the
 * rows back by index through two callbacks. Clicks travel the other way: cell to controller to
 * view model to session. The session's change callbacks start a new read. The controller owns the
 * view model, which keeps a plain pointer back to it, so that pointer is set before the first load
 * and cleared on destruction. The coordinator builds the pair and passes the link event on.
 */
#include "Call/ParticipantsViewController.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "Core/Base/ThreadCheck.h"
#include "Core/Base/ZVException.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/PlatformHelpers.h"
#include "UIControls/Utilities.h"

namespace orvo {

// View model.

ParticipantsViewModel::ParticipantsViewModel(std::shared_ptr<ParticipantsSession> session)
    : session_(std::move(session)) {
    // A null session is accepted: the list then stays empty and the button handlers do nothing to
    // a session.
    if (session_) {
        session_->addObserver(this);
    }
}

ParticipantsViewModel::~ParticipantsViewModel() {
    if (session_) {
        session_->removeObserver(this);
    }
}

// The pointer leads into participants_, so it is good only until the next reloadParticipants,
// which replaces the vector. Read from it at once and don't keep it.
const ParticipantInfo* ParticipantsViewModel::participantAtIndex(qint64 index) const {
    if (index < 0 || index >= numberOfParticipants()) {
        return nullptr;
    }
    return &participants_[static_cast<std::size_t>(index)];
}

// Builds the new rows in a local vector and swaps them in before telling anyone, because the view
// reads them back through numberOfParticipants and participantAtIndex during its reload. With no
// session the list becomes empty, and the view and title handler are still told.
void ParticipantsViewModel::reloadParticipants() {
    ORVO_DCHECK_GUI_THREAD();
    std::vector<ParticipantInfo> rows;
    if (session_) {
        // These three answers hold for the whole conference, so they are read once ahead of the
        // loop.
        const bool muteAll = session_->isMuteAll();
        const bool canMute = session_->canMuteOtherParticipant();
        const bool canUnmute = session_->canUnmuteOtherParticipant();
        const std::vector<ConferenceParticipantRecord> people = session_->participants();
        rows.reserve(people.size());
        for (const ConferenceParticipantRecord& person : people) {
            ParticipantInfo row;
            if (person.isSelf) {
                row.name = QStringLiteral("%1 (Me)").arg(person.displayName);
                row.isSelf = true;
                row.isEnabled = true;
                // The own row takes its state from the local audio input, not from the record's
                // isMuted, and stays enabled even under mute all.
                row.isMuted = session_->isAudioInputMuted();
            } else {
                row.name = person.displayName;
                row.isMuted = person.isMuted;
                // The permission that counts is the one for the next press. With canMute true and
                // canUnmute false, an unmuted person's button works and a muted person's does not.
                // While mute all is on, the rows of all others are disabled.
                row.isEnabled = !muteAll && (person.isMuted ? canUnmute : canMute);
            }
            row.participantID = person.ID;
            row.isShareOnly = person.isMaintenance;
            rows.push_back(std::move(row));
        }
    }
    participants_ = std::move(rows);
    if (view_) {
        view_->reloadParticipants();
    }
    if (titleHandler_) {
        titleHandler_(participantsTitle());
    }
}

QString ParticipantsViewModel::participantsTitle(qint64 count) {
    //% "Participants"
    const QString caption = qtTrId("ParticipantsPanelCaption_Text");
    // A count of 3 gives "Participants (3)", while 0 gives the bare caption.
    return count > 0 ? QStringLiteral("%1 (%2)").arg(caption).arg(count) : caption;
}

// The button is a toggle, so its enabled state follows the action a press would ask for:
// canUnmuteAll while mute all is on, canMuteAll while it is off.
void ParticipantsViewModel::updateMuteAllButton() {
    if (!view_ || !session_) {
        return;
    }
    const bool on = session_->isMuteAll();
    view_->setMuteAllOn(on);
    view_->setMuteAllEnable(on ? session_->canUnmuteAll() : session_->canMuteAll());
}

void ParticipantsViewModel::updateSessionButtons() {
    if (!view_ || !session_) {
        return;
    }
    view_->setLockRoomButtonEnabled(session_->canLockRoom());
    updateMuteAllButton();
    view_->setCopyLinkButtonEnabled(session_->isSelfParticipantConnected());
}

// Fills a freshly attached view. The controller calls it at the end of its constructor, when the
// buttons and the table exist. The lock state is pushed separately because updateSessionButtons
// sets only whether the lock button is enabled, not its on state.
void ParticipantsViewModel::didLoadView() {
    ORVO_DCHECK_GUI_THREAD();
    updateSessionButtons();
    reloadParticipants();
    if (view_ && session_) {
        view_->setRoomLockedState(session_->isRoomLocked());
    }
}

// The index must be in range and session_ must be set; neither is checked here, as
// didPressMuteButtonForParticipantAtIndex does so before the call. This method changes only the
// stored row, and the caller redraws it.
void ParticipantsViewModel::setParticipantMuted(qint64 index, bool muted) {
    // The session may tell of changes from inside a request and rebuild the
    // list: the row is looked up again afterwards.
    const ParticipantInfo before = participants_[static_cast<std::size_t>(index)];
    bool nowMuted = muted;
    if (before.isSelf) {
        // Setting the own input can bring callSessionControllerDidChangeAudioMuteState from inside
        // the call. The flag keeps that from rebuilding the whole list, as this one row is updated
        // below.
        ignoreAudioMuteNotification_ = true;
        session_->setAudioInputMuted(muted);
        // The state is read back rather than assumed, so the row shows what the session holds even
        // if the request had no effect.
        nowMuted = session_->isAudioInputMuted();
        ignoreAudioMuteNotification_ = false;
    } else {
        try {
            if (muted) {
                session_->muteParticipantWithID(before.participantID);
            } else {
                session_->unmuteParticipantWithID(before.participantID);
            }
        } catch (const ZVException& exception) {
            // A failed request ends here and is only logged. The read-back after the block then
            // puts the session's real state into the row.
            ORVO_APP_LOG(6, QStringLiteral("ERROR: ") + exception.reason());
            dump(exception, this);
        }
        nowMuted = session_->isParticipantWithIDMuted(before.participantID);
    }
    // A rebuild during the request may have shortened or reordered the list. If row 2 of 3 was
    // pressed and two rows remain, 2 < 2 fails and nothing is written; if the index now holds
    // someone else, the ID comparison keeps their state untouched.
    if (index < numberOfParticipants()) {
        ParticipantInfo& row = participants_[static_cast<std::size_t>(index)];
        if (row.participantID == before.participantID) {
            row.isMuted = nowMuted;
        }
    }
}

void ParticipantsViewModel::didPressMuteButtonForParticipantAtIndex(qint64 index) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("Index: %1").arg(index));
    if (index < 0 || index >= numberOfParticipants() || !session_) {
        return;
    }
    // The wanted state is the opposite of the snapshot, that is, of what the row showed when it
    // was pressed.
    setParticipantMuted(index, !participants_[static_cast<std::size_t>(index)].isMuted);
    if (view_) {
        view_->reloadParticipantAtIndex(index);
    }
}

void ParticipantsViewModel::didPressBroadcastButtonForParticipantAtIndex(qint64 index) {
    ORVO_APP_LOG(6, QStringLiteral("Index: %1").arg(index));
}

void ParticipantsViewModel::didPressMuteAllButton() {
    ORVO_APP_LOG(6, QStringLiteral("didPressMuteAllButton"));
    if (session_) {
        // The view is not touched here. The button and rows change when the session reports its
        // new mute all state.
        session_->setMuteAll(!session_->isMuteAll());
    }
}

void ParticipantsViewModel::didPressLockRoomButton() {
    ORVO_APP_LOG(6, QStringLiteral("didPressLockRoomButton"));
    if (!session_) {
        return;
    }
    const bool locked = !session_->isRoomLocked();
    session_->setLockRoom(locked);
    if (view_) {
        // The button shows the requested state at once. A later lock notification sets it again
        // from the session's own value.
        view_->setRoomLockedState(locked);
    }
}

void ParticipantsViewModel::didPressCopyLinkButton() {
    ORVO_APP_LOG(6, QStringLiteral("didPressCopyLinkButton"));
    const QString link = session_ ? session_->conferenceInviteLink() : QString();
    // Without a link the clipboard keeps what it had.
    if (!link.isEmpty()) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(link);
    }
    // The coordinator is held weakly, so it may be gone by now; the event is then dropped.
    if (const auto coordinator = coordinator_.lock()) {
        coordinator->didCopyLink();
    }
}

void ParticipantsViewModel::callSessionControllerDidChangeParticipantState() {
    updateSessionButtons();
    reloadParticipants();
}

void ParticipantsViewModel::callSessionControllerDidChangeConferenceParticipant(unsigned,
                                                                                unsigned) {
    updateSessionButtons();
    reloadParticipants();
}

// The rows are rebuilt as well as the button, because mute all decides whether the other
// participants' microphone buttons are enabled.
void ParticipantsViewModel::callSessionControllerDidChangeConferenceMuteAllState() {
    updateMuteAllButton();
    reloadParticipants();
}

void ParticipantsViewModel::callSessionControllerDidChangeConferenceLockState() {
    if (view_ && session_) {
        view_->setRoomLockedState(session_->isRoomLocked());
    }
}

// The passed state is ignored, since a reload reads it from the session. Changes made by
// setParticipantMuted itself are skipped through the flag.
void ParticipantsViewModel::callSessionControllerDidChangeAudioMuteState(bool) {
    if (!ignoreAudioMuteNotification_) {
        reloadParticipants();
    }
}

// Cell.

namespace {

// Normal and active colours are the same, so the button does not change colour between the two
// states.
void styleRowButton(HVNFlatButton& button, const QColor& fill) {
    button.setTextColor(Qt::white);
    button.setActiveTextColor(Qt::white);
    button.setButtonColor(fill);
    button.setActiveButtonColor(fill);
    button.setBorderColor(fill);
    button.setActiveBorderColor(fill);
    button.setCornerRadius(4);
}

}  // namespace

ParticipantTableCellView::ParticipantTableCellView(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    name_ = new QLabel(this);
    // Display names are shown literally. With the label's automatic format, a name such as
    // "<b>Ann</b>" would be drawn as markup.
    name_->setTextFormat(Qt::PlainText);
    QPalette look = name_->palette();
    look.setColor(QPalette::WindowText, blackTextColor());
    name_->setPalette(look);
    // The stretch of 1 gives the name all spare width and keeps the buttons at the right edge.
    row->addWidget(name_, 1);
    broadcast_ = new HVNFlatButton(this);
    //% "Broadcast"
    broadcast_->setText(qtTrId("ManageParticipantsBroadcastButton_Text"));
    styleRowButton(*broadcast_, greenButtonColor());
    // A broadcast does nothing yet: the button stays out of sight.
    broadcast_->hide();
    row->addWidget(broadcast_);
    mute_ = new HVNFlatButton(this);
    //% "Mute"
    mute_->setText(qtTrId("ManageParticipantsMuteButton_Text"));
    styleRowButton(*mute_, blueButtonColor());
    mute_->hide();
    row->addWidget(mute_);
    cellMute_ = new QPushButton(this);
    cellMute_->setFlat(true);
    cellMute_->setIconSize(QSize(20, 20));
    cellMute_->setFixedSize(32, 32);
    cellMute_->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(cellMute_);
    // The overlay is a plain child outside the layout, so it takes no room in the row.
    overlay_ = new ColoredView(this);
    overlay_->hide();
    connect(mute_, &QPushButton::clicked, this, [this] { reportMute(); });
    connect(cellMute_, &QPushButton::clicked, this, [this] { reportMute(); });
    connect(broadcast_, &QPushButton::clicked, this, [this] {
        if (delegate_) {
            delegate_->didPressBroadcastButtonInCellAtIndex(index_);
        }
    });
    // Sets the first icon and accessible names. It must come after all three buttons and the label
    // are made, because updateAccessibleNames uses each of them.
    setIsMuted(false);
}

// Both microphone buttons end here. index_ is read at the moment of the click, since a reused cell
// may stand for another row than when it was connected.
void ParticipantTableCellView::reportMute() {
    if (delegate_) {
        delegate_->didPressMuteButtonInCellAtIndex(index_);
    }
}

void ParticipantTableCellView::setTitle(const QString& title) {
    name_->setText(title);
    updateAccessibleNames();
}

void ParticipantTableCellView::setIsMuted(bool muted) {
    muted_ = muted;
    cellMute_->setIcon(
        hvnImageNamed(muted ? QStringLiteral("audio_off_icon") : QStringLiteral("audio_on_icon")));
    updateAccessibleNames();
}

void ParticipantTableCellView::setIsEnabled(bool enabled) {
    enabled_ = enabled;
    cellMute_->setEnabled(enabled);
    overlay_->hide();
}

bool ParticipantTableCellView::isMuteButtonHidden() const {
    // isHidden tells whether the button itself was hidden. isVisible would also be false while a
    // parent is not yet shown.
    return cellMute_->isHidden();
}

void ParticipantTableCellView::setMuteButtonHidden(bool hidden) {
    cellMute_->setHidden(hidden);
}

// The names combine the title and the mute state, so setTitle and setIsMuted both call this. The
// wording gives the action of a press: a muted Ann yields "Unmute Ann".
void ParticipantTableCellView::updateAccessibleNames() {
    const QString name = name_->text();
    if (muted_) {
        //% "Unmute %1"
        cellMute_->setAccessibleName(
            qtTrId("ManageParticipantsUnmuteParticipant_AccessibleName").arg(name));
    } else {
        //% "Mute %1"
        cellMute_->setAccessibleName(
            qtTrId("ManageParticipantsMuteParticipant_AccessibleName").arg(name));
    }
    mute_->setAccessibleName(cellMute_->accessibleName());
    //% "Broadcast %1"
    broadcast_->setAccessibleName(qtTrId("ManageParticipantsBroadcast_AccessibleName").arg(name));
}

// Table.

ParticipantsTableView::ParticipantsTableView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One arrow key step moves the list by exactly one row.
    verticalScrollBar()->setSingleStep(kRowHeight);
    //% "Participants"
    setAccessibleName(qtTrId("ManageParticipantsList_AccessibleName"));
}

void ParticipantsTableView::reloadData() {
    // A missing callback or a negative count is taken as no rows. rows_ is set before the scroll
    // bar changes, because a new range can move the value and run layoutCells at once through
    // scrollContentsBy.
    rows_ = numberOfRows ? std::max<qint64>(0, numberOfRows()) : 0;
    const qint64 total = rows_ * kRowHeight;
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    // Ten rows of 40 in a 300 high viewport give a range of 0 to 100. Five rows need only 200, and
    // the negative difference is raised to 0, so nothing scrolls.
    verticalScrollBar()->setRange(0, static_cast<int>(std::max<qint64>(0, total - page)));
    // Needed even though scrolling lays out too: when the value stays the same, no scroll event
    // comes and the cells would keep old data.
    layoutCells();
}

// Places cells by position: cells_[0] takes the first visible row, cells_[1] the next. With ten
// rows, scroll 100 and height 200, first_ is 2 and last is 300 / 40 + 1 = 8, so six cells show
// rows 2 to 7, the first at y = -20 and the last at y = 180.
void ParticipantsTableView::layoutCells() {
    const int scroll = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int width = viewport()->width();
    first_ = scroll / kRowHeight;
    const qint64 last = std::min<qint64>(rows_, (scroll + height) / kRowHeight + 1);
    const std::size_t visible = static_cast<std::size_t>(std::max<qint64>(0, last - first_));
    while (cells_.size() < visible) {
        // The viewport owns the cells. The pool grows to the largest number needed so far and is
        // not shrunk; surplus cells are hidden below.
        cells_.push_back(new ParticipantTableCellView(viewport()));
    }
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        ParticipantTableCellView* cell = cells_[i];
        if (i >= visible) {
            cell->hide();
            // An index of -1 matches no row, so visibleCell can't return a hidden spare cell.
            cell->setCellIndex(-1);
            continue;
        }
        const qint64 row = first_ + static_cast<qint64>(i);
        cell->setGeometry(0, static_cast<int>(row * kRowHeight - scroll), width, kRowHeight);
        if (configureCell) {
            // The callback must also set the cell's index, as nothing here does so for shown
            // cells. Without it visibleCell would not find the row and clicks would report a wrong
            // one.
            configureCell(*cell, row);
        }
        cell->show();
    }
}

void ParticipantsTableView::reloadRow(qint64 row) {
    if (ParticipantTableCellView* cell = visibleCell(row); cell && configureCell) {
        configureCell(*cell, row);
    }
}

// The row's position in the pool is its distance from first_. The pool can be larger than the
// visible part, so the cell's own index has the last word.
ParticipantTableCellView* ParticipantsTableView::visibleCell(qint64 row) const {
    const qint64 i = row - first_;
    if (row < 0 || row >= rows_ || i < 0 || i >= static_cast<qint64>(cells_.size())) {
        return nullptr;
    }
    ParticipantTableCellView* cell = cells_[static_cast<std::size_t>(i)];
    return cell->cellIndex() == row ? cell : nullptr;
}

void ParticipantsTableView::scrollToRow(qint64 row) {
    // The scroll bar limits the value to its range. In a list with a maximum of 100, row 9 asks
    // for 360 and gets 100, so it appears near the bottom and not at the top.
    verticalScrollBar()->setValue(static_cast<int>(row * kRowHeight));
}

void ParticipantsTableView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes the page step, the range and the number of cells needed, and a new
    // width must reach each shown cell.
    reloadData();
}

// The deltas are not needed, as layoutCells works out positions from the scroll bar's current
// value.
void ParticipantsTableView::scrollContentsBy(int, int) {
    layoutCells();
}

void ParticipantsTableView::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
        case Qt::Key_Down:
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            break;
        case Qt::Key_Up:
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            break;
        case Qt::Key_PageDown:
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            break;
        case Qt::Key_PageUp:
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            break;
        case Qt::Key_Home:
            bar->setValue(bar->minimum());
            break;
        case Qt::Key_End:
            bar->setValue(bar->maximum());
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            // Returns past the accept below, so the base class decides what becomes of keys the
            // list doesn't use.
            return;
    }
    event->accept();
}

// View controller.

ParticipantsViewController::ParticipantsViewController(std::unique_ptr<ParticipantsViewModel> model,
                                                       QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    QPalette look = palette();
    look.setColor(QPalette::Window, Qt::white);
    setPalette(look);
    // Without this a child widget would not paint the white window colour set in the palette.
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    const auto makeButton = [this, buttons] {
        auto* button = new HVNFlatButton(this);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setMinimumHeight(28);
        button->setCornerRadius(4);
        button->setBorderWidth(1);
        button->setBorderColor(paleGrayColor());
        button->setTextColor(blackTextColor());
        button->setActiveTextColor(blackTextColor());
        buttons->addWidget(button);
        return button;
    };
    muteAll_ = makeButton();
    lockRoom_ = makeButton();
    link_ = makeButton();
    //% "Copy Guest Link"
    link_->setText(qtTrId("ManageParticipantsShareLinkButton_Text"));
    link_->setAccessibleName(link_->text());
    //% "Anyone with this link can join the meeting as a guest."
    link_->setToolTip(qtTrId("ManageParticipantsShareLinkButton_ToolTip"));
    link_->setAccessibleDescription(link_->toolTip());
    column->addLayout(buttons);
    table_ = new ParticipantsTableView(this);
    column->addWidget(table_, 1);
    // Both callbacks ask the model on each call and hold no copy, so a table reload shows the
    // model's current rows.
    table_->numberOfRows = [this] { return model_ ? model_->numberOfParticipants() : 0; };
    table_->configureCell = [this](ParticipantTableCellView& cell, qint64 row) {
        // A row the model doesn't know gives an empty, unmuted and disabled cell. Each property is
        // set on every call, because the cell may still carry another participant's data.
        const ParticipantInfo* info = model_ ? model_->participantAtIndex(row) : nullptr;
        cell.setMuteButtonHidden(info && info->isShareOnly);
        cell.setTitle(info ? info->name : QString());
        cell.setIsMuted(info && info->isMuted);
        cell.setIsEnabled(info && info->isEnabled);
        cell.setDelegate(this);
        cell.setCellIndex(row);
    };
    // Gives both toggle buttons their text and accessible name even when there is no model to push
    // a state.
    setMuteAllOn(false);
    setRoomLockedState(false);
    connect(muteAll_, &QPushButton::clicked, this, [this] {
        if (model_) {
            model_->didPressMuteAllButton();
        }
    });
    connect(lockRoom_, &QPushButton::clicked, this, [this] {
        if (model_) {
            model_->didPressLockRoomButton();
        }
    });
    connect(link_, &QPushButton::clicked, this, [this] {
        if (model_) {
            model_->didPressCopyLinkButton();
        }
    });
    table_->reloadData();
    if (model_) {
        // The delegate must be set before didLoadView, which would otherwise find no view to
        // update and leave the buttons and the table unfilled.
        model_->setViewDelegate(this);
        model_->didLoadView();
    }
}

// model_ is destroyed only after this body, so the pointer back is cleared first and the model
// can't call into a controller that is being taken apart.
ParticipantsViewController::~ParticipantsViewController() {
    if (model_) {
        model_->setViewDelegate(nullptr);
    }
}

void ParticipantsViewController::reloadParticipants() {
    table_->reloadData();
}

void ParticipantsViewController::reloadParticipantAtIndex(qint64 index) {
    table_->reloadRow(index);
}

// The text names what the next press does, while setOn marks the present state: with mute all on,
// the button reads "Unmute All". setRoomLockedState follows the same pattern.
void ParticipantsViewController::setMuteAllOn(bool on) {
    if (on) {
        //% "Unmute All"
        muteAll_->setText(qtTrId("ManageParticipantsUnmuteAllButton_Text"));
    } else {
        //% "Mute All"
        muteAll_->setText(qtTrId("ManageParticipantsMuteAllButton_Text"));
    }
    muteAll_->setAccessibleName(muteAll_->text());
    muteAll_->setOn(on);
}

void ParticipantsViewController::setMuteAllEnable(bool enabled) {
    muteAll_->setEnabled(enabled);
}

void ParticipantsViewController::setLockRoomButtonEnabled(bool enabled) {
    lockRoom_->setEnabled(enabled);
}

void ParticipantsViewController::setRoomLockedState(bool locked) {
    if (locked) {
        //% "Unlock Room"
        lockRoom_->setText(qtTrId("ManageParticipantsUnlockRoomButton_Text"));
    } else {
        //% "Lock Room"
        lockRoom_->setText(qtTrId("ManageParticipantsLockRoomButton_Text"));
    }
    lockRoom_->setAccessibleName(lockRoom_->text());
    lockRoom_->setOn(locked);
}

void ParticipantsViewController::setCopyLinkButtonEnabled(bool enabled) {
    link_->setEnabled(enabled);
}

// The cell's row index is passed on unchanged, since table rows and the model's participants share
// the same numbering. The model checks the range.
void ParticipantsViewController::didPressMuteButtonInCellAtIndex(qint64 index) {
    if (model_) {
        model_->didPressMuteButtonForParticipantAtIndex(index);
    }
}

void ParticipantsViewController::didPressBroadcastButtonInCellAtIndex(qint64 index) {
    if (model_) {
        model_->didPressBroadcastButtonForParticipantAtIndex(index);
    }
}

// Coordinator.

ParticipantsViewController* ParticipantsCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    auto model = std::make_unique<ParticipantsViewModel>(session_);
    // weak_from_this yields a usable pointer only if a shared_ptr owns the coordinator; otherwise
    // it is empty and the model's link event goes nowhere.
    model->setCoordinatorDelegate(weak_from_this());
    auto* controller = new ParticipantsViewController(std::move(model));
    // root_ is a QPointer, so it turns null when the caller deletes the widget. A second call
    // makes it follow the new panel, and the session is the one set at the time of the call.
    root_ = controller;
    return controller;
}

// Hands the model's event to the coordinator's own delegate, also held weakly, so nothing happens
// once that delegate is gone.
void ParticipantsCoordinator::didCopyLink() {
    if (const auto delegate = delegate_.lock()) {
        delegate->didCopyLink();
    }
}

void ParticipantsCoordinator::didSelectCloseParticipants() {
    if (const auto delegate = delegate_.lock()) {
        delegate->didSelectCloseParticipants();
    }
}

}  // namespace orvo
