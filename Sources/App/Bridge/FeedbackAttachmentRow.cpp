/*
 * Stores one feedback row as a map from string keys to variants and turns the entries into typed
 * answers. In the attachment role a row reads its state, size and error out of a shared loader
 * status, which can change after it was stored. In the support role it holds such a row and asks
 * it for size and load state. The error reason is the exception: it is worked out when the
 * attachment is set and kept as its own entry, so a later status change shows in the size but not
 * in the reason until the attachment is set again.
 */
#include "App/Bridge/FeedbackAttachmentRow.h"

#include <QHash>

#include "UIControls/UploadFileSize.h"

namespace orvo {

namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// Expects a result of error(), not a raw loader error: the loader numbers the same case 2, the
// manager 1.
bool isFileTooBig(const std::optional<AppError>& error) {
    return error && error->domain == QLatin1String(kFeedbackManagerErrorDomain) &&
           error->code == kFeedbackManagerErrorFileTooBig;
}

}  // namespace

// Only says that a status is stored; a failed or canceled load still counts as valid.
bool FeedbackAttachmentRow::isValid() const {
    return statusObject() != nullptr;
}

FeedbackAttachmentState FeedbackAttachmentRow::state() const {
    const auto status = statusObject();
    if (!status) {
        return FeedbackAttachmentState::None;
    }
    // Started (0) and loading (1) read as in progress. Failed (3), canceled (4) and unknown values
    // all become Ended, so Ended alone does not mean that an error is set.
    switch (status->state) {
        case 0:
        case 1:
            return FeedbackAttachmentState::InProgress;
        case 2:
            return FeedbackAttachmentState::Loaded;
        default:
            return FeedbackAttachmentState::Ended;
    }
}

quint64 FeedbackAttachmentRow::size() const {
    const auto status = statusObject();
    // A status without a size entry also gives 0, so 0 can mean unknown as well as empty.
    return status ? status->userInfo.value(key(kAsyncLoaderSizeNumberKey)).toULongLong() : 0;
}

std::optional<AppError> FeedbackAttachmentRow::error() const {
    const auto status = statusObject();
    if (!status || !status->error) {
        return std::nullopt;
    }
    const AppError& original = *status->error;
    // The two enums number the same cases differently, so codes are mapped, not copied: loader
    // code 2 (too big) becomes 1, 3 (no free space) becomes 2, and other codes or foreign domains
    // stay at 3.
    qint64 code = kFeedbackManagerErrorLoadingFailed;
    if (original.domain == QLatin1String(kAsyncLoaderErrorDomain)) {
        if (original.code == kAsyncLoaderErrorFileTooBig) {
            code = kFeedbackManagerErrorFileTooBig;
        } else if (original.code == kAsyncLoaderErrorNoFreeSpace) {
            code = kFeedbackManagerErrorNoFreeSpace;
        }
    }
    return AppError{
        key(kFeedbackManagerErrorDomain),
        code,
        {{key(kFeedbackManagerErrorUserInfoOriginalError), QVariant::fromValue(original)}}};
}

void FeedbackAttachmentRow::updateWithStatusObject(std::shared_ptr<AsyncLoaderItemStatus> status) {
    // Null removes the entry, after which the row is no longer valid and its state is None.
    if (status) {
        entries.insert(key(kFeedbackAttachmentStatusObjectKey), QVariant::fromValue(status));
    } else {
        entries.remove(key(kFeedbackAttachmentStatusObjectKey));
    }
}

std::shared_ptr<AsyncLoaderItemStatus> FeedbackAttachmentRow::statusObject() const {
    // A missing entry converts to a null pointer, which the readers above test for.
    return entries.value(key(kFeedbackAttachmentStatusObjectKey))
        .value<std::shared_ptr<AsyncLoaderItemStatus>>();
}

bool FeedbackAttachmentRow::isSkipCleanUp() const {
    return entries.value(key(kFeedbackAttachmentSkipCleanUpKey)).toBool();
}

void FeedbackAttachmentRow::setSkipCleanUp(bool skip) {
    entries.insert(key(kFeedbackAttachmentSkipCleanUpKey), skip);
}

SupportRecordType FeedbackAttachmentRow::type() const {
    static const QHash<QString, SupportRecordType> types = {
        {key(kSupportHeadIdentifier), SupportRecordType::Head},
        {key(kSupportTailIdentifier), SupportRecordType::Tail},
        {key(kSupportSeparatorIdentifier), SupportRecordType::Separator},
        {key(kSummaryIdentifier), SupportRecordType::Summary},
        {key(kSupportFileToUploadIdentifier), SupportRecordType::File},
    };
    // An unknown or missing identifier reads as a separator, so a row in the attachment role
    // without a type entry does too.
    return types.value(identifier(), SupportRecordType::Separator);
}

QString FeedbackAttachmentRow::identifier() const {
    return entries.value(key(kSupportRecordTypeIDKey)).toString();
}

float FeedbackAttachmentRow::height() const {
    return static_cast<float>(entries.value(key(kSupportRecordHeightKey)).toDouble());
}

void FeedbackAttachmentRow::setHeight(double height) {
    entries.insert(key(kSupportRecordHeightKey), height);
}

float FeedbackAttachmentRow::progress() const {
    return static_cast<float>(entries.value(key(kSupportRecordProgressKey)).toDouble());
}

void FeedbackAttachmentRow::setProgress(double progress) {
    entries.insert(key(kSupportRecordProgressKey), progress);
}

QUrl FeedbackAttachmentRow::url() const {
    return entries.value(key(kSupportRecordURLKey)).toUrl();
}

QString FeedbackAttachmentRow::fileName() const {
    const QUrl u = url();
    return u.isEmpty() ? QString() : u.fileName();
}

std::shared_ptr<FeedbackAttachmentRow> FeedbackAttachmentRow::object() const {
    return entries.value(key(kSupportRecordAttachmentKey))
        .value<std::shared_ptr<FeedbackAttachmentRow>>();
}

void FeedbackAttachmentRow::setObject(std::shared_ptr<FeedbackAttachmentRow> attachment) {
    // The reason has to be worked out before the move below empties the pointer. Example: loader
    // code 3 comes out of error() as 2 and is stored as reason NoFreeSpace, 3.
    auto reason = SupportRecordErrorReason::None;
    if (const auto e = attachment ? attachment->error() : std::nullopt) {
        if (e->domain != QLatin1String(kFeedbackManagerErrorDomain)) {
            reason = SupportRecordErrorReason::LoadingFailed;
        } else if (e->code == kFeedbackManagerErrorFileTooBig) {
            reason = SupportRecordErrorReason::FileTooBig;
        } else if (e->code == kFeedbackManagerErrorNoFreeSpace) {
            reason = SupportRecordErrorReason::NoFreeSpace;
        } else if (e->code == kFeedbackManagerErrorLoadingFailed) {
            reason = SupportRecordErrorReason::LoadingFailed;
        }
    }
    if (attachment) {
        entries.insert(key(kSupportRecordAttachmentKey),
                       QVariant::fromValue(std::move(attachment)));
    } else {
        entries.remove(key(kSupportRecordAttachmentKey));
    }
    // Written for a null attachment too, which resets the reason to None instead of leaving the
    // previous attachment's.
    entries.insert(key(kSupportRecordErrorReasonKey), static_cast<quint32>(reason));
}

SupportRecordErrorReason FeedbackAttachmentRow::errorReason() const {
    return static_cast<SupportRecordErrorReason>(
        entries.value(key(kSupportRecordErrorReasonKey)).toUInt());
}

QString FeedbackAttachmentRow::errorString() const {
    // A stored text wins over the derived one, even when it is empty. Without one, a file that is
    // too big gives its formatted size, and NoFreeSpace gives a null text like None.
    const QVariant stored = entries.value(key(kSupportRecordErrorStringKey));
    if (stored.isValid()) {
        return stored.toString();
    }
    switch (errorReason()) {
        case SupportRecordErrorReason::FileTooBig:
            return FormatUploadFileSize(fileSize());
        case SupportRecordErrorReason::LoadingFailed:
            //% "File loading failed."
            return qtTrId("File loading failed.");
        default:
            return {};
    }
}

void FeedbackAttachmentRow::setErrorString(const QString& text) {
    // Null, not empty, is what brings the derived text back.
    if (text.isNull()) {
        entries.remove(key(kSupportRecordErrorStringKey));
    } else {
        entries.insert(key(kSupportRecordErrorStringKey), text);
    }
}

QString FeedbackAttachmentRow::infoString() const {
    const auto attachment = object();
    const quint64 bytes = attachment ? attachment->size() : 0;
    // The zero test must come first: without an attachment the size is 0, and the short circuit
    // keeps the null pointer from being dereferenced. The size of a file that is too big is left
    // to errorString().
    if (bytes == 0 || isFileTooBig(attachment->error())) {
        return {};
    }
    return FormatUploadFileSize(bytes);
}

bool FeedbackAttachmentRow::isLoaded() const {
    const auto attachment = object();
    // State and error are separate fields of the status, so both are checked.
    return attachment && attachment->state() == FeedbackAttachmentState::Loaded &&
           !attachment->error();
}

quint64 FeedbackAttachmentRow::fileSize() const {
    const auto attachment = object();
    return attachment ? attachment->size() : 0;
}

}  // namespace orvo
