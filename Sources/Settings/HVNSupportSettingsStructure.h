// The row model of the support and feedback page: the head row (the
// feedback form), then, only while files are attached, a separator, one row
// per file and a summary, and last the tail row (log option, send button).
// It keeps one record per row, the attached URLs in row order and the files
// whose loading failed; it translates table rows to positions in the file
// list and back, and gives the page the rows each change inserted or
// removed. No views; GUI thread.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace orvo {

class FeedbackAttachmentRow;

// A contiguous run of table rows.
struct HVNSupportSettingsRows {
    qsizetype first = 0;
    qsizetype count = 0;
    qsizetype last() const { return first + count - 1; }
    bool operator==(const HVNSupportSettingsRows&) const = default;
};

class HVNSupportSettingsStructure {
public:
    using Record = std::shared_ptr<FeedbackAttachmentRow>;
    // No such row.
    static constexpr qsizetype kNotFound = -1;
    // The bytes the summary names as the attachments' limit.
    static constexpr quint64 kUploadLimitBytes = 10'000'000;

    static QString headerCellIdentifier();
    static QString tailCellIdentifier();

    // [head, tail].
    HVNSupportSettingsStructure();

    const QList<Record>& records() const { return orderedRecords_; }
    qsizetype basicRecordsCount() const { return 2; }
    qsizetype headRecordsCount() const { return headRecordsCount_; }
    qsizetype tailRecordsCount() const { return tailRecordsCount_; }

    // Nothing for a row at or past the end.
    void setHeight(double height, qsizetype row);
    // The record of a file row, else null.
    Record attachmentRecordAtIndex(qsizetype row) const;
    Record mutableAttachmentRecordAtIndex(qsizetype row) const;

    // The rows inserted; nullopt for no URLs. Duplicates are not checked.
    std::optional<HVNSupportSettingsRows> addAttachmentRecordsForURLs(const QList<QUrl>& urls);
    // The rows removed (with the separator and summary for the last file);
    // nullopt when `row` is not a file row.
    std::optional<HVNSupportSettingsRows> removeAttachmentRecordAtIndex(qsizetype row);
    // nullopt when no file is attached.
    std::optional<HVNSupportSettingsRows> removeAllAttachmentRecords();
    // A new attachment state of a file row (null: none); nothing for
    // another row.
    void updateAttachmentRecordAtIndex(qsizetype row, double progress, Record object);
    // URLs of file rows not loaded, in row order; nullopt without files.
    std::optional<QList<QUrl>> attachmentRecordsToReload() const;
    qsizetype indexOfAttachmentRecordForURL(const QUrl& url) const;
    // File rows in order, until `stop` is set.
    void enumerateAttachmentRecordsUsingBlock(
        const std::function<void(const Record&, bool& stop)>& block) const;
    qsizetype summaryRecordIndex() const;
    bool isHasFailedRecords() const;
    qsizetype attachmentIndexToRaw(qsizetype position) const;
    qsizetype rawIndexToAttachment(qsizetype row) const;
    // The summary's text: the size-limit text while a file is out of limit,
    // else empty; its height is measured again.
    void updateSummaryRecord();

    const QSet<QUrl>& failedURLs() const { return failedURLs_; }
    const QSet<QUrl>& failedOutOfLimitURLs() const { return failedOutOfLimitURLs_; }

private:
    QList<Record> orderedRecords_;
    QList<QUrl> orderedURLs_;
    QSet<QUrl> failedURLs_;
    QSet<QUrl> failedOutOfLimitURLs_;
    qsizetype headRecordsCount_ = 1;
    qsizetype tailRecordsCount_ = 1;
};

}  // namespace orvo
