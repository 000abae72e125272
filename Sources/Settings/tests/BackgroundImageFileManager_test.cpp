// The background pictures: the built-ins drawn at build time, uploads with
// their names, refusals and alerts, the scan, deleting, the choice and the
// thumbnails.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>
#include <optional>

#include "App/Bridge/AppSettings.h"
#include "CapturedLog.h"
#include "EnglishCatalog.h"
#include "Core/Base/GuiExecutor.h"
#include "Settings/BackgroundImageFileManager.h"

namespace orvo {
namespace {

// One flat colour throughout, so a test can tell two pictures apart by reading any single pixel.
QImage solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// The format is named outright, so a file without a suffix, such as "plain", is still written as
// PNG. PNG is lossless, so the colour read back equals the one drawn. The parent folder must exist
// already, as saving does not create it.
bool writePng(const QString& path, QSize size = {64, 36}, QColor color = Qt::red) {
    return solid(size, color).save(path, "PNG");
}

// Empty text counts as success: opening creates the empty file, the write returns 0 and 0 equals
// the text's size.
bool writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Keeps the order of the list, so a comparison checks the order along with the names. A test that
// does not care about the order sorts the result first.
QStringList namesOf(const BackgroundImageFiles& files) {
    QStringList names;
    for (const auto& file : files) {
        names << QFileInfo(file->path()).fileName();
    }
    return names;
}

// Answers every modal message box that opens while it lives with OK,
// keeping their texts.
class AlertAnswerer {
public:
    // The test is blocked inside the call that opened the box, so it cannot press OK itself. A
    // modal box runs its own event loop, however, and the timer keeps firing in that loop.
    AlertAnswerer() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                // A box may still be visible at the next tick after it was accepted; the check
                // against the answered ones keeps its text from being recorded twice.
                if (box && box->isVisible() && !answered_.contains(box)) {
                    answered_.append(box);
                    // Both parts go into one string, so a test can search for wording without
                    // knowing which of the two carries it.
                    texts.append(box->text() + QStringLiteral(" | ") + box->informativeText());
                    box->accept();
                }
            }
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
    // A QPointer turns null when its box is deleted, so a later box allocated at the same address
    // is not taken for one already answered.
    QList<QPointer<QMessageBox>> answered_;
};

// A separate temporary world for each test. The folder is declared first because the settings file
// and the paths are built from it, and members are destroyed in reverse, so it is removed after
// the settings are gone.
struct Store {
    QTemporaryDir dir;
    AppSettings settings{dir.filePath(QStringLiteral("Orvo.conf"))};
    // Not created by the constructor, unlike the other two folders: a test decides whether the
    // manager finds an upload folder or has to make it along with its missing parents.
    QString uploads = dir.filePath(QStringLiteral("data/Zelvane/Orvo/BackgroundImages"));
    QString builtIns = dir.filePath(QStringLiteral("builtins"));
    // Gives a path outside the upload folder and writes nothing; the tests put a file there, or
    // leave it absent on purpose.
    QString source(const QString& name) const { return dir.filePath(QStringLiteral("src/") + name); }
    Store() {
        QDir().mkpath(dir.filePath(QStringLiteral("src")));
        QDir().mkpath(builtIns);
    }
    BackgroundImageFileManager::Folders folders() const { return {uploads, builtIns}; }
};

TEST(BackgroundImageFiles, BuiltInsAreThreeFullHdPicturesMadeAtBuildTime) {
    const QDir folder(QStringLiteral(ORVO_BACKGROUNDS_DIR));
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 3) << names.join(',').toStdString();
    for (const QString& name : names) {
        // The reader reports format and size without decoding the pixels, so full-size pictures
        // stay cheap to check.
        QImageReader reader(folder.filePath(name));
        EXPECT_EQ(reader.format(), "png") << name.toStdString();
        EXPECT_EQ(reader.size(), QSize(1920, 1080)) << name.toStdString();
    }
    Store s;
    BackgroundImageFileManager manager(s.settings, {s.uploads, folder.path()});
    // The names were listed in name order, so equality also shows that the manager keeps its
    // built-ins sorted by name.
    EXPECT_EQ(namesOf(manager.predefinedImageFiles()), names);
    // No choice stored: the first built-in picture.
    EXPECT_EQ(manager.getSelectedBackgroundImagePath(), folder.filePath(names.front()));
}

TEST(BackgroundImageFiles, ScanListsOnlyPicturesQtReadsAndNoHiddenFilesOrFolders) {
    Store s;
    ASSERT_TRUE(QDir().mkpath(s.uploads + QStringLiteral("/sub")));
    ASSERT_TRUE(writePng(s.uploads + QStringLiteral("/a.png")));
    ASSERT_TRUE(writePng(s.uploads + QStringLiteral("/.hidden.png")));
    ASSERT_TRUE(writePng(s.uploads + QStringLiteral("/sub/deep.png")));
    // A picture's suffix over plain text: the content has to decide, not the name. The empty file
    // below covers the same rule with no bytes at all.
    ASSERT_TRUE(writeText(s.uploads + QStringLiteral("/notes.png"), "just text\n"));
    ASSERT_TRUE(writeText(s.uploads + QStringLiteral("/empty.png"), ""));
    ASSERT_TRUE(solid({10, 10}, Qt::blue).save(s.uploads + QStringLiteral("/b.jpg"), "JPEG"));
    // Written in reverse, so that finding 1.png before 2.png later shows sorting and not the order
    // of creation.
    ASSERT_TRUE(writePng(s.builtIns + QStringLiteral("/2.png")));
    ASSERT_TRUE(writePng(s.builtIns + QStringLiteral("/1.png")));
    ASSERT_TRUE(writeText(s.builtIns + QStringLiteral("/README"), "not a picture"));
    BackgroundImageFileManager manager(s.settings, s.folders());
    QStringList uploaded = namesOf(manager.manualLoadedImageFiles());
    // The order of the uploads is left open here, so the names are sorted before comparing; the
    // built-ins are compared as they come.
    uploaded.sort();
    EXPECT_EQ(uploaded, (QStringList{"a.png", "b.jpg"}));
    EXPECT_EQ(namesOf(manager.predefinedImageFiles()), (QStringList{"1.png", "2.png"}));
    EXPECT_EQ(manager.numberOfManualLoadedImages(), 2);
    EXPECT_EQ(manager.numberOfPredefinedImages(), 2);
    // An index path is {section, item}, with section 0 for the built-ins and 1 for the uploads, so
    // {0, 1} is the second built-in. The three paths after it are one past the last item, a
    // section that does not exist and a negative section; each gives null instead of reading
    // outside a list.
    EXPECT_EQ(manager.imageFileAtIndexPath({0, 1})->path(), s.builtIns + QStringLiteral("/2.png"));
    EXPECT_EQ(manager.imageFileAtIndexPath({0, 2}), nullptr);
    EXPECT_EQ(manager.imageFileAtIndexPath({2, 0}), nullptr);
    EXPECT_EQ(manager.imageFileAtIndexPath({-1, 0}), nullptr);
}

TEST(BackgroundImageFiles, MissingUploadFolderIsMadeAndAFileInItsPlaceIsLogged) {
    Store s;
    {
        // This first manager goes at the end of the block, before its folder is taken away.
        // Constructing it is enough to create the folder.
        BackgroundImageFileManager manager(s.settings, s.folders());
        EXPECT_TRUE(QFileInfo(s.uploads).isDir());
    }
    ASSERT_TRUE(QDir(s.uploads).removeRecursively());
    // A file now holds the folder's name, so the folder can neither be listed nor created.
    ASSERT_TRUE(writeText(s.uploads, "a file where the folder goes"));
    // Capturing starts before the manager is built, so whatever its constructor logs is counted
    // too.
    const test::CapturedLog log;
    BackgroundImageFileManager manager(s.settings, s.folders());
    EXPECT_EQ(manager.numberOfManualLoadedImages(), 0);
    EXPECT_EQ(log.count("Manually loaded background images are absent."), 1);
}

TEST(BackgroundImageFiles, UploadNamesNeverOverwrite) {
    struct Row {
        QStringList present;
        const char* uploaded;
        const char* copiedAs;
    };
    // The number is the lowest free one from 2 upwards, not one above the highest: with "x.png"
    // and "x (3).png" present, the copy becomes "x (2).png". It goes before the last suffix, so
    // "beach.tar.png" gives "beach.tar (2).png", and at the very end when there is no suffix.
    const Row rows[] = {
        {{}, "x.png", "x.png"},
        {{"x.png"}, "x.png", "x (2).png"},
        {{"x.png", "x (2).png"}, "x.png", "x (3).png"},
        {{"x.png", "x (3).png"}, "x.png", "x (2).png"},
        {{"beach.tar.png"}, "beach.tar.png", "beach.tar (2).png"},
        {{"plain"}, "plain", "plain (2)"},
    };
    for (const Row& row : rows) {
        Store s;
        ASSERT_TRUE(QDir().mkpath(s.uploads));
        for (const QString& name : row.present) {
            // Files already present are green and the upload is red, so one pixel tells below
            // whether a copy landed on the right name or replaced something.
            ASSERT_TRUE(writePng(s.uploads + '/' + name, {8, 8}, Qt::green));
        }
        BackgroundImageFileManager manager(s.settings, s.folders());
        const qsizetype before = manager.numberOfManualLoadedImages();
        const QString source = s.source(QString::fromLatin1(row.uploaded));
        ASSERT_TRUE(writePng(source, {40, 30}, Qt::red));
        const AlertAnswerer alerts;
        EXPECT_TRUE(manager.takeInImage(source)) << row.uploaded;
        EXPECT_TRUE(alerts.texts.isEmpty());
        const QString copy = s.uploads + '/' + QString::fromLatin1(row.copiedAs);
        EXPECT_EQ(manager.lastUploadedImage(), copy);
        EXPECT_EQ(QImage(copy).pixelColor(0, 0), QColor(Qt::red)) << row.copiedAs;
        // What was there is unchanged.
        for (const QString& name : row.present) {
            EXPECT_EQ(QImage(s.uploads + '/' + name).pixelColor(0, 0), QColor(Qt::green));
        }
        ASSERT_EQ(manager.numberOfManualLoadedImages(), before + 1);
        // The new entry stands last in the list, whatever place its name would have in a sorted
        // folder.
        EXPECT_EQ(manager.manualLoadedImageFiles().back()->path(), copy);
    }
}

TEST(BackgroundImageFiles, RefusedUploadsShowAnAlertAndAddNothing) {
    struct Row {
        const char* name;
        QByteArray content;  // empty with `missing`: no file at all
        bool missing;
        // Stands for a failing copy: the source is a good picture, but its destination folder has
        // disappeared.
        bool folderGone;
        const char* alertText;
    };
    const Row rows[] = {
        {"notes.png", "this is text, not a picture\n", false, false,
         "\"notes.png\" is not a picture that can be read."},
        {"empty.png", "", false, false, "\"empty.png\" is not a picture that can be read."},
        {"gone.png", "", true, false, "\"gone.png\" is not a picture that can be read."},
        {"good.png", "", false, true, "\"good.png\" could not be copied."},
    };
    // Installed for the whole test, since the alerts are compared with their English wording.
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    for (const Row& row : rows) {
        Store s;
        BackgroundImageFileManager manager(s.settings, s.folders());
        const QString source = s.source(QString::fromLatin1(row.name));
        if (row.folderGone) {
            ASSERT_TRUE(writePng(source));
            // The folder must go after the manager was built, because constructing a manager
            // creates it again.
            ASSERT_TRUE(QDir(s.uploads).removeRecursively());
        } else if (!row.missing) {
            ASSERT_TRUE(writeText(source, row.content));
        }
        const test::CapturedLog log;
        const AlertAnswerer alerts;
        EXPECT_FALSE(manager.takeInImage(source)) << row.name;
        // Exactly one alert per refusal; the assertion also guards the access to the first text
        // below.
        ASSERT_EQ(alerts.texts.size(), 1) << row.name;
        EXPECT_TRUE(alerts.texts.front().contains(QString::fromLatin1(row.alertText)))
            << alerts.texts.front().toStdString();
        EXPECT_EQ(manager.numberOfManualLoadedImages(), 0);
        EXPECT_TRUE(manager.lastUploadedImage().isEmpty());
        // Hidden files are listed too, so a partial or temporary copy left behind would show up.
        // Where the folder itself is gone, the list is empty as well.
        EXPECT_TRUE(QDir(s.uploads).entryList(QDir::Files | QDir::Hidden).isEmpty());
        if (row.folderGone) {
            EXPECT_EQ(log.count("Failed to copy file \"" + source.toStdString() + "\""), 1)
                << log.lines().size();
        }
    }
}

TEST(BackgroundImageFiles, UploadDialogAppendsThePictureAtTheEndOfTheUploads) {
    Store s;
    ASSERT_TRUE(QDir().mkpath(s.uploads));
    ASSERT_TRUE(writePng(s.uploads + QStringLiteral("/first.png")));
    BackgroundImageFileManager manager(s.settings, s.folders());
    const QString source = s.source(QStringLiteral("chosen.png"));
    ASSERT_TRUE(writePng(source));
    const test::EnglishCatalog english;
    // Cancelling comes first, while the list still holds just the one file; accepting then adds to
    // that same manager.
    for (const bool accept : {false, true}) {
        // Queued before the dialog opens, because uploadImage returns only after the dialog has
        // closed. The zero timer fires in the dialog's own event loop, while the locals captured
        // by reference are still alive.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
            EXPECT_TRUE(dialog->nameFilters().front().contains(QStringLiteral("*.png")));
            if (accept) {
                dialog->selectFile(source);
                // QFileDialog declares accept as protected, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                dialog->reject();
            }
        });
        manager.uploadImage();
        // "chosen.png" would sort before "first.png", so finding it second shows that an upload is
        // appended and the list is not sorted again.
        EXPECT_EQ(namesOf(manager.manualLoadedImageFiles()),
                  accept ? QStringList({"first.png", "chosen.png"}) : QStringList{"first.png"});
    }
}

TEST(BackgroundImageFiles, DeletingActsOnUploadsOnly) {
    Store s;
    ASSERT_TRUE(QDir().mkpath(s.uploads));
    ASSERT_TRUE(writePng(s.uploads + QStringLiteral("/u.png")));
    ASSERT_TRUE(writePng(s.builtIns + QStringLiteral("/b.png")));
    BackgroundImageFileManager manager(s.settings, s.folders());
    int removed = 0;
    // The lambda runs inside deleteImageAtPath, as sender and receiver share one thread. The count
    // is therefore final as soon as the call returns, with no event loop needed.
    QObject::connect(&manager, &BackgroundImageFileManager::imageFileRemoved,
                     [&](const QString& key, qsizetype index) {
                         EXPECT_EQ(key, QLatin1String(kManualLoadedImageFilesKey));
                         EXPECT_EQ(index, 0);
                         ++removed;
                     });
    // A built-in, an item past the end and a missing section are refused alike, and none of them
    // sends the signal: the count is 1 after the one real deletion.
    EXPECT_FALSE(manager.deleteImageAtPath({0, 0}));
    EXPECT_FALSE(manager.deleteImageAtPath({1, 1}));
    EXPECT_FALSE(manager.deleteImageAtPath({2, 0}));
    EXPECT_TRUE(QFileInfo::exists(s.builtIns + QStringLiteral("/b.png")));
    EXPECT_EQ(manager.numberOfPredefinedImages(), 1);
    EXPECT_TRUE(manager.deleteImageAtPath({1, 0}));
    EXPECT_FALSE(QFileInfo::exists(s.uploads + QStringLiteral("/u.png")));
    EXPECT_EQ(manager.numberOfManualLoadedImages(), 0);
    EXPECT_EQ(removed, 1);
    // The same path that worked a moment ago now points past the end of an empty list.
    EXPECT_FALSE(manager.deleteImageAtPath({1, 0}));
}

TEST(BackgroundImageFiles, ChoiceIsStoredAsAFileUrl) {
    Store s;
    ASSERT_TRUE(writePng(s.builtIns + QStringLiteral("/b.png")));
    BackgroundImageFileManager manager(s.settings, s.folders());
    // The file is never written, yet its path comes back below: neither storing nor reading the
    // choice checks that the picture exists.
    const QString chosen = s.source(QStringLiteral("mine.png"));
    manager.setSelectedBackgroundImageURL(QUrl::fromLocalFile(chosen));
    EXPECT_EQ(s.settings.backgroundImageFileURL(), QUrl::fromLocalFile(chosen));
    // A second manager over the same settings shows that the choice lives there and not in the
    // first manager.
    EXPECT_EQ(BackgroundImageFileManager(s.settings, s.folders()).getSelectedBackgroundImagePath(),
              chosen);
    // An empty URL clears the choice, which brings back the first built-in.
    manager.setSelectedBackgroundImageURL(QUrl());
    EXPECT_EQ(manager.getSelectedBackgroundImagePath(), s.builtIns + QStringLiteral("/b.png"));
}

TEST(BackgroundImageFiles, ThumbnailSizes) {
    struct Row {
        QSize picture;
        QSize box;
        QSize thumb;
        bool same;  // the picture itself
    };
    // A picture is scaled only when both sides exceed the box, and then keeps its proportions.
    // 1600x1200 in 160x90 takes the smaller of 0.1 and 0.075, giving 120x90; 1601x900 gives a
    // height of 89.9, rounded to 90. 1000x50 and 90x1600 are small enough on one side and stay
    // whole, and 320x90 shows that a side equal to the box does not count as exceeding it.
    const Row rows[] = {
        {{1920, 1080}, {160, 90}, {160, 90}, false},
        {{1000, 50}, {160, 90}, {1000, 50}, true},
        {{160, 90}, {160, 90}, {160, 90}, true},
        {{320, 90}, {160, 90}, {320, 90}, true},
        {{1600, 1200}, {160, 90}, {120, 90}, false},
        {{1601, 900}, {160, 90}, {160, 90}, false},
        {{90, 1600}, {160, 90}, {90, 1600}, true},
        {{3000, 3000}, {160, 90}, {90, 90}, false},
    };
    for (const Row& row : rows) {
        const QImage picture = solid(row.picture, Qt::magenta);
        const QImage thumb = BackgroundImageFileManager::imageResize(picture, row.box);
        EXPECT_EQ(thumb.size(), row.thumb) << row.picture.width() << "x" << row.picture.height();
        // Copies of a QImage share their data and cache key, so equal keys mean that the picture
        // itself came back, not a redrawn one of the same size.
        EXPECT_EQ(thumb.cacheKey() == picture.cacheKey(), row.same) << row.picture.width();
        EXPECT_EQ(thumb.pixelColor(thumb.width() / 2, thumb.height() / 2), QColor(Qt::magenta));
    }
    EXPECT_TRUE(BackgroundImageFileManager::imageResize(QImage(), {160, 90}).isNull());
}

TEST(BackgroundImageFiles, ThumbnailsArriveOnTheGuiThreadOnlyWhenAsked) {
    Store s;
    ASSERT_TRUE(QDir().mkpath(s.uploads));
    ASSERT_TRUE(writePng(s.uploads + QStringLiteral("/big.png"), {1920, 1080}, Qt::cyan));
    // The queue works with the executor, so the executor is declared first and outlives it.
    GuiExecutor executor;
    BackgroundThumbnailQueue queue(executor);
    BackgroundImageFileManager manager(s.settings, s.folders());
    ASSERT_EQ(manager.numberOfManualLoadedImages(), 1);
    const auto file = manager.manualLoadedImageFiles().front();

    std::optional<QImage> thumb;
    bool onGui = false;
    int calls = 0;
    auto record = [&](const QImage& image, const std::optional<AppError>& error) {
        EXPECT_FALSE(error);
        onGui = QThread::currentThread() == qApp->thread();
        thumb = image;
        ++calls;
    };
    // The two requests differ only in the flag. The single answer counted below belongs to the one
    // with true.
    file->loadImageWithBoundingSize({160, 90}, false, queue, record);
    file->loadImageWithBoundingSize({160, 90}, true, queue, record);
    EXPECT_EQ(calls, 0);  // never inside the call
    // First the worker has to finish, then the event loop has to deliver what it posted. In the
    // other order the result could arrive after the events were handled.
    queue.waitUntilIdle();
    QCoreApplication::processEvents();
    ASSERT_EQ(calls, 1);
    EXPECT_TRUE(onGui);
    EXPECT_EQ(thumb->size(), QSize(160, 90));
    EXPECT_EQ(thumb->pixelColor(80, 45), QColor(Qt::cyan));

    // A file gone before the answer gets none.
    std::weak_ptr<BackgroundImageFile> weak;
    {
        // This manager, and with it the file, goes at the end of the block, before any events are
        // processed. The weak pointer also shows that the queue does not keep the file alive.
        BackgroundImageFileManager other(s.settings, s.folders());
        weak = other.manualLoadedImageFiles().front();
        weak.lock()->loadImageWithBoundingSize({160, 90}, true, queue, record);
    }
    queue.waitUntilIdle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(calls, 1);

    // A picture that cannot be read gives an empty thumbnail.
    std::optional<QImage> none;
    // Called directly, without the queue: the answer is there when the call returns, so nothing
    // has to be waited for.
    BackgroundImageFileManager::loadThumbForItemAtPath(
        s.source(QStringLiteral("absent.png")), {160, 90},
        [&](const QImage& image, const std::optional<AppError>&) { none = image; });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isNull());
}

}  // namespace
}  // namespace orvo
