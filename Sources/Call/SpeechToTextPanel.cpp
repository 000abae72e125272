/*
 * Shows a call's captions as a scrolling list that follows new text. The text manager's notices go
 * to the view model, which passes their indexes to the view controller or, while disabled, only
 * remembers that a reload is due. The controller applies them in batches: one runs at once, and
 * what comes in the next half second is queued for the following batch. Rows hold only heights and
 * fade times; the words are read from the view model again when a row is measured or painted. The
 * coordinator builds view model and widget, joins them by raw delegate pointers and must unhook
 * these before either goes away.
 */
#include "Call/SpeechToTextPanel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

#include "App/Bridge/AlertMessagesController.h"
#include "App/Bridge/ZVTranscriptionManager.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/PlatformHelpers.h"

namespace orvo {
namespace {

// Length of a batch's fade and scroll; also the divisor of both progress sums, so it must not be
// zero.
constexpr std::chrono::milliseconds kBatchAnimation{200};
// Counted from the start of a batch and longer than the animation, so the fade has had its time
// before queued changes are applied.
constexpr std::chrono::milliseconds kBatchSettle{500};
constexpr std::chrono::milliseconds kAnimationFrame{16};
// In scroll bar units: 0 to 2 from the end counts as the bottom, and the top shadow shows from 4
// on.
constexpr int kNearEdge = 3;
constexpr int kShadowHeight = 56;
constexpr double kRadiusChange = 0.5;
constexpr qreal kIconTextPoints = 12;

// Paints a vertical gradient from the start colour to the end colour.
class ShadowView final : public QWidget {
public:
    explicit ShadowView(QWidget* parent) : QWidget(parent) {
        // The shadow lies over the top of the list, so clicks and wheel turns there must pass
        // through to the rows.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Plain fields: after changing them on a shown view, call update() to see the new gradient.
    QColor start;
    QColor end;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, start);
        gradient.setColorAt(1, end);
        painter.fillRect(rect(), gradient);
    }
};

}  // namespace

SpeechToTextItemProxy::SpeechToTextItemProxy(std::shared_ptr<const ZVTextMessage> message)
    : message_(std::move(message)) {}

// A missing message and an empty identifier both give "Unknown", so the author column is never
// blank for lack of an author.
QString SpeechToTextItemProxy::author() const {
    const QString author = message_ ? message_->authorIdentifier() : QString();
    return author.isEmpty() ? QStringLiteral("Unknown") : author;
}

std::optional<QDateTime> SpeechToTextItemProxy::time() const {
    if (!message_) {
        return std::nullopt;
    }
    return dateWithGlobalTimeInterval(message_->time());
}

QString SpeechToTextItemProxy::content() const {
    return message_ ? message_->text() : QString();
}

SpeechToTextOperation SpeechToTextOperation::update(const ZVTextIndexes& indexes) {
    SpeechToTextOperation operation;
    operation.addSet(indexes);
    return operation;
}

// Built as an update and then marked, so both kinds fill their index set the same way.
SpeechToTextOperation SpeechToTextOperation::remove(const ZVTextIndexes& indexes) {
    SpeechToTextOperation operation = update(indexes);
    operation.isRemove = true;
    return operation;
}

// Adds to the indexes already held; runBatch walks them forwards for updates and backwards for
// removals.
void SpeechToTextOperation::addSet(const ZVTextIndexes& indexes) {
    indexSet.insert(indexes.begin(), indexes.end());
}

SpeechToTextHistoryUi SpeechToTextHistoryUi::standard() {
    SpeechToTextHistoryUi ui;
    ui.showAlert = [](const QString& title, const QString& message, const QString& caption,
                      const QString& first, std::function<void()> firstHandler,
                      const QString& second) {
        AlertMessagesController::showAlertWithTitle(title, message, caption, first,
                                                    std::move(firstHandler), second, {}, {}, {});
    };
    // Empty when no folder was picked, which the caller takes as a cancel; otherwise a local path
    // rather than a URL.
    ui.chooseDirectory = [](const QString& from) -> std::optional<QString> {
        const std::optional<QUrl> url = chooseDirectoryFrom(from);
        if (!url) {
            return std::nullopt;
        }
        return url->toLocalFile();
    };
    return ui;
}

// The object must be owned by a shared pointer from the start, because it hands out
// weak_from_this() as the manager's delegate and to the alert's handler.
std::shared_ptr<SpeechToTextViewModel> SpeechToTextViewModel::create() {
    return std::shared_ptr<SpeechToTextViewModel>(new SpeechToTextViewModel());
}

// Null once the manager is gone. The pointer does not keep the manager alive, so fetch it for each
// edit and do not store it.
ZVTextManagerEditing* SpeechToTextViewModel::editing() const {
    const auto model = textManager_.lock();
    return model ? model->editingInterface() : nullptr;
}

// The manager's live count, which can be ahead of the rows on screen while changes wait in the
// controller's queue.
quint64 SpeechToTextViewModel::itemsCount() const {
    const auto model = textManager_.lock();
    return model ? model->messagesCount() : 0;
}

// Makes a new proxy on each call, so compare items by content and not by pointer. Null without a
// manager or a message; callers must check.
std::shared_ptr<const SpeechToTextItem> SpeechToTextViewModel::itemAtIndex(quint64 index) const {
    const auto model = textManager_.lock();
    auto message = model ? model->messageAtIndex(index) : nullptr;
    return message ? std::make_shared<SpeechToTextItemProxy>(std::move(message)) : nullptr;
}

void SpeechToTextViewModel::sendMessage(const QString& text) {
    if (auto* edit = editing()) {
        edit->sendMessage(text);
    }
}

void SpeechToTextViewModel::replaceMessageAtIndex(quint64 index, const QString& text) {
    if (auto* edit = editing()) {
        edit->replaceMessageAtIndex(index, text);
    }
}

void SpeechToTextViewModel::deleteMessageAtIndex(quint64 index) {
    if (auto* edit = editing()) {
        edit->deleteMessageAtIndex(index);
    }
}

// Disabled while clearing, so removal notices that come in meanwhile only set needsReload_.
// Enabling again then empties the list with one reload instead of an animated removal.
void SpeechToTextViewModel::clear() {
    ORVO_DCHECK_GUI_THREAD();
    const bool wasEnabled = enabled_;
    setEnabled(false);
    if (auto* edit = editing()) {
        edit->clear();
    }
    // Enabled again as it was (a hidden panel reloads when shown).
    setEnabled(wasEnabled);
}

void SpeechToTextViewModel::setTextManager(std::shared_ptr<ZVTextManagerInterface> model) {
    const auto old = textManager_.lock();
    // The delegate is taken back only if it is still this object; another one set on the old
    // manager since then stays in place.
    if (active_ && old && old->delegate().lock().get() == this) {
        old->setDelegate({});
    }
    // Held weakly: the manager's owner decides how long it lives, and each use here locks it
    // again.
    textManager_ = model;
    if (active_ && model) {
        model->setDelegate(weak_from_this());
    }
}

// A second call does nothing. Without a manager the model still becomes active, and setTextManager
// then attaches the delegate when one is given.
void SpeechToTextViewModel::start() {
    ORVO_DCHECK_GUI_THREAD();
    if (active_) {
        return;
    }
    const auto model = textManager_.lock();
    if (model) {
        model->setDelegate(weak_from_this());
    }
    active_ = true;
    // Captions filed before the start are shown with one reload.
    if (itemsCount() > 0) {
        if (enabled_ && viewDelegate_ != nullptr) {
            viewDelegate_->viewModelDidReloadItems();
        } else {
            // Nobody can show the captions yet, so the next setEnabled(true) asks for the reload.
            needsReload_ = true;
        }
    }
    if (coordinatorDelegate_ != nullptr) {
        coordinatorDelegate_->speechToTextViewModelDidStart();
    }
}

void SpeechToTextViewModel::stop() {
    ORVO_DCHECK_GUI_THREAD();
    if (!active_) {
        return;
    }
    const auto model = textManager_.lock();
    // Same ownership test as in setTextManager. The manager itself is kept, so a later start() can
    // attach to it again.
    if (model && model->delegate().lock().get() == this) {
        model->setDelegate({});
    }
    active_ = false;
    if (coordinatorDelegate_ != nullptr) {
        coordinatorDelegate_->speechToTextViewModelDidStop();
    }
}

// Turns everything missed while disabled into one reload: ten captions added meanwhile set one
// flag, and enabling calls the view once. Setting the current value again has no effect.
void SpeechToTextViewModel::setEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    const bool reload = enabled && needsReload_;
    // Cleared before the view is called, so a change reported during the reload can set it anew.
    needsReload_ = false;
    if (reload && viewDelegate_ != nullptr) {
        viewDelegate_->viewModelDidReloadItems();
    }
}

void SpeechToTextViewModel::didAddMessagesAtIndexes(ZVTextManagerCommunicator&,
                                                    const ZVTextIndexes& indexes) {
    if (!enabled_ || viewDelegate_ == nullptr) {
        // The indexes are dropped on purpose: the later reload reads the whole list, so there is
        // nothing to replay.
        needsReload_ = true;
        return;
    }
    viewDelegate_->viewModelDidUpdateItemsWithIndexes(indexes);
}

void SpeechToTextViewModel::didUpdateMessagesAtIndexes(ZVTextManagerCommunicator& list,
                                                       const ZVTextIndexes& indexes) {
    // Additions and updates share one path; the controller tells them apart by whether the index
    // is already among its rows.
    didAddMessagesAtIndexes(list, indexes);
}

void SpeechToTextViewModel::didRemoveMessagesAtIndexes(ZVTextManagerCommunicator&,
                                                       const ZVTextIndexes& indexes) {
    if (!enabled_ || viewDelegate_ == nullptr) {
        needsReload_ = true;
        return;
    }
    viewDelegate_->viewModelDidRemoveItemsWithIndexes(indexes);
}

void SpeechToTextViewModel::didFailedToSaveHistory(ZVTextManagerCommunicator&, const AppError&,
                                                   std::function<ZVTextResult()> retry) {
    showHistoryAlert(std::move(retry));
}

// Asks for another folder and tries the save again, as often as needed: each failed retry calls
// this method anew, with the storage root read afresh for the message. Cancelling either the alert
// or the folder dialog ends the loop without a retry.
void SpeechToTextViewModel::showHistoryAlert(std::function<ZVTextResult()> retry) {
    if (!historyUi_.showAlert) {
        return;
    }
    const QString folder = transcription_ != nullptr ? transcription_->storageRoot() : QString();
    // The alert's handler can outlive the view model, so it holds a weak pointer and gives up when
    // the model is gone.
    std::weak_ptr<SpeechToTextViewModel> weak = weak_from_this();
    auto choose = [weak, retry, folder] {
        const auto self = weak.lock();
        if (!self || !self->historyUi_.chooseDirectory) {
            return;
        }
        const std::optional<QString> picked = self->historyUi_.chooseDirectory(folder);
        if (!picked) {
            return;
        }
        if (self->transcription_ != nullptr) {
            // Set before the retry, so that a save which looks up the root finds the new folder.
            self->transcription_->setStorageRoot(*picked);
        }
        // A result that tests true counts as another failure and brings the alert back.
        if (retry && retry()) {
            self->showHistoryAlert(retry);
        }
    };
    historyUi_.showAlert(
        //% "The transcript could not be saved"
        qtTrId("Transcription_Filesystem_Error_Title"),
        //% "The folder %1 cannot be written. Choose another folder for transcripts."
        qtTrId("Transcription_Filesystem_Error_Message").arg(folder),
        //% "Transcription"
        qtTrId("Transcription_Filesystem_Error_Caption"),
        //% "Choose Folder…"
        qtTrId("WarningDialog_Choose_Path_Button_Text"), std::move(choose),
        qtTrId("WarningDialog_Cancel_Button_Text"));
}

void SpeechToTextTableView::mousePressEvent(QMouseEvent* event) {
    // True only for a press on a row, not on the empty area. Until the release the list does not
    // count as being at its bottom, so new captions do not scroll the text from under the pointer.
    clicked_ = indexAt(event->position().toPoint()).isValid();
    QListView::mousePressEvent(event);
}

void SpeechToTextTableView::mouseReleaseEvent(QMouseEvent* event) {
    clicked_ = false;
    QListView::mouseReleaseEvent(event);
}

// The shown rows: their count trails the model inside a batch; each keeps
// its measured height (-1: to measure) and, while its batch animates, the
// time its fade began.
class SpeechToTextViewController::Rows final : public QAbstractListModel {
public:
    // The height is valid only for the width stored beside it; sizeHint measures again when either
    // the height is -1 or the width differs. Without fadeFrom the row is painted at full opacity.
    struct State {
        int height = -1;
        int width = -1;
        std::optional<std::chrono::milliseconds> fadeFrom;
    };

    explicit Rows(const SpeechToTextModelType& model) : model_(model) {}
    int rowCount(const QModelIndex& parent) const override {
        // Counts the states and not the manager's messages: the view may only learn of rows
        // through the insert, remove and reset calls below.
        return parent.isValid() ? 0 : static_cast<int>(states.size());
    }
    // The row's words for assistive technology (the delegate paints it).
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
            return {};
        }
        const auto item = model_.itemAtIndex(static_cast<quint64>(index.row()));
        if (!item) {
            return {};
        }
        const std::optional<QDateTime> time = item->time();
        return item->author().trimmed() + QStringLiteral(", ") +
               (time ? mediumTimeText(*time, QLocale()) : QString()) + QStringLiteral(": ") +
               item->content();
    }
    // The row must lie between 0 and the present count, where the count itself appends. The state
    // changes between the begin and end calls, as Qt's model contract demands.
    void insertAt(int row, std::chrono::milliseconds now) {
        beginInsertRows({}, row, row);
        states.insert(states.begin() + row, State{-1, -1, now});
        endInsertRows();
    }
    void removeAt(int row) {
        beginRemoveRows({}, row, row);
        states.erase(states.begin() + row);
        endRemoveRows();
    }
    // For a row that exists already: its text is measured again, but no fade is started.
    void reloadRow(int row) {
        states[static_cast<std::size_t>(row)].height = -1;
        emit dataChanged(index(row), index(row));
    }
    // The new states have no fade time, so a reload shows its rows at once.
    void resetTo(int count) {
        beginResetModel();
        states.assign(static_cast<std::size_t>(count), State{});
        endResetModel();
    }
    void reloadAll() {
        for (State& state : states) {
            state.height = -1;
        }
        // With no rows the last index would be -1, which is no valid range to report.
        if (!states.empty()) {
            emit dataChanged(index(0), index(static_cast<int>(states.size()) - 1));
        }
    }

    // Shared with the delegate, which stores measured heights here, and with finishAnimation,
    // which clears the fade times. Changes in length must go through the methods above.
    std::vector<State> states;

private:
    const SpeechToTextModelType& model_;
};

class SpeechToTextViewController::Delegate final : public QStyledItemDelegate {
public:
    explicit Delegate(SpeechToTextViewController& owner)
        : QStyledItemDelegate(&owner), owner_(owner) {}

    // Fills a cell that is never shown and asks its layout for the height at the viewport's width,
    // then keeps the result in the row's state. Qt may ask for sizes very often, and without this
    // each call would lay out the text again.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int width = owner_.table_->viewport()->width();
        auto& state = owner_.rows_->states.at(static_cast<std::size_t>(index.row()));
        if (state.height < 0 || state.width != width) {
            auto& cell = *owner_.measureCell_;
            const auto item =
                owner_.viewModel_->itemAtIndex(static_cast<quint64>(index.row()));
            if (item) {
                cell.validateWithSpeechToTextItem(*item, {});
            } else {
                cell.reset();
            }
            cell.setTopSeparatorVisible(index.row() > 0);
            QWidget* content = cell.contentLayoutView();
            // Wrapped text has a height only for a given width; a layout without such text gives
            // its plain size hint.
            const int contentHeight = content->hasHeightForWidth()
                                          ? content->heightForWidth(width)
                                          : content->sizeHint().height();
            // One pixel for the separator that all rows but the first carry: content of 40 makes
            // row 0 40 high and row 1 41.
            state.height = contentHeight + (index.row() > 0 ? 1 : 0);
            state.width = width;
        }
        return {option.rect.width(), state.height};
    }
    // Draws background and cell for one row with a single reused cell widget, so nothing about the
    // previous row may be relied on: the contents, size and layout are set again each time.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto& state = owner_.rows_->states.at(static_cast<std::size_t>(index.row()));
        painter->save();
        if (state.fadeFrom) {
            const auto elapsed = owner_.clock_.now() - *state.fadeFrom;
            // 50 ms into the 200 ms fade gives 0.25. The clamp holds the value at 1 if a frame
            // comes after the end but before the fade time is cleared.
            painter->setOpacity(
                std::clamp(static_cast<double>(elapsed.count()) / kBatchAnimation.count(), 0.0, 1.0));
        }
        owner_.rowView_.drawBackgroundInRect(*painter, option.rect, false);
        auto& cell = *owner_.paintCell_;
        owner_.renderCell(index.row(), cell);
        cell.resize(option.rect.size());
        if (QLayout* layout = cell.layout()) {
            // The cell is never shown, so its layout would not run by itself and the labels would
            // keep the geometry of the row painted before.
            layout->activate();
        }
        // Drawn apart, then laid on the row: a widget rendered straight into
        // the painter of a paint in progress leaves nothing on the window.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Sized in device pixels to stay sharp: a 300 by 40 row at ratio 2 needs 600 by 80.
        // Setting the ratio on the image lets the cell still draw in logical units.
        QImage shot(option.rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels, so it must be cleared before drawing.
        shot.fill(Qt::transparent);
        // DrawChildren alone leaves out the cell's window background, which would cover the
        // rounded one drawn above.
        cell.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        painter->drawImage(option.rect.topLeft(), shot);
        painter->restore();
    }

private:
    SpeechToTextViewController& owner_;
};

// Needs a view model that is not null, as the row model keeps a reference to it. The widgets
// belong to this object through their parents; the two cells have no parent and are owned by
// unique pointers.
SpeechToTextViewController::SpeechToTextViewController(
    std::shared_ptr<SpeechToTextModelType> viewModel, AppClock& clock, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      clock_(clock),
      rows_(new Rows(*viewModel_)),
      table_(new SpeechToTextTableView(this)),
      clear_(new QPushButton(this)),
      shadow_(nullptr),
      measureCell_(std::make_unique<SpeechToTextTableCellView>()),
      paintCell_(std::make_unique<SpeechToTextTableCellView>()) {
    ORVO_DCHECK_GUI_THREAD();
    rows_->setParent(this);
    table_->setModel(rows_);
    table_->setItemDelegate(new Delegate(*this));
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A steady width: rows keep their measured heights while captions come.
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->setUniformItemSizes(false);
    table_->setFrameShape(QFrame::NoFrame);
    //% "Transcript"
    table_->setAccessibleName(qtTrId("Transcription_List_AccessibleName"));
    //% "Clear"
    clear_->setText(qtTrId("Transcription_Clear_Button_Title"));
    clear_->setAccessibleName(clear_->text());
    connect(clear_, &QPushButton::clicked, this, [this] { viewModel_->clear(); });
    // A child of the table outside any layout, so updateShadow has to place it whenever the size
    // changes.
    auto* shadow = new ShadowView(table_);
    shadow->start = shadowStartColor_;
    // The same colour at alpha 0, so the shade runs out completely at its lower edge.
    shadow->end = QColor(shadowStartColor_.red(), shadowStartColor_.green(),
                         shadowStartColor_.blue(), 0);
    shadow_ = shadow;
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateShadow(); });
    // The range can change while the value stays the same, for instance when rows are added or
    // removed, so both signals are needed.
    connect(table_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateShadow(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(table_, 1);
    layout->addWidget(clear_, 0, Qt::AlignRight);
    // Each of these can change how a caption's time reads, so the visible rows are measured and
    // painted again.
    for (const char* name : {"NSCurrentLocaleDidChangeNotification",
                             "NSSystemClockDidChangeNotification",
                             "NSSystemTimeZoneDidChangeNotification"}) {
        NotificationCenter::defaultCenter().observe(QString::fromLatin1(name), this,
                                                    [this](const Notification&) {
                                                        systemTimeRepresentationDidChange();
                                                    });
    }
    updateClearButton();
    updateShadow();
    // Its designed size, the width of the call window's side panels: the
    // side bar that shows it takes its width before it is ever shown.
    resize(272, 480);
}

SpeechToTextViewController::~SpeechToTextViewController() = default;

int SpeechToTextViewController::rowCount() const {
    return rows_->rowCount({});
}

// Built once from the explicit font and colour, or the application font and palette where none is
// set. The setters for either must reset it, or the old values stay in use.
SpeechToTextTextAttributes SpeechToTextViewController::iconDefaultTextAttributes() {
    if (!iconAttributes_) {
        QFont font = QGuiApplication::font();
        font.setPointSizeF(kIconTextPoints);
        iconAttributes_ = SpeechToTextTextAttributes{
            iconTextFont_.value_or(font),
            iconTextColor_.value_or(palette().color(QPalette::WindowText))};
    }
    return *iconAttributes_;
}

void SpeechToTextViewController::renderCell(int row, SpeechToTextTableCellView& cell) {
    // Settled at the first paint, when no colour has been set by then: the palette's button colour
    // is taken and kept.
    if (!iconBackground_.isValid()) {
        iconBackground_ = palette().color(QPalette::Button);
        icons_.setBackgroundColor(iconBackground_);
    }
    cell.setTopSeparatorVisible(row > 0);
    const auto item = viewModel_->itemAtIndex(static_cast<quint64>(row));
    if (!item) {
        cell.reset();
        return;
    }
    const SpeechToTextTextAttributes attributes = iconDefaultTextAttributes();
    cell.validateWithSpeechToTextItem(*item, [this, attributes](const QString& name, QSizeF size) {
        return icons_.iconImageForName(name, size, attributes);
    });
}

// With a maximum of 500, a value of 498 counts as the bottom and 497 does not. A list too short to
// scroll has 0 for both and counts as well.
bool SpeechToTextViewController::isNearBottom() const {
    if (table_->hasClickedRow()) {
        return false;
    }
    const QScrollBar* bar = table_->verticalScrollBar();
    return bar->maximum() - bar->value() < kNearEdge;
}

void SpeechToTextViewController::scrollToBottom() {
    QScrollBar* bar = table_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void SpeechToTextViewController::updateClearButton() {
    clear_->setEnabled(viewModel_->itemsCount() > 0);
}

void SpeechToTextViewController::updateShadow() {
    const QRect viewport = table_->viewport()->geometry();
    shadow_->setGeometry(viewport.x(), viewport.y(), viewport.width(), kShadowHeight);
    const bool scrolled = table_->verticalScrollBar()->value() > kNearEdge;
    shadow_->setVisible(rowCount() > 0 && scrolled);
    // Keeps the shadow above the table's other children, the viewport among them.
    shadow_->raise();
}

// An engaged pendingOperations_ means a batch is running or settling, even when the list is empty;
// then changes only collect. Neighbours of one kind merge and a change of kind starts a new entry:
// update 5, update 6, remove 0 becomes update {5, 6} and remove {0}, so updates and removals keep
// their order.
void SpeechToTextViewController::queue(const ZVTextIndexes& indexes, bool remove) {
    if (pendingOperations_) {
        auto& operations = *pendingOperations_;
        if (!operations.empty() && operations.back().isRemove == remove) {
            operations.back().addSet(indexes);
        } else {
            operations.push_back(remove ? SpeechToTextOperation::remove(indexes)
                                        : SpeechToTextOperation::update(indexes));
        }
        return;
    }
    runBatch({remove ? SpeechToTextOperation::remove(indexes)
                     : SpeechToTextOperation::update(indexes)});
    // From here on changes wait, until processPendingOperations finds nothing queued and resets
    // it.
    pendingOperations_.emplace();
}

void SpeechToTextViewController::viewModelDidUpdateItemsWithIndexes(const ZVTextIndexes& indexes) {
    ORVO_DCHECK_GUI_THREAD();
    queue(indexes, false);
}

void SpeechToTextViewController::viewModelDidRemoveItemsWithIndexes(const ZVTextIndexes& indexes) {
    ORVO_DCHECK_GUI_THREAD();
    queue(indexes, true);
}

// Applies the operations to the rows at once and then animates only their look: new rows fade in,
// and the list scrolls along if it stood at the bottom. Leaves a timer behind that handles what
// was queued meanwhile.
void SpeechToTextViewController::runBatch(std::vector<SpeechToTextOperation> operations) {
    if (operations.empty()) {
        return;
    }
    if (animationTimer_ != 0) {
        // The earlier animation is completed first, with its final scroll, so that the test for
        // the bottom below sees where the list would have ended up.
        finishAnimation(followBottom_);
    }
    // Must be read before the rows change: an insertion raises the maximum, and a list at its
    // bottom would no longer look like it.
    const bool follow = isNearBottom();
    const auto now = clock_.now();
    for (const SpeechToTextOperation& operation : operations) {
        // Each operation is placed against the rows shown when it begins.
        const int shown = rowCount();
        if (operation.isRemove) {
            // From the highest index down, so a removal does not shift the rows still to go. For
            // {1, 3}, row 3 goes first and row 1 is still row 1; the other way round, old row 4
            // would be taken instead of 3.
            for (auto it = operation.indexSet.rbegin(); it != operation.indexSet.rend(); ++it) {
                if (*it < static_cast<quint64>(rowCount())) {
                    rows_->removeAt(static_cast<int>(*it));
                }
            }
            continue;
        }
        for (const quint64 index : operation.indexSet) {
            // With 3 rows shown, the indexes {2, 3, 4} reload row 2 and insert rows 3 and 4. An
            // index past the end is appended: 7 would become row 3, since the model must not have
            // gaps.
            if (index >= static_cast<quint64>(shown)) {
                rows_->insertAt(static_cast<int>(std::min<quint64>(index, rowCount())), now);
            } else {
                rows_->reloadRow(static_cast<int>(index));
            }
        }
    }
    table_->relayout();
    followBottom_ = follow;
    scrollFrom_ = table_->verticalScrollBar()->value();
    animationStart_ = now;
    // Frames of the fade (and of the scroll when following) until the
    // group completes at 0.2 s.
    animationTimer_ = clock_.repeating(kAnimationFrame, this, [this] {
        const auto elapsed = clock_.now() - animationStart_;
        if (followBottom_ && elapsed < kBatchAnimation) {
            QScrollBar* bar = table_->verticalScrollBar();
            // Linear from the start value: from 100 towards 300, 50 ms in gives 150. The maximum
            // is read on every frame, so the target moves along if the rows grow.
            bar->setValue(scrollFrom_ + static_cast<int>((bar->maximum() - scrollFrom_) *
                                                         elapsed.count() / kBatchAnimation.count()));
        }
        table_->viewport()->update();
    });
    animationEndTimer_ =
        clock_.singleShot(kBatchAnimation, this, [this] { finishAnimation(followBottom_); });
    clock_.singleShot(kBatchSettle, this, [this] { processPendingOperations(); });
}

// Also called early, by a new batch or a reload, so both timers are cancelled here. Their ids go
// back to 0 because other methods take a nonzero id as a running animation.
void SpeechToTextViewController::finishAnimation(bool followBottom) {
    clock_.cancel(animationTimer_);
    clock_.cancel(animationEndTimer_);
    animationTimer_ = 0;
    animationEndTimer_ = 0;
    // Without a fade time the rows paint at full opacity, however far the fade had come.
    for (auto& state : rows_->states) {
        state.fadeFrom.reset();
    }
    if (followBottom) {
        scrollToBottom();
    }
    updateClearButton();
    table_->viewport()->update();
}

void SpeechToTextViewController::processPendingOperations() {
    std::optional<std::vector<SpeechToTextOperation>> operations = std::move(pendingOperations_);
    // A moved-from optional still counts as engaged, so it is reset here; if nothing was queued
    // the controller is idle again and the next change runs at once.
    pendingOperations_.reset();
    if (operations && !operations->empty()) {
        runBatch(std::move(*operations));
        // The batch just started has its own settling time, so changes must go on waiting.
        pendingOperations_.emplace();
    }
}

void SpeechToTextViewController::viewModelDidReloadItems() {
    ORVO_DCHECK_GUI_THREAD();
    // The reload shows every caption: changes queued before it are in it.
    if (pendingOperations_) {
        // Only the list is emptied. The optional stays engaged, so new changes still wait for the
        // settle timer that is already running.
        pendingOperations_->clear();
    }
    if (animationTimer_ != 0) {
        // No scroll at this point: the rows are replaced next, and the list goes to its bottom
        // after that.
        finishAnimation(false);
    }
    rows_->resetTo(static_cast<int>(viewModel_->itemsCount()));
    table_->relayout();
    scrollToBottom();
    updateClearButton();
    updateShadow();
}

void SpeechToTextViewController::reloadAllRows() {
    rows_->reloadAll();
    table_->relayout();
    table_->viewport()->update();
}

void SpeechToTextViewController::systemTimeRepresentationDidChange() {
    if (isViewVisible_ && rowCount() > 0) {
        reloadAllRows();
    }
}

void SpeechToTextViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    isViewVisible_ = true;
}

void SpeechToTextViewController::hideEvent(QHideEvent* event) {
    isViewVisible_ = false;
    QWidget::hideEvent(event);
}

void SpeechToTextViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Wrapped captions change height with the width.
    if (isViewVisible_ && table_->viewport()->width() != lastWidth_) {
        lastWidth_ = table_->viewport()->width();
        reloadAllRows();
    }
    updateShadow();
}

void SpeechToTextViewController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) {
        systemTimeRepresentationDidChange();
    }
}

void SpeechToTextViewController::setCellBackgroundColor(const QColor& color) {
    if (color == paintCell_->backgroundColor()) {
        return;
    }
    paintCell_->setBackgroundColor(color);
    // The painting cell is not on screen, so its change shows only when the list repaints.
    table_->viewport()->update();
}

void SpeechToTextViewController::setCellCornersRadius(double radius) {
    // Compared with the radius in use, not the last one asked for: from 4, a request for 4.3 is
    // ignored, and 4.6 after it is applied.
    if (std::abs(radius - rowView_.cornersRadius) < kRadiusChange) {
        return;
    }
    rowView_.cornersRadius = radius;
    table_->viewport()->update();
}

// An invalid colour hands the choice back to renderCell, which takes the palette's button colour
// at the next paint.
void SpeechToTextViewController::setIconImageDefaultBackgroundColor(const QColor& color) {
    iconBackground_ = color;
    icons_.setBackgroundColor(color);
    table_->viewport()->update();
}

void SpeechToTextViewController::setIconImageDefaultTextColor(const QColor& color) {
    iconTextColor_ = color;
    // Both stores depend on the colour: the attributes hold it, and icons already made were drawn
    // with it.
    iconAttributes_.reset();
    icons_.invalidate();
    table_->viewport()->update();
}

void SpeechToTextViewController::setIconImageDefaultTextFont(const QFont& font) {
    iconTextFont_ = font;
    iconAttributes_.reset();
    icons_.invalidate();
    table_->viewport()->update();
}

void SpeechToTextViewController::setTopShadowViewStartColor(const QColor& color) {
    shadowStartColor_ = color;
    // The cast holds because the constructor stores nothing but a ShadowView in this pointer.
    auto* shadow = static_cast<ShadowView*>(shadow_);
    shadow->start = color;
    shadow->end = QColor(color.red(), color.green(), color.blue(), 0);
    shadow->update();
}

SpeechToTextCoordinator::SpeechToTextCoordinator(AppClock& clock) : clock_(clock) {}

// The widget shares ownership of the view model, which may thus outlive this object; its raw
// pointers are cleared first. The widget is deleted here only while it has no parent, since
// otherwise the parent deletes it.
SpeechToTextCoordinator::~SpeechToTextCoordinator() {
    if (viewModel_) {
        viewModel_->setCoordinatorDelegate(nullptr);
        viewModel_->setViewDelegate(nullptr);
    }
    if (root_ && root_->parent() == nullptr) {
        delete root_.data();
    }
}

// Returns the same widget as long as it lives. Once it has been deleted, the next call builds a
// new one together with a new view model.
SpeechToTextViewController* SpeechToTextCoordinator::createRootViewController() {
    if (root_) {
        return root_;
    }
    viewModel_ = SpeechToTextViewModel::create();
    root_ = new SpeechToTextViewController(viewModel_, clock_);
    viewModel_->setViewDelegate(root_);
    viewModel_->setCoordinatorDelegate(this);
    // A parent may delete the widget at a time of its own, and this clears the view model's raw
    // pointer to it. The weak pointer keeps the connection from holding the view model alive.
    QObject::connect(root_, &QObject::destroyed, [model = std::weak_ptr(viewModel_)] {
        if (const auto self = model.lock()) {
            self->setViewDelegate(nullptr);
        }
    });
    return root_;
}

// Before the first createRootViewController() there is no view model, and the call has no effect.
void SpeechToTextCoordinator::setActive(bool active) {
    if (viewModel_) {
        viewModel_->setEnabled(active);
    }
}

bool SpeechToTextCoordinator::isActive() const {
    return viewModel_ && viewModel_->isEnabled();
}

void SpeechToTextCoordinator::start() {
    ORVO_DCHECK_GUI_THREAD();
    if (!root_) {
        createRootViewController();
    }
    // The order matters: the manager must be known for start() to attach to it and count its
    // captions, and the model must be enabled for captions already there to reach the view at
    // once.
    viewModel_->setTextManager(speechToTextInterface_);
    setActive(true);
    viewModel_->start();
}

void SpeechToTextCoordinator::stop() {
    ORVO_DCHECK_GUI_THREAD();
    if (!viewModel_) {
        return;
    }
    // Stopped first, while the manager is still known, so that the delegate can be taken back from
    // it.
    viewModel_->stop();
    viewModel_->setTextManager(nullptr);
}

// Passes the view model's notice on to the coordinator's own delegate, which is optional.
void SpeechToTextCoordinator::speechToTextViewModelDidStart() {
    if (delegate_ != nullptr) {
        delegate_->speechToTextDidStart();
    }
}

void SpeechToTextCoordinator::speechToTextViewModelDidStop() {
    if (delegate_ != nullptr) {
        delegate_->speechToTextDidStop();
    }
}

}  // namespace orvo
