// One row of the feedback path's per-file bookkeeping: a plain dictionary
// read through typed accessors. The feedback manager keys its table of user
// files by URL with these rows (the attachment role); the support screen's
// table shows head, tail, separator, summary and file rows (the support-row
// role), whose "attachment" entry is an attachment row. Every accessor reads
// the entries at the moment of the call and tolerates missing ones.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "Core/Base/AppError.h"

namespace orvo {

inline constexpr char kFeedbackManagerErrorDomain[] = "ZVFeedbackManagerErrorDomain";
inline constexpr char kFeedbackManagerErrorUserInfoOriginalError[] =
    "ZVFeedbackManagerErrorUserInfoOriginalError";
enum FeedbackManagerErrorCode : qint64 {
    kFeedbackManagerErrorFileTooBig = 1,
    kFeedbackManagerErrorNoFreeSpace = 2,
    kFeedbackManagerErrorLoadingFailed = 3,
};

// The support screen loader's status of one file load.
inline constexpr char kAsyncLoaderErrorDomain[] = "AsyncLoaderErrorDomain";
inline constexpr char kAsyncLoaderErrorUserInfoOriginalError[] = "originalError";
inline constexpr char kAsyncLoaderSizeNumberKey[] = "size_number";
enum AsyncLoaderErrorCode : qint64 {
    kAsyncLoaderErrorInvalidURL = 1,
    kAsyncLoaderErrorFileTooBig = 2,
    kAsyncLoaderErrorNoFreeSpace = 3,
    kAsyncLoaderErrorLoadingFailed = 4,
    kAsyncLoaderErrorGeneric = 5,
};
enum AsyncLoaderItemState : quint32 {
    kAsyncLoaderItemStarted = 0,  // progress 0.0
    kAsyncLoaderItemLoading = 1,  // progress 0.1 to 0.9
    kAsyncLoaderItemLoaded = 2,   // progress 1.0
    kAsyncLoaderItemFailed = 3,   // error set; progress where it stopped
    kAsyncLoaderItemCanceled = 4,  // progress where it stopped
};
struct AsyncLoaderItemStatus {
    quint32 state = kAsyncLoaderItemStarted;  // an AsyncLoaderItemState
    double progress = 0;  // 0.0 to 1.0
    std::optional<AppError> error;
    QVariantMap userInfo;  // "size_number": the file size in bytes
};

// Row keys.
inline constexpr char kFeedbackAttachmentStatusObjectKey[] = "ZVFeedbackAttachmentStatusObject";
inline constexpr char kFeedbackAttachmentSkipCleanUpKey[] = "ZVFeedbackAttachmentSkipCleanUp";
inline constexpr char kSupportRecordTypeIDKey[] = "typeID";
inline constexpr char kSupportRecordHeightKey[] = "height";
inline constexpr char kSupportRecordProgressKey[] = "progress";
inline constexpr char kSupportRecordURLKey[] = "url";
inline constexpr char kSupportRecordAttachmentKey[] = "attachment";
inline constexpr char kSupportRecordErrorReasonKey[] = "errorReason";
inline constexpr char kSupportRecordErrorStringKey[] = "errorString";

// Support row identifiers, and the types they read as.
inline constexpr char kSupportHeadIdentifier[] = "supportHeadIdentifier";
inline constexpr char kSupportTailIdentifier[] = "supportTailIdentifier";
inline constexpr char kSupportSeparatorIdentifier[] = "supportSeparatorIdentifier";
inline constexpr char kSummaryIdentifier[] = "summaryIdentifier";
inline constexpr char kSupportFileToUploadIdentifier[] = "supportFileToUploadIdentifier";
enum class SupportRecordType : int { Head = 0, Tail = 1, Separator = 2, Summary = 3, File = 4 };

enum class FeedbackAttachmentState : quint32 { None = 0, InProgress = 1, Loaded = 2, Ended = 3 };
enum class SupportRecordErrorReason : quint32 {
    None = 0,
    LoadingFailed = 1,
    FileTooBig = 2,
    NoFreeSpace = 3,
};

class FeedbackAttachmentRow {
public:
    // The plain entries, under the keys above. The status and attachment
    // entries hold shared objects, so a loader's later updates are seen.
    QVariantMap entries;

    // Attachment role.
    bool isValid() const;
    FeedbackAttachmentState state() const;
    quint64 size() const;
    // The status error in the feedback manager's domain, the loader's error
    // under kFeedbackManagerErrorUserInfoOriginalError.
    std::optional<AppError> error() const;
    void updateWithStatusObject(std::shared_ptr<AsyncLoaderItemStatus> status);
    std::shared_ptr<AsyncLoaderItemStatus> statusObject() const;
    bool isSkipCleanUp() const;
    void setSkipCleanUp(bool skip);

    // Support-row role. Texts are null for none.
    SupportRecordType type() const;
    QString identifier() const;
    float height() const;
    void setHeight(double height);
    float progress() const;
    void setProgress(double progress);
    QUrl url() const;
    QString fileName() const;
    std::shared_ptr<FeedbackAttachmentRow> object() const;
    // Stores the attachment and the error reason its error gives.
    void setObject(std::shared_ptr<FeedbackAttachmentRow> attachment);
    SupportRecordErrorReason errorReason() const;
    QString errorString() const;
    void setErrorString(const QString& text);
    QString infoString() const;
    bool isLoaded() const;
    quint64 fileSize() const;
};

}  // namespace orvo
