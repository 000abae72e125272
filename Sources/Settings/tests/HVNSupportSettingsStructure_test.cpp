#include "Settings/HVNSupportSettingsStructure.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "App/Bridge/FeedbackAttachmentRow.h"

namespace orvo {
namespace {

using Rows = std::optional<HVNSupportSettingsRows>;
using Structure = HVNSupportSettingsStructure;
constexpr qsizetype kNotFound = Structure::kNotFound;

QUrl url(int i) {
    return QUrl::fromLocalFile(QStringLiteral("/tmp/file%1.log").arg(i));
}

QList<QUrl> urls(int from, int count) {
    QList<QUrl> list;
    for (int i = from; i < from + count; ++i) {
        list << url(i);
    }
    return list;
}

// One letter per row: H head, S separator, F file, U summary, T tail.
std::string layout(const Structure& s) {
    std::string out;
    for (const auto& record : s.records()) {
        switch (record->type()) {
            case SupportRecordType::Head:
                out += 'H';
                break;
            case SupportRecordType::Tail:
                out += 'T';
                break;
            case SupportRecordType::Separator:
                out += 'S';
                break;
            case SupportRecordType::Summary:
                out += 'U';
                break;
            case SupportRecordType::File:
                out += 'F';
                break;
        }
    }
    return out;
}

// The invariants: the URL list is the file rows' URLs in row order, and
// head + files + tail rows make up the records.
void expectConsistent(const Structure& s, const QList<QUrl>& expectedURLs) {
    QList<QUrl> fileURLs;
    s.enumerateAttachmentRecordsUsingBlock(
        [&](const Structure::Record& record, bool&) { fileURLs << record->url(); });
    EXPECT_EQ(fileURLs, expectedURLs);
    EXPECT_EQ(s.headRecordsCount() + expectedURLs.size() + s.tailRecordsCount(),
              s.records().size());
    for (qsizetype i = 0; i < expectedURLs.size(); ++i) {
        const qsizetype row = s.indexOfAttachmentRecordForURL(expectedURLs[i]);
        EXPECT_EQ(row, i + s.headRecordsCount());
        EXPECT_EQ(s.attachmentIndexToRaw(i), row);
        EXPECT_EQ(s.rawIndexToAttachment(row), i);
        ASSERT_TRUE(s.attachmentRecordAtIndex(row));
        EXPECT_EQ(s.attachmentRecordAtIndex(row)->url(), expectedURLs[i]);
    }
    EXPECT_EQ(s.summaryRecordIndex(),
              expectedURLs.isEmpty() ? kNotFound : s.records().size() - 2);
}

std::shared_ptr<FeedbackAttachmentRow> attachment(quint32 state,
                                                  std::optional<AppError> error = std::nullopt) {
    auto status = std::make_shared<AsyncLoaderItemStatus>();
    status->state = state;
    status->error = std::move(error);
    auto row = std::make_shared<FeedbackAttachmentRow>();
    row->updateWithStatusObject(status);
    return row;
}

AppError loaderError(qint64 code) {
    return AppError{QString::fromLatin1(kAsyncLoaderErrorDomain), code, {}};
}

TEST(HVNSupportSettingsStructure, AFreshStructureHasHeadAndTailOnly) {
    const Structure s;
    EXPECT_EQ(layout(s), "HT");
    EXPECT_EQ(s.basicRecordsCount(), 2);
    EXPECT_EQ(s.headRecordsCount(), 1);
    EXPECT_EQ(s.tailRecordsCount(), 1);
    EXPECT_EQ(s.summaryRecordIndex(), kNotFound);
    EXPECT_FALSE(s.isHasFailedRecords());
    EXPECT_FALSE(s.attachmentRecordsToReload());
    EXPECT_EQ(s.records()[0]->identifier(), Structure::headerCellIdentifier());
    EXPECT_EQ(s.records()[1]->identifier(), Structure::tailCellIdentifier());
    EXPECT_EQ(Structure::headerCellIdentifier(), QStringLiteral("supportHeadIdentifier"));
    EXPECT_EQ(Structure::tailCellIdentifier(), QStringLiteral("supportTailIdentifier"));
}

TEST(HVNSupportSettingsStructure, AddingAndRemovingReturnTheRowsThatChanged) {
    struct Step {
        const char* what;
        std::function<Rows(Structure&)> change;
        Rows rows;
        const char* layout;
        QList<QUrl> urls;
    };
    const Step steps[] = {
        {"no URLs", [](Structure& s) { return s.addAttachmentRecordsForURLs({}); },
         std::nullopt, "HT", {}},
        {"3 files", [](Structure& s) { return s.addAttachmentRecordsForURLs(urls(0, 3)); },
         HVNSupportSettingsRows{1, 5}, "HSFFFUT", urls(0, 3)},
        {"2 more", [](Structure& s) { return s.addAttachmentRecordsForURLs(urls(3, 2)); },
         HVNSupportSettingsRows{5, 2}, "HSFFFFFUT", urls(0, 5)},
        {"the head", [](Structure& s) { return s.removeAttachmentRecordAtIndex(0); },
         std::nullopt, "HSFFFFFUT", urls(0, 5)},
        {"the separator", [](Structure& s) { return s.removeAttachmentRecordAtIndex(1); },
         std::nullopt, "HSFFFFFUT", urls(0, 5)},
        {"the summary", [](Structure& s) { return s.removeAttachmentRecordAtIndex(7); },
         std::nullopt, "HSFFFFFUT", urls(0, 5)},
        {"the tail", [](Structure& s) { return s.removeAttachmentRecordAtIndex(8); },
         std::nullopt, "HSFFFFFUT", urls(0, 5)},
        {"past the end", [](Structure& s) { return s.removeAttachmentRecordAtIndex(9); },
         std::nullopt, "HSFFFFFUT", urls(0, 5)},
        {"one of several", [](Structure& s) { return s.removeAttachmentRecordAtIndex(3); },
         HVNSupportSettingsRows{3, 1}, "HSFFFFUT", {url(0), url(2), url(3), url(4)}},
        {"all", [](Structure& s) { return s.removeAllAttachmentRecords(); },
         HVNSupportSettingsRows{1, 6}, "HT", {}},
        {"all, with none", [](Structure& s) { return s.removeAllAttachmentRecords(); },
         std::nullopt, "HT", {}},
        {"one file", [](Structure& s) { return s.addAttachmentRecordsForURLs({url(9)}); },
         HVNSupportSettingsRows{1, 3}, "HSFUT", {url(9)}},
        {"the only file", [](Structure& s) { return s.removeAttachmentRecordAtIndex(2); },
         HVNSupportSettingsRows{1, 3}, "HT", {}},
    };
    Structure s;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.change(s), step.rows);
        EXPECT_EQ(layout(s), step.layout);
        expectConsistent(s, step.urls);
    }
}

TEST(HVNSupportSettingsStructure, RowsThatAreNotFileRows) {
    Structure s;
    s.addAttachmentRecordsForURLs(urls(0, 2));  // H S F F U T
    for (qsizetype row : {-1, 0, 1, 4, 5, 6}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(s.attachmentRecordAtIndex(row));
        EXPECT_FALSE(s.mutableAttachmentRecordAtIndex(row));
        s.updateAttachmentRecordAtIndex(row, 0.5, attachment(3, loaderError(3)));
        EXPECT_FALSE(s.isHasFailedRecords());
    }
    EXPECT_EQ(s.rawIndexToAttachment(1), kNotFound);
    EXPECT_EQ(s.rawIndexToAttachment(6), kNotFound);
    EXPECT_EQ(s.attachmentIndexToRaw(2), kNotFound);
    EXPECT_EQ(s.attachmentIndexToRaw(-1), kNotFound);
    EXPECT_EQ(s.indexOfAttachmentRecordForURL(url(7)), kNotFound);
    s.setHeight(30, 6);  // past the end: nothing
    s.setHeight(30, 0);
    EXPECT_EQ(s.records()[0]->height(), 30.0f);
}

TEST(HVNSupportSettingsStructure, FailuresAndTheSummaryText) {
    Structure s;
    s.addAttachmentRecordsForURLs(urls(0, 3));  // files at rows 2, 3, 4; summary 5
    const auto summary = [&] { return s.records()[s.summaryRecordIndex()]; };
    struct Step {
        qsizetype row;
        std::shared_ptr<FeedbackAttachmentRow> object;
        bool failed;      // any failure recorded
        bool outOfLimit;  // the summary shows the size-limit text
        SupportRecordErrorReason reason;
    };
    const Step steps[] = {
        {2, attachment(1), false, false, SupportRecordErrorReason::None},
        {2, attachment(3, loaderError(kAsyncLoaderErrorNoFreeSpace)), true, true,
         SupportRecordErrorReason::NoFreeSpace},
        {3, attachment(3, loaderError(kAsyncLoaderErrorFileTooBig)), true, true,
         SupportRecordErrorReason::FileTooBig},
        // A later error of another code keeps the file out of limit.
        {2, attachment(3, loaderError(kAsyncLoaderErrorLoadingFailed)), true, true,
         SupportRecordErrorReason::LoadingFailed},
        // A state without error clears it; the too-big file is still failed.
        {2, attachment(2), true, false, SupportRecordErrorReason::None},
        {3, nullptr, false, false, SupportRecordErrorReason::None},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.row);
        s.setHeight(20, s.summaryRecordIndex());
        s.updateAttachmentRecordAtIndex(step.row, 0.4, step.object);
        EXPECT_EQ(s.isHasFailedRecords(), step.failed);
        EXPECT_EQ(!summary()->errorString().isEmpty(), step.outOfLimit);
        EXPECT_EQ(summary()->height(), -1.0f);  // measured again
        const auto record = s.attachmentRecordAtIndex(step.row);
        EXPECT_EQ(record->errorReason(), step.reason);
        EXPECT_EQ(record->progress(), 0.4f);
        EXPECT_EQ(record->object(), step.object);
    }

    // Removing the out-of-limit file clears the text.
    s.updateAttachmentRecordAtIndex(4, 1.0, attachment(3, loaderError(kAsyncLoaderErrorNoFreeSpace)));
    EXPECT_FALSE(summary()->errorString().isEmpty());
    EXPECT_TRUE(s.removeAttachmentRecordAtIndex(4));
    EXPECT_TRUE(summary()->errorString().isEmpty());
    EXPECT_FALSE(s.isHasFailedRecords());
}

TEST(HVNSupportSettingsStructure, ReloadCandidatesAreTheFilesNotLoaded) {
    Structure s;
    s.addAttachmentRecordsForURLs(urls(0, 4));
    s.updateAttachmentRecordAtIndex(2, 1.0, attachment(2));                  // loaded
    s.updateAttachmentRecordAtIndex(3, 0.5, attachment(1));                  // loading
    s.updateAttachmentRecordAtIndex(4, 0.1, attachment(3, loaderError(2)));  // failed
    EXPECT_EQ(s.attachmentRecordsToReload(), (QList<QUrl>{url(1), url(2), url(3)}));
    s.updateAttachmentRecordAtIndex(3, 1.0, attachment(2));
    s.updateAttachmentRecordAtIndex(4, 1.0, attachment(2));
    s.updateAttachmentRecordAtIndex(5, 1.0, attachment(2));
    EXPECT_EQ(s.attachmentRecordsToReload(), QList<QUrl>{});
}

TEST(HVNSupportSettingsStructure, EnumerationStopsWhenAsked) {
    Structure s;
    s.addAttachmentRecordsForURLs(urls(0, 4));
    QList<QUrl> seen;
    s.enumerateAttachmentRecordsUsingBlock([&](const Structure::Record& record, bool& stop) {
        seen << record->url();
        stop = seen.size() == 2;
    });
    EXPECT_EQ(seen, urls(0, 2));
}

}  // namespace
}  // namespace orvo
