/*
 * Keeps the ordered row list behind the support page, along with the file URLs and the sets of
 * URLs whose upload failed. The form comes first and the send row last; once files are attached, a
 * separator, one row per file and a summary lie between them. The head and tail counts grow and
 * shrink with the separator and summary, and index conversions rest on them, so rows, URLs and
 * counts must change together. Adding and removing return the affected row range, which lets a
 * caller change its view to match. Upload results pass through the update method into the failure
 * sets, from which the summary's error text is rebuilt.
 */
#include "Settings/HVNSupportSettingsStructure.h"

#include "App/Bridge/FeedbackAttachmentRow.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/UploadFileSize.h"

namespace orvo {

namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

HVNSupportSettingsStructure::Record makeRecord(const char* identifier) {
    auto record = std::make_shared<FeedbackAttachmentRow>();
    record->entries.insert(key(kSupportRecordTypeIDKey), key(identifier));
    return record;
}

HVNSupportSettingsStructure::Record fileRecord(const QUrl& url) {
    auto record = makeRecord(kSupportFileToUploadIdentifier);
    record->entries.insert(key(kSupportRecordURLKey), url);
    return record;
}

}  // namespace

QString HVNSupportSettingsStructure::headerCellIdentifier() {
    return key(kSupportHeadIdentifier);
}

QString HVNSupportSettingsStructure::tailCellIdentifier() {
    return key(kSupportTailIdentifier);
}

HVNSupportSettingsStructure::HVNSupportSettingsStructure() {
    orderedRecords_ = {makeRecord(kSupportHeadIdentifier), makeRecord(kSupportTailIdentifier)};
}

void HVNSupportSettingsStructure::setHeight(double height, qsizetype row) {
    ORVO_DCHECK_GUI_THREAD();
    if (row >= 0 && row < orderedRecords_.size()) {
        orderedRecords_[row]->setHeight(height);
    }
}

HVNSupportSettingsStructure::Record HVNSupportSettingsStructure::attachmentRecordAtIndex(
    qsizetype row) const {
    // Null stands both for a row out of range and for one that isn't a file, so callers can pass
    // any row number unchecked.
    if (row < 0 || row >= orderedRecords_.size()) {
        return nullptr;
    }
    const Record& record = orderedRecords_[row];
    return record->identifier() == QLatin1String(kSupportFileToUploadIdentifier) ? record
                                                                                 : nullptr;
}

HVNSupportSettingsStructure::Record HVNSupportSettingsStructure::mutableAttachmentRecordAtIndex(
    qsizetype row) const {
    // The same shared record, not a copy: changes made through it show in the structure.
    return attachmentRecordAtIndex(row);
}

// The returned range is numbered as after the insertion. With no URLs nothing changes and there is
// no range.
std::optional<HVNSupportSettingsRows> HVNSupportSettingsStructure::addAttachmentRecordsForURLs(
    const QList<QUrl>& urls) {
    ORVO_DCHECK_GUI_THREAD();
    if (urls.isEmpty()) {
        return std::nullopt;
    }
    QList<Record> added;
    qsizetype at = 0;
    if (orderedRecords_.size() == basicRecordsCount()) {
        // Read before the count grows, so the separator lands right behind the form. Two first
        // files give four new rows: separator, file, file, summary.
        at = headRecordsCount_;
        added << makeRecord(kSupportSeparatorIdentifier);
        for (const QUrl& url : urls) {
            added << fileRecord(url);
        }
        added << makeRecord(kSummaryIdentifier);
        ++headRecordsCount_;
        ++tailRecordsCount_;
    } else {
        // Later files go behind the existing ones and before the summary. With one file there are
        // 5 rows and a tail count of 2, so insertion starts at row 3.
        at = orderedRecords_.size() - tailRecordsCount_;
        for (const QUrl& url : urls) {
            added << fileRecord(url);
        }
    }
    for (qsizetype i = 0; i < added.size(); ++i) {
        orderedRecords_.insert(at + i, added[i]);
    }
    orderedURLs_ << urls;
    return HVNSupportSettingsRows{at, added.size()};
}

// The returned range is numbered as before the removal. Rows other than files are refused.
std::optional<HVNSupportSettingsRows> HVNSupportSettingsStructure::removeAttachmentRecordAtIndex(
    qsizetype row) {
    ORVO_DCHECK_GUI_THREAD();
    const Record record = attachmentRecordAtIndex(row);
    const qsizetype position = rawIndexToAttachment(row);
    if (!record || position == kNotFound || position >= orderedURLs_.size()) {
        return std::nullopt;
    }
    // Copied, since the list entry is gone by the time the failure sets are cleaned.
    const QUrl url = orderedURLs_[position];
    HVNSupportSettingsRows removed;
    if (orderedURLs_.size() < 2) {
        // The last file takes the separator and summary with it. Lowering the head count first,
        // from 2 to 1, makes it the separator's row, so rows 1 to 3 go.
        --headRecordsCount_;
        --tailRecordsCount_;
        removed = {headRecordsCount_, 3};
        orderedURLs_.clear();
    } else {
        removed = {row, 1};
        orderedURLs_.removeAt(position);
    }
    orderedRecords_.remove(removed.first, removed.count);
    failedURLs_.remove(url);
    failedOutOfLimitURLs_.remove(url);
    updateSummaryRecord();
    return removed;
}

std::optional<HVNSupportSettingsRows> HVNSupportSettingsStructure::removeAllAttachmentRecords() {
    ORVO_DCHECK_GUI_THREAD();
    if (orderedURLs_.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype files = orderedURLs_.size();
    --headRecordsCount_;
    --tailRecordsCount_;
    orderedURLs_.clear();
    // The files plus separator and summary: three files make five rows, starting at the separator.
    const HVNSupportSettingsRows removed{headRecordsCount_, files + 2};
    orderedRecords_.remove(removed.first, removed.count);
    failedURLs_.clear();
    failedOutOfLimitURLs_.clear();
    updateSummaryRecord();
    return removed;
}

void HVNSupportSettingsStructure::updateAttachmentRecordAtIndex(qsizetype row, double progress,
                                                                Record object) {
    ORVO_DCHECK_GUI_THREAD();
    const Record record = attachmentRecordAtIndex(row);
    if (!record) {
        return;
    }
    const QUrl url = record->url();
    // A result without an error, or no result at all, clears an earlier failure of this URL. The
    // error is read here because the object is moved into the record below.
    if (const auto error = object ? object->error() : std::nullopt) {
        failedURLs_.insert(url);
        if (error->domain == QLatin1String(kFeedbackManagerErrorDomain) &&
            error->code == kFeedbackManagerErrorNoFreeSpace) {
            // In both sets: this one alone decides the summary's text.
            failedOutOfLimitURLs_.insert(url);
        }
    } else {
        failedURLs_.remove(url);
        failedOutOfLimitURLs_.remove(url);
    }
    record->setObject(std::move(object));
    record->setProgress(progress);
    updateSummaryRecord();
}

// No value means no files are attached; an empty list means all of them are loaded.
std::optional<QList<QUrl>> HVNSupportSettingsStructure::attachmentRecordsToReload() const {
    if (orderedURLs_.isEmpty()) {
        return std::nullopt;
    }
    QList<QUrl> urls;
    for (qsizetype i = 0; i < orderedURLs_.size(); ++i) {
        const Record record = attachmentRecordAtIndex(attachmentIndexToRaw(i));
        if (record && !record->isLoaded()) {
            urls << orderedURLs_[i];
        }
    }
    return urls;
}

qsizetype HVNSupportSettingsStructure::indexOfAttachmentRecordForURL(const QUrl& url) const {
    const qsizetype position = orderedURLs_.indexOf(url);
    // The first match counts if a URL was attached twice.
    return position < 0 ? kNotFound : position + headRecordsCount_;
}

void HVNSupportSettingsStructure::enumerateAttachmentRecordsUsingBlock(
    const std::function<void(const Record&, bool& stop)>& block) const {
    // A copy: the block may change the structure.
    const QList<Record> records = orderedRecords_;
    for (const Record& record : records) {
        if (record->identifier() != QLatin1String(kSupportFileToUploadIdentifier)) {
            continue;
        }
        bool stop = false;
        block(record, stop);
        if (stop) {
            return;
        }
    }
}

qsizetype HVNSupportSettingsStructure::summaryRecordIndex() const {
    // A tail count below 2 means only the send row is there. With two files, 6 rows less 2 gives
    // row 4.
    return tailRecordsCount_ < 2 ? kNotFound : orderedRecords_.size() - tailRecordsCount_;
}

bool HVNSupportSettingsStructure::isHasFailedRecords() const {
    return !failedURLs_.isEmpty() || !failedOutOfLimitURLs_.isEmpty();
}

qsizetype HVNSupportSettingsStructure::attachmentIndexToRaw(qsizetype position) const {
    if (position < 0 || position >= orderedURLs_.size()) {
        return kNotFound;
    }
    return position + headRecordsCount_;
}

qsizetype HVNSupportSettingsStructure::rawIndexToAttachment(qsizetype row) const {
    // Only the end of the whole list is checked, so the summary row also yields a position, one
    // past the last file. The removal therefore compares the position with the URL count too.
    if (row < headRecordsCount_ || row >= orderedRecords_.size()) {
        return kNotFound;
    }
    return row - headRecordsCount_;
}

void HVNSupportSettingsStructure::updateSummaryRecord() {
    const qsizetype row = summaryRecordIndex();
    if (row == kNotFound) {
        return;
    }
    const Record& summary = orderedRecords_[row];
    // The error stays until the last file over the limit is removed or updated without that error.
    if (failedOutOfLimitURLs_.isEmpty()) {
        summary->setErrorString(QStringLiteral(""));
    } else {
        //% "Files over %1 in all cannot be attached."
        summary->setErrorString(qtTrId("SupportSettings_UploadFilesError_Size_Text")
                                    .arg(FormatUploadFileSize(kUploadLimitBytes)));
    }
    // A changed text can wrap to another number of lines, so the height stored for the old one
    // must not stay.
    summary->setHeight(-1);
}

}  // namespace orvo
