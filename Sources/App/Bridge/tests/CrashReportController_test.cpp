/*
 * Tests a marker file that shows whether the previous run ended normally. Starting a run creates
 * it and a normal end removes it, so a marker found at the start triggers the callback that offers
 * a report. Captured log lines show when creating or removing it failed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "App/Bridge/CrashReportController.h"
#include "CapturedLog.h"

namespace {

using orvo::CrashReportController;

// What is at the folder's path before the run starts. IsAFile puts a plain file there, so a
// directory of that name cannot be made.
enum class Folder { Missing, Empty, WithMarker, IsAFile };

TEST(CrashReportController, TheMarkerOffersTheReportOfARunThatDidNotEndNormally) {
    const struct {
        const char* name;
        Folder folder;
        int offers;
        bool markerAfter;
        int refusedLines;  // "Can not create the specific file!"
    } cases[] = {
        {"first run", Folder::Missing, 0, true, 0},
        {"after a normal end", Folder::Empty, 0, true, 0},
        {"after a forced quit or crash", Folder::WithMarker, 1, true, 0},
        {"folder cannot be made", Folder::IsAFile, 0, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath("Zelvane/Orvo");
        if (c.folder == Folder::Empty || c.folder == Folder::WithMarker) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        if (c.folder == Folder::WithMarker) {
            // The file is left empty: its presence alone must trigger the offer.
            QFile marker(folder + "/_SpecificApplicationHangsFileName");
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
        if (c.folder == Folder::IsAFile) {
            // The parent has to be a real directory, or the blocking file could not be created in
            // it.
            ASSERT_TRUE(QDir().mkpath(dir.filePath("Zelvane")));
            QFile blocker(folder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        const orvo::test::CapturedLog log;
        CrashReportController controller(folder);
        int offers = 0;
        controller.createSpecificAppHangsFile([&] { ++offers; });
        EXPECT_EQ(offers, c.offers);
        // With a plain file as the folder, no marker can exist below it, hence false in that row.
        EXPECT_EQ(QFile::exists(folder + "/_SpecificApplicationHangsFileName"), c.markerAfter);
        EXPECT_EQ(log.count("Can not create the specific file!"), c.refusedLines);
    }
}

TEST(CrashReportController, ANormalEndRemovesTheMarker) {
    QTemporaryDir dir;
    const orvo::test::CapturedLog log;
    CrashReportController run(dir.path());
    run.createSpecificAppHangsFile({});
    run.removeSpecificAppHangsFile();
    EXPECT_FALSE(QFile::exists(run.specificAppHangsFilePath()));
    EXPECT_EQ(log.count("Can not find the specific file!"), 0);
    // The marker is already gone, so this second removal logs the one line that the first did not.
    run.removeSpecificAppHangsFile();
    EXPECT_EQ(log.count("Can not find the specific file!"), 1);

    // A second controller on the same folder plays the next start.
    CrashReportController next(dir.path());
    int offers = 0;
    next.createSpecificAppHangsFile([&] { ++offers; });
    EXPECT_EQ(offers, 0);
}

TEST(CrashReportController, CacheFolderIsTheUsersCacheOfTheApplication) {
    // The expected path is built from XDG_CACHE_HOME, so the test environment has to set it.
    EXPECT_EQ(orvo::applicationCacheFolder(),
              qEnvironmentVariable("XDG_CACHE_HOME") + "/Zelvane/Orvo");
    EXPECT_EQ(
        CrashReportController().specificAppHangsFilePath(),
        qEnvironmentVariable("XDG_CACHE_HOME") + "/Zelvane/Orvo/_SpecificApplicationHangsFileName");
}

}  // namespace
