/*
 * Shows the feedback form as a column of cells rebuilt from a row structure, and passes the user's
 * actions to the view model, which answers through the view delegate methods. A change of the
 * files edits structure_ first and then goes through updateUI, which lays the rows out again and
 * sets the send and upload buttons. Heights are cached on the row records, so code that changes
 * what a row shows must reset its height before the next reloadData. Picked files get rows at once
 * but reach the view model after a delay; their loading comes back through handleProgress.
 */
#include "Settings/HVNSupportSettingsViewController.h"

#include <QEvent>
#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/FeedbackAttachmentRow.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

// The new rows are already on screen during this wait; loading begins after it.
constexpr auto kAddAttachmentsDelay = 500ms;
// Counted from the latest removal, since each one restarts the wait: three files removed in quick
// succession lead to one retry.
constexpr auto kRetryDelay = 1000ms;

// Tells the page when the visible width changes (a scroll bar came or went).
class WidthWatcher final : public QObject {
public:
    // As a child of the page, the watcher goes with the page that the callback captures.
    WidthWatcher(QObject* parent, std::function<void()> changed)
        : QObject(parent), changed_(std::move(changed)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            changed_();
        }
        // The event is passed on, not consumed, so the scroll area still sees its viewport's
        // resize.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> changed_;
};

}  // namespace

HVNSupportSettingsViewController::HVNSupportSettingsViewController(
    std::shared_ptr<HVNSupportSettingsViewModel> viewModel, AppClock& clock, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), clock_(clock) {
    scrollView_ = new QScrollArea(this);
    scrollView_->setWidgetResizable(true);
    scrollView_->setFrameShape(QFrame::NoFrame);
    // The page is as wide as the panel; it scrolls only up and down.
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_ = new QWidget(scrollView_);
    // The form as a whole, apart from the join screen's fields of the same
    // names behind the settings panel.
    tableView_->setAccessibleName(qtTrId("SupportSettingsFeedbackSection_Label_Text"));
    rowsLayout_ = new QVBoxLayout(tableView_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    rowsLayout_->setSizeConstraint(QLayout::SetNoConstraint);
    scrollView_->setWidget(tableView_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scrollView_);
    scrollView_->viewport()->installEventFilter(new WidthWatcher(this, [this] {
        // Acts only on a width other than the one the heights were measured for, so a resize that
        // leaves the width alone starts no reload. The reload is queued to run after the resize
        // event, not in the middle of it.
        if (loaded_ && scrollView_->viewport()->width() != measuredWidth_) {
            QMetaObject::invokeMethod(
                this, [this] { reloadData(); }, Qt::QueuedConnection);
        }
    }));
    if (viewModel_) {
        viewModel_->setViewDelegate(this);
    }
}

HVNSupportSettingsViewController::~HVNSupportSettingsViewController() {
    clock_.cancel(retryTimer_);
    // The view model is shared and may outlive the page, so it must not keep a pointer to it. The
    // check spares a delegate that has been set in the page's place.
    if (viewModel_ && viewModel_->viewDelegate() == this) {
        viewModel_->setViewDelegate(nullptr);
    }
    // The cells are children of tableView_ and are destroyed by the QWidget base, when the page's
    // own part is already gone. Until then they must not hold it as their delegate.
    if (headerCell_) {
        headerCell_->setDelegate(nullptr);
    }
    if (tailCell_) {
        tailCell_->setDelegate(nullptr);
    }
}

void HVNSupportSettingsViewController::setFileChooser(
    HVNSupportSettingsHeadCellView::FileChooser chooser) {
    // Kept as well as passed on: a chooser given before the form cell exists is applied when
    // headerCell() creates it.
    fileChooser_ = std::move(chooser);
    if (headerCell_) {
        headerCell_->setFileChooser(fileChooser_);
    }
}

HVNSupportSettingsHeadCellView* HVNSupportSettingsViewController::headerCell() {
    // Made on first use and kept through reloads, so typed text survives a change of rows. The
    // view delegate's setters may therefore come before loadView.
    if (!headerCell_) {
        headerCell_ = new HVNSupportSettingsHeadCellView(tableView_);
        headerCell_->setDelegate(this);
        headerCell_->setupView();
        if (fileChooser_) {
            headerCell_->setFileChooser(fileChooser_);
        }
    }
    return headerCell_;
}

HVNSupportSettingsTailCellView* HVNSupportSettingsViewController::tailCell() {
    if (!tailCell_) {
        tailCell_ = new HVNSupportSettingsTailCellView(tableView_);
        tailCell_->setDelegate(this);
        tailCell_->setClock(&clock_);
        tailCell_->setupView();
        // The page address is read once, when the cell is made; without settings the cell is given
        // no support URL.
        if (viewModel_ && viewModel_->environment().settings) {
            tailCell_->setSupportURL(QUrl(viewModel_->environment().settings->communityPageURL()));
        }
    }
    return tailCell_;
}

void HVNSupportSettingsViewController::loadView() {
    ORVO_DCHECK_GUI_THREAD();
    if (loaded_) {
        return;
    }
    // Set first, because reloadData does nothing before it and didLoadView calls straight back
    // into setSendingStatusText, which lays the rows out only when loaded_ is true. It also makes
    // a nested loadView return at once.
    loaded_ = true;
    structure_ = HVNSupportSettingsStructure();
    minimalNotLoadedFileSize_ = kNoSize;
    headerCell();
    tailCell();
    reloadData();
    if (viewModel_) {
        viewModel_->didLoadView();
    }
    // Comes after didLoadView, whose calls to the page touch the tail cell, so that updateUI has
    // the last word on both buttons.
    updateUI();
}

void HVNSupportSettingsViewController::showEvent(QShowEvent* event) {
    loadView();
    QWidget::showEvent(event);
}

void HVNSupportSettingsViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
}

void HVNSupportSettingsViewController::didShowTab() {
    // The tab may be shown before the first show event, so the set-up is ensured here too.
    // didShowView then fills in the name and e-mail again.
    loadView();
    if (viewModel_) {
        viewModel_->didShowView();
    }
    reloadData();
}

// Gives the two kept cells for the head and tail, but a new cell for another row. The caller may
// destroy a new cell and must leave the kept ones alone.
SelfSizedTableCellView* HVNSupportSettingsViewController::makeCell(qsizetype row) {
    const auto& record = structure_.records().at(row);
    switch (record->type()) {
        case SupportRecordType::Head:
            headerCell()->setDelegate(this);
            return headerCell();
        case SupportRecordType::Tail:
            tailCell()->setDelegate(this);
            return tailCell();
        case SupportRecordType::Separator:
            return new HVNSupportSettingsSeparatorCellView(tableView_);
        case SupportRecordType::Summary: {
            auto* cell = new HVNSupportSettingsSummaryCellView(tableView_);
            fillCell(*cell, *record);
            return cell;
        }
        case SupportRecordType::File: {
            auto* cell = new HVNSupportSettingsFileToUploadCellView(tableView_);
            fillCell(*cell, *record);
            cell->setDelegate(this);
            return cell;
        }
    }
    return nullptr;
}

void HVNSupportSettingsViewController::fillCell(SelfSizedTableCellView& cell,
                                                const FeedbackAttachmentRow& record) {
    // Used both for cells on screen and for cells made to be measured, so a height is taken with
    // the same texts the row will show. Other cell types are left as they are.
    if (auto* summary = qobject_cast<HVNSupportSettingsSummaryCellView*>(&cell)) {
        summary->setInfoString(record.infoString());
        summary->setErrorString(record.errorString());
    } else if (auto* file = qobject_cast<HVNSupportSettingsFileToUploadCellView*>(&cell)) {
        file->setFileName(record.fileName());
        file->validateWithProgress(record.progress(), record.infoString(), record.errorString(),
                                   static_cast<unsigned>(record.errorReason()));
    }
}

SelfSizedTableCellView* HVNSupportSettingsViewController::viewForRow(qsizetype row) const {
    return row >= 0 && row < rowViews_.size() ? rowViews_[row].data() : nullptr;
}

qsizetype HVNSupportSettingsViewController::rowForView(const QWidget* cell) const {
    // Cells replaced by a reload are no longer in rowViews_, so a late request from one of them
    // finds no row and is dropped by the caller.
    for (qsizetype row = 0; row < rowViews_.size(); ++row) {
        if (rowViews_[row] == cell) {
            return row;
        }
    }
    return HVNSupportSettingsStructure::kNotFound;
}

double HVNSupportSettingsViewController::heightOfRow(qsizetype row) {
    if (row < 0 || row >= numberOfRows()) {
        return 0;
    }
    const auto record = structure_.records().at(row);
    // Only a height above zero counts as measured; the -1 written by noteHeightOfRowChanged leads
    // to a new measurement.
    if (record->height() > 0) {
        return record->height();
    }
    const double width = scrollView_->viewport()->width();
    double height = 0;
    // The kept cells are measured in place. Through the default branch they would end up in the
    // unique_ptr, and the form would be deleted with what the user typed.
    switch (record->type()) {
        case SupportRecordType::Head:
            height = headerCell()->minimalCellViewHeightForWidth(width);
            break;
        case SupportRecordType::Tail:
            height = tailCell()->minimalCellViewHeightForWidth(width);
            break;
        default: {
            // Measured on a fresh cell with the values it shows.
            std::unique_ptr<SelfSizedTableCellView> cell(makeCell(row));
            cell->hide();
            height = cell->minimalCellViewHeightForWidth(
                width, [&](SelfSizedTableCellView& c) { fillCell(c, *record); });
            break;
        }
    }
    if (record->type() == SupportRecordType::Summary) {
        // A summary without text collapses to one point.
        height = std::max(height, 1.0);
    }
    structure_.setHeight(height, row);
    return height;
}

void HVNSupportSettingsViewController::reloadData() {
    if (!loaded_) {
        return;
    }
    const int width = scrollView_->viewport()->width();
    // Cached heights hold for one width, so a new width voids them all. At the same width a reload
    // measures only the rows without a valid height.
    if (width != measuredWidth_) {
        measuredWidth_ = width;
        for (qsizetype row = 0; row < numberOfRows(); ++row) {
            structure_.setHeight(-1, row);
        }
    }
    for (const auto& view : std::as_const(rowViews_)) {
        if (!view) {
            continue;
        }
        // The head and tail cells only leave the layout here and are added again below; the cells
        // between them are replaced.
        rowsLayout_->removeWidget(view);
        if (view != headerCell_ && view != tailCell_) {
            // Later: the request may come from inside this cell.
            view->hide();
            view->deleteLater();
        }
    }
    rowViews_.clear();
    // Clears what is left in the layout, such as the stretch of the previous reload, which would
    // otherwise pile up. Deleting a layout item does not delete its widget.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        delete item;
    }
    for (qsizetype row = 0; row < numberOfRows(); ++row) {
        SelfSizedTableCellView* cell = makeCell(row);
        // Rounded up so that no fraction is cut off: a measured 41.2 becomes 42.
        cell->setFixedHeight(static_cast<int>(std::ceil(heightOfRow(row))));
        rowsLayout_->addWidget(cell);
        cell->show();
        rowViews_ << cell;
    }
    // Takes up the spare height, so a short page keeps its rows at the top.
    rowsLayout_->addStretch(1);
}

void HVNSupportSettingsViewController::noteHeightOfRowChanged(qsizetype row) {
    // Only marks the height as unknown. The screen changes at the next reloadData, which the
    // caller has to start.
    structure_.setHeight(-1, row);
}

void HVNSupportSettingsViewController::updateUI() {
    // A change to one file can change the summary's text, so its old height is not reused.
    const qsizetype summary = structure_.summaryRecordIndex();
    if (summary != HVNSupportSettingsStructure::kNotFound) {
        noteHeightOfRowChanged(summary);
    }
    reloadData();
    const bool sending = viewModel_ && viewModel_->isSending();
    // Never while the page's message is on its way, nor while a file failed.
    tailCell()->setSendingButtonEnabled(!sending && !structure_.isHasFailedRecords());
    // Off only while the smallest file not loaded still does not fit: with 6 MB and 4 MB waiting,
    // the view model is asked about 4 MB. kNoSize means no such size is known, and the button
    // stays on.
    headerCell()->setUploadFilesButtonEnabled(
        minimalNotLoadedFileSize_ == kNoSize ||
        (viewModel_ && viewModel_->isCanAddAttachmentWithSize(minimalNotLoadedFileSize_)));
}

void HVNSupportSettingsViewController::headerCellDidAcceptUploadFileURLs(
    HVNSupportSettingsHeadCellView* /*cell*/, const QList<QUrl>& urls) {
    if (urls.isEmpty() || numberOfRows() == 0) {
        return;
    }
    // The structure does not check for duplicates, so they are dropped here, both against the
    // files already listed and within the pick: with a.txt attached, picking b.txt, a.txt, b.txt
    // leaves b.txt once.
    QList<QUrl> taken;
    for (const QUrl& url : urls) {
        if (!uniqueAttachmentURLs_.contains(url) && !taken.contains(url)) {
            taken << url;
        }
    }
    if (taken.isEmpty()) {
        return;
    }
    // Entered before the delay starts, so the same file picked again during it is already known.
    for (const QUrl& url : taken) {
        uniqueAttachmentURLs_.insert(url);
    }
    // The files of one pick go in by encoded URL, whatever the order of picking; a later pick is
    // sorted on its own.
    std::sort(taken.begin(), taken.end(), [](const QUrl& a, const QUrl& b) {
        return a.toString(QUrl::FullyEncoded) < b.toString(QUrl::FullyEncoded);
    });
    structure_.addAttachmentRecordsForURLs(taken);
    updateUI();
    clock_.singleShot(kAddAttachmentsDelay, this, [this, taken] {
        // A file removed meanwhile is not attached.
        QList<QUrl> still;
        for (const QUrl& url : taken) {
            if (uniqueAttachmentURLs_.contains(url)) {
                still << url;
            }
        }
        if (viewModel_ && !still.isEmpty()) {
            viewModel_->didAddAttachments(still);
        }
    });
}

void HVNSupportSettingsViewController::handleProgress(double progress,
                                                      FeedbackAttachmentRow* attachment,
                                                      const QUrl& url) {
    // Loading runs on its own, so a report may find that the user has already removed the row; it
    // then changes nothing.
    const qsizetype row = structure_.indexOfAttachmentRecordForURL(url);
    if (row == HVNSupportSettingsStructure::kNotFound) {
        return;
    }
    const auto record = structure_.attachmentRecordAtIndex(row);
    const double previous = record ? record->progress() : 0;
    HVNSupportSettingsStructure::Record object;
    double recorded = 0;
    bool measure = true;
    // The attachment is copied because the caller's object may be short-lived, like the local
    // failed row in the view model's didAddAttachments. A null attachment counts as None and
    // stores the progress without an object.
    switch (attachment ? attachment->state() : FeedbackAttachmentState::None) {
        case FeedbackAttachmentState::Ended: {
            const quint64 size = attachment->size();
            // Keeps the smallest known size, the one that needs the least room on a retry. 8 MB
            // and then 5 MB give 5 MB, and a later 7 MB changes nothing. A size of 0 is left out,
            // as it would win each comparison.
            if (size != 0 && size < minimalNotLoadedFileSize_) {
                minimalNotLoadedFileSize_ = size;
            }
            object = std::make_shared<FeedbackAttachmentRow>(*attachment);
            break;
        }
        case FeedbackAttachmentState::Loaded:
            object = std::make_shared<FeedbackAttachmentRow>(*attachment);
            break;
        case FeedbackAttachmentState::InProgress:
            object = std::make_shared<FeedbackAttachmentRow>(*attachment);
            recorded = progress;
            // The progress bar becomes visible now.
            measure = previous < 0.001;
            break;
        case FeedbackAttachmentState::None:
            recorded = progress;
            break;
    }
    structure_.updateAttachmentRecordAtIndex(row, recorded, object);
    // For progress reports of 0, 0.2 and 0.5 on a new row, the first two reset the height, as the
    // progress before each was 0; the third keeps it.
    if (measure) {
        noteHeightOfRowChanged(row);
    }
    updateUI();
}

void HVNSupportSettingsViewController::fileCellDidReceiveRemoveRequest(
    HVNSupportSettingsFileToUploadCellView* cell) {
    const qsizetype row = rowForView(cell);
    if (row == HVNSupportSettingsStructure::kNotFound) {
        return;
    }
    const auto record = structure_.attachmentRecordAtIndex(row);
    if (!record || !record->url().isValid()) {
        return;
    }
    const QUrl url = record->url();
    const bool wasLoaded = record->isLoaded();
    const quint64 size = record->fileSize();
    if (!structure_.removeAttachmentRecordAtIndex(row)) {
        return;
    }
    if (viewModel_) {
        viewModel_->removeAttachmentForURL(url);
    }
    uniqueAttachmentURLs_.remove(url);
    // The summary row exists only while files are attached, so its absence means the last file has
    // just gone.
    if (structure_.summaryRecordIndex() != HVNSupportSettingsStructure::kNotFound) {
        clock_.cancel(retryTimer_);
        retryTimer_ = 0;
        // The minimum is searched again only if the removed file may have set it. With 3, 5 and 9
        // MB not loaded, removing 3 gives 5, while removing 9 leaves 3.
        if (!wasLoaded && size != 0 && size <= minimalNotLoadedFileSize_) {
            quint64 minimum = kNoSize;
            structure_.enumerateAttachmentRecordsUsingBlock([&](const auto& r, bool&) {
                if (!r->isLoaded() && r->fileSize() != 0) {
                    minimum = std::min(minimum, r->fileSize());
                }
            });
            minimalNotLoadedFileSize_ = minimum;
        }
        retryTimer_ = clock_.singleShot(kRetryDelay, this, [this] {
            retryTimer_ = 0;
            tryToReloadNotLoadedItems();
        });
    } else {
        minimalNotLoadedFileSize_ = kNoSize;
    }
    updateUI();
}

void HVNSupportSettingsViewController::tryToReloadNotLoadedItems() {
    // If the smallest waiting file does not fit, no larger one will, so nothing is tried.
    if (!viewModel_ || minimalNotLoadedFileSize_ == kNoSize ||
        !viewModel_->isCanAddAttachmentWithSize(minimalNotLoadedFileSize_)) {
        return;
    }
    const auto urls = structure_.attachmentRecordsToReload();
    if (urls && !urls->isEmpty()) {
        // Reset before the call, because didAddAttachments can report a failure at once through
        // handleProgress, and a size reported there must count towards the new minimum.
        minimalNotLoadedFileSize_ = kNoSize;
        viewModel_->didAddAttachments(*urls);
    }
}

void HVNSupportSettingsViewController::clearAttachments() {
    // The view model calls this method after a successful send and is called back here to drop its
    // own files. An add still waiting for its delay finds its URLs gone from the set and attaches
    // nothing.
    if (viewModel_) {
        viewModel_->removeAllAttachments();
    }
    uniqueAttachmentURLs_.clear();
    minimalNotLoadedFileSize_ = kNoSize;
    clock_.cancel(retryTimer_);
    retryTimer_ = 0;
    structure_.removeAllAttachmentRecords();
    updateUI();
}

void HVNSupportSettingsViewController::tailCellDidChangeLogFileAttachedOn(
    HVNSupportSettingsTailCellView* /*cell*/, bool on) {
    if (viewModel_) {
        viewModel_->didSelectAttachLogFilesOn(on);
    }
}

void HVNSupportSettingsViewController::tailCellDidRequestSendFeedback(
    HVNSupportSettingsTailCellView* /*cell*/) {
    validateFields();
}

void HVNSupportSettingsViewController::validateFields() {
    if (!viewModel_) {
        return;
    }
    HVNSupportSettingsHeadCellView* head = headerCell();
    const QString message = head->message();
    const std::pair<QString, int> fields[] = {
        {head->userName(), HVNSupportFieldUserName},
        {head->email(), HVNSupportFieldEmail},
        {head->roomNumber(), HVNSupportFieldRoomNumber},
        {message, HVNSupportFieldMessage},
        {HVNSupportSettingsHeadCellView::localizedStringForTopicType(head->topicType()),
         HVNSupportFieldTopic}};
    // Stops at the first field that fails, so one press reports one problem. The view model also
    // calls showError for a field that passes, with an empty text.
    for (const auto& [text, type] : fields) {
        if (!viewModel_->validateField(text, type)) {
            return;
        }
    }
    viewModel_->didPressFeedbackButton(head->userName(), head->email(), head->roomNumber(), message,
                                       head->topicType());
}

void HVNSupportSettingsViewController::setLogFilesAttachedOn(bool on) {
    tailCell()->setLogFileAttachedOn(on);
}

void HVNSupportSettingsViewController::startSendingProgressAnimation() {
    tailCell()->startProgressAnimation();
}

void HVNSupportSettingsViewController::stopSendingProgressAnimation() {
    tailCell()->stopProgressAnimation();
    // A failed file still keeps the button off.
    if (structure_.isHasFailedRecords()) {
        tailCell()->setSendingButtonEnabled(false);
    }
}

void HVNSupportSettingsViewController::setSendingStatusText(const QString& text) {
    tailCell()->setSendingStatus(text);
    // The status belongs to the tail, which is the last row: row 1 without files, row 4 with one
    // file, after the separator, the file and the summary.
    const qsizetype tail = numberOfRows() - 1;
    if (loaded_ && tail >= 0) {
        noteHeightOfRowChanged(tail);
        reloadData();
    }
}

void HVNSupportSettingsViewController::setUserNameText(const QString& text) {
    headerCell()->setUserName(text);
}

void HVNSupportSettingsViewController::setEmailText(const QString& text) {
    headerCell()->setEmail(text);
}

void HVNSupportSettingsViewController::setMessageText(const QString& text) {
    headerCell()->setMessage(text);
}

void HVNSupportSettingsViewController::setTopicType(int tag) {
    headerCell()->setTopicType(tag);
}

void HVNSupportSettingsViewController::showError(const QString& error, int fieldType) {
    headerCell()->showError(error, fieldType);
    // Before loadView there is no layout to refresh; the kept cell already has the error when the
    // rows are first laid out.
    if (loaded_) {
        // The error line changes the form's height.
        noteHeightOfRowChanged(0);
        reloadData();
    }
}

}  // namespace orvo
