/*
 * Checks how a loader's status is read through two layers of the same row class. An attachment row
 * holds the status and derives state, size and error from it, and a support row holds the
 * attachment and derives the reason, texts and loaded flag that it shows. Values live in a public
 * map of entries, and the tests look both at the accessors and at the raw entries. The status is
 * shared by pointer, so a later change to it shows through both layers without another update
 * call.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include <memory>
#include <optional>

#include "App/Bridge/FeedbackAttachmentRow.h"
#include "ScopedCatalog.h"

namespace {

using orvo::AppError;
using orvo::AsyncLoaderItemStatus;
using orvo::FeedbackAttachmentRow;
using orvo::FeedbackAttachmentState;
using orvo::SupportRecordErrorReason;
using orvo::SupportRecordType;

// The English formats of the keys the rows use.
class FeedbackAttachmentRows : public ::testing::Test {
    // As a fixture member the catalog is in place before each test body runs and stays until it
    // ends, so the expected English texts do not depend on installed translations.
    const orvo::test::ScopedCatalog catalog_{{
        {"SupportSettings_UploadFilesFormat_Size_MegaBytes", "%1 MB"},
        {"SupportSettings_UploadFilesFormat_Size_Bytes", "%1 bytes"},
        {"File loading failed.", "File loading failed."},
    }};
};

// The manager's error codes in the table run from 1 to 3, so -1 cannot be mistaken for one.
constexpr qint64 kNone = -1;
constexpr char kLoader[] = "AsyncLoaderErrorDomain";
constexpr char kOther[] = "NSCocoaErrorDomain";

// A status (or none), what the attachment row reads of it, and what a
// support row holding that attachment shows.
struct RowCase {
    const char* name;
    bool hasStatus;
    // In the rows 0 is not started, 1 loading, 2 loaded, 3 failed and 4 cancelled; 9 stands for a
    // value the row does not know.
    quint32 loaderState;
    const char* errorDomain;  // null: no error
    qint64 errorCode;
    // 0 means that the status gets no size entry at all, and the row then shows no size text.
    quint64 size;
    // attachment role
    FeedbackAttachmentState state;
    qint64 managerErrorCode;  // kNone: no error
    // support-row role
    SupportRecordErrorReason reason;
    // Null and empty differ here: null means the row must return a null string.
    const char* errorString;  // null: none
    const char* infoString;   // null: none
    bool loaded;
};

// Loader codes are translated, not passed on: 2 (too big) becomes manager code 1, 3 (no space)
// becomes 2, and 1, 4 and 5 all become 3. Sizes use decimal units, so 2500000 reads "2.5 MB" while
// 1234 stays in bytes. For a file that is too big the size moves from the info text to the error
// text. In the last row code 2 comes from another domain and so is a plain loading failure, and
// its error makes the support row not loaded although the attachment's state is Loaded.
const RowCase kRows[] = {
    {"no status", false, 0, nullptr, 0, 0, FeedbackAttachmentState::None, kNone,
     SupportRecordErrorReason::None, nullptr, nullptr, false},
    {"not started", true, 0, nullptr, 0, 10, FeedbackAttachmentState::InProgress, kNone,
     SupportRecordErrorReason::None, nullptr, "10 bytes", false},
    {"loading", true, 1, nullptr, 0, 2'500'000, FeedbackAttachmentState::InProgress, kNone,
     SupportRecordErrorReason::None, nullptr, "2.5 MB", false},
    {"loaded", true, 2, nullptr, 0, 1234, FeedbackAttachmentState::Loaded, kNone,
     SupportRecordErrorReason::None, nullptr, "1234 bytes", true},
    {"loaded without size", true, 2, nullptr, 0, 0, FeedbackAttachmentState::Loaded, kNone,
     SupportRecordErrorReason::None, nullptr, nullptr, true},
    {"cancelled", true, 4, nullptr, 0, 0, FeedbackAttachmentState::Ended, kNone,
     SupportRecordErrorReason::None, nullptr, nullptr, false},
    {"unknown loader state", true, 9, nullptr, 0, 3, FeedbackAttachmentState::Ended, kNone,
     SupportRecordErrorReason::None, nullptr, "3 bytes", false},
    {"loader: invalid URL", true, 3, kLoader, 1, 0, FeedbackAttachmentState::Ended, 3,
     SupportRecordErrorReason::LoadingFailed, "File loading failed.", nullptr, false},
    {"loader: file too big", true, 3, kLoader, 2, 12'000'000, FeedbackAttachmentState::Ended, 1,
     SupportRecordErrorReason::FileTooBig, "12 MB", nullptr, false},
    {"loader: no free space", true, 3, kLoader, 3, 7, FeedbackAttachmentState::Ended, 2,
     SupportRecordErrorReason::NoFreeSpace, nullptr, "7 bytes", false},
    {"loader: loading failed", true, 3, kLoader, 4, 5, FeedbackAttachmentState::Ended, 3,
     SupportRecordErrorReason::LoadingFailed, "File loading failed.", "5 bytes", false},
    {"loader: generic", true, 3, kLoader, 5, 0, FeedbackAttachmentState::Ended, 3,
     SupportRecordErrorReason::LoadingFailed, "File loading failed.", nullptr, false},
    {"other domain, code 2", true, 2, kOther, 2, 8, FeedbackAttachmentState::Loaded, 3,
     SupportRecordErrorReason::LoadingFailed, "File loading failed.", "8 bytes", false},
};

QString text(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

TEST_F(FeedbackAttachmentRows, StatusToAttachmentToSupportRow) {
    for (const RowCase& c : kRows) {
        SCOPED_TRACE(c.name);
        auto attachment = std::make_shared<FeedbackAttachmentRow>();
        std::optional<AppError> loaderError;
        if (c.errorDomain) {
            loaderError = AppError{text(c.errorDomain), c.errorCode, {{"originalError", 42}}};
        }
        if (c.hasStatus) {
            auto status = std::make_shared<AsyncLoaderItemStatus>();
            status->state = c.loaderState;
            status->error = loaderError;
            if (c.size != 0) {
                status->userInfo.insert("size_number", c.size);
            }
            // Without this call the attachment stays invalid with state None, which is what the
            // "no status" row expects.
            attachment->updateWithStatusObject(status);
        }
        EXPECT_EQ(attachment->isValid(), c.hasStatus);
        EXPECT_EQ(attachment->state(), c.state);
        EXPECT_EQ(attachment->size(), c.size);
        const auto error = attachment->error();
        // An assertion rather than an expectation, because the block below dereferences
        // loaderError, which is set only for rows that name an error domain.
        ASSERT_EQ(error.has_value(), c.managerErrorCode != kNone);
        if (error) {
            EXPECT_EQ(error->domain, "ZVFeedbackManagerErrorDomain");
            EXPECT_EQ(error->code, c.managerErrorCode);
            // The loader's own error travels inside the manager's error, so its domain and code
            // are still available after the translation.
            EXPECT_EQ(error->userInfo.value("ZVFeedbackManagerErrorUserInfoOriginalError")
                          .value<AppError>(),
                      *loaderError);
        }

        FeedbackAttachmentRow support;
        support.entries.insert("typeID", "supportFileToUploadIdentifier");
        support.setObject(attachment);
        EXPECT_EQ(support.object(), attachment);
        EXPECT_EQ(support.errorReason(), c.reason);
        // The reason is also stored as a plain number in the entries, so the enum's numeric values
        // matter to whoever reads the map.
        EXPECT_EQ(support.entries.value("errorReason").toUInt(), static_cast<quint32>(c.reason));
        EXPECT_EQ(support.errorString(), text(c.errorString));
        // QString treats a null and an empty string as equal, so the comparison above cannot tell
        // them apart and nullness needs its own check.
        EXPECT_EQ(support.errorString().isNull(), c.errorString == nullptr);
        EXPECT_EQ(support.infoString(), text(c.infoString));
        EXPECT_EQ(support.infoString().isNull(), c.infoString == nullptr);
        EXPECT_EQ(support.isLoaded(), c.loaded);
        EXPECT_EQ(support.fileSize(), c.size);
    }
}

TEST_F(FeedbackAttachmentRows, EmptyRowReadsAsNothing) {
    const FeedbackAttachmentRow row;
    EXPECT_FALSE(row.isValid());
    EXPECT_FALSE(row.isSkipCleanUp());
    EXPECT_EQ(row.type(), SupportRecordType::Separator);
    EXPECT_EQ(row.identifier(), QString());
    EXPECT_EQ(row.height(), 0.0f);
    EXPECT_EQ(row.progress(), 0.0f);
    EXPECT_TRUE(row.url().isEmpty());
    EXPECT_EQ(row.fileName(), QString());
    EXPECT_EQ(row.object(), nullptr);
    EXPECT_EQ(row.errorReason(), SupportRecordErrorReason::None);
    EXPECT_TRUE(row.errorString().isNull());
    EXPECT_TRUE(row.infoString().isNull());
    EXPECT_FALSE(row.isLoaded());
    EXPECT_EQ(row.fileSize(), 0u);
}

// An identifier that is not known gives a Separator, the same as an empty one.
// "supportFileIdentifier" looks like the file type but falls into that case too: only
// "supportFileToUploadIdentifier" means File.
TEST_F(FeedbackAttachmentRows, TypeByIdentifier) {
    const struct {
        const char* typeID;
        SupportRecordType type;
    } cases[] = {
        {"supportHeadIdentifier", SupportRecordType::Head},
        {"supportTailIdentifier", SupportRecordType::Tail},
        {"supportSeparatorIdentifier", SupportRecordType::Separator},
        {"summaryIdentifier", SupportRecordType::Summary},
        {"supportFileToUploadIdentifier", SupportRecordType::File},
        {"supportFileIdentifier", SupportRecordType::Separator},
        {"", SupportRecordType::Separator},
    };
    for (const auto& c : cases) {
        FeedbackAttachmentRow row;
        row.entries.insert("typeID", c.typeID);
        EXPECT_EQ(row.type(), c.type) << c.typeID;
        EXPECT_EQ(row.identifier(), c.typeID);
        EXPECT_EQ(static_cast<int>(row.type()), static_cast<int>(c.type));
    }
}

TEST_F(FeedbackAttachmentRows, ReadsTheEntriesAtEachCall) {
    auto status = std::make_shared<AsyncLoaderItemStatus>();
    auto attachment = std::make_shared<FeedbackAttachmentRow>();
    attachment->updateWithStatusObject(status);
    FeedbackAttachmentRow support;
    support.setObject(attachment);
    EXPECT_FALSE(support.isLoaded());

    // The loader finishes after the rows were made.
    status->state = 2;
    status->userInfo.insert("size_number", quint64{1'000'000});
    EXPECT_EQ(attachment->state(), FeedbackAttachmentState::Loaded);
    EXPECT_TRUE(support.isLoaded());
    EXPECT_EQ(support.infoString(), "1 MB");

    // A stored error text wins over the reason's; removing it restores that.
    status->error = AppError{"AsyncLoaderErrorDomain", 2, {}};
    // The object is set again because the reason is an entry written by setObject; the error was
    // put into the status after the first call. Code 2 means too big, so the error text is the
    // size, 1000000 bytes shown as "1 MB".
    support.setObject(attachment);
    EXPECT_EQ(support.errorString(), "1 MB");
    support.setErrorString("Too big for the service");
    EXPECT_EQ(support.errorString(), "Too big for the service");
    // A null string removes the stored text instead of storing an empty one.
    support.setErrorString(QString());
    EXPECT_EQ(support.errorString(), "1 MB");

    // Setting no object clears the reason.
    support.setObject(nullptr);
    EXPECT_EQ(support.errorReason(), SupportRecordErrorReason::None);
    EXPECT_FALSE(support.entries.contains("attachment"));
}

TEST_F(FeedbackAttachmentRows, PlainEntries) {
    FeedbackAttachmentRow row;
    row.setHeight(0.1);
    row.setProgress(0.7);
    // The entry keeps the full double and only the accessor narrows it: 0.1 as a double does not
    // equal 0.1f.
    EXPECT_EQ(row.entries.value("height").toDouble(), 0.1);
    EXPECT_EQ(row.height(), 0.1f);
    EXPECT_EQ(row.progress(), 0.7f);

    row.setSkipCleanUp(true);
    // The flag must be stored as a real bool, not as a number that merely converts to one.
    EXPECT_EQ(row.entries.value("ZVFeedbackAttachmentSkipCleanUp").typeId(), QMetaType::Bool);
    EXPECT_TRUE(row.isSkipCleanUp());
    row.setSkipCleanUp(false);
    EXPECT_FALSE(row.isSkipCleanUp());

    row.entries.insert("url", QUrl::fromLocalFile("/tmp/Support files/report 1.log"));
    EXPECT_EQ(row.fileName(), "report 1.log");
}

}  // namespace
