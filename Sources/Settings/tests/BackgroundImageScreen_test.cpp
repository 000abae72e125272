// The virtual-background panel over an engine fake that supports the
// effects (and one that refuses them): the switching table, choosing and
// deleting pictures, the Delete key's focus rule, the upload limit, the
// grid's sections and pixels, the preview and closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QEnterEvent>
#include <QFileDialog>
#include <QTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

#include "App/Bridge/AppSettings.h"
#include "Call/HVNDisplayedView.h"
#include "Call/VideoPreviewCoordinator.h"
#include "Core/Base/GuiExecutor.h"
#include "Settings/BackgroundImageCoordinator.h"
#include "Settings/BackgroundImageViewController.h"
#include "UIControls/ClipToShapeImageCell.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNSegmentedControl.h"
#include "UIControls/Utilities.h"
#include <PixelRules.h>

namespace orvo {
namespace {

// Writes down each call before answering, so a refused call is recorded just like a granted one.
// Only the file name of a picture is kept, which makes the expected strings independent of the
// temporary folder.
class FakeEffects final : public BackgroundEffectsService {
public:
    explicit FakeEffects(bool supported) : supported_(supported) {}
    bool isPersonifyBlurSupported() override { return supported_; }
    std::optional<AppError> enablePersonifyBlur(bool on) override {
        calls << (on ? QStringLiteral("blur") : QStringLiteral("blur off"));
        return answer();
    }
    std::optional<AppError> enablePersonifyBackground(const QString& path) override {
        calls << QStringLiteral("picture ") + QFileInfo(path).fileName();
        return answer();
    }
    std::optional<AppError> disablePersonify() override {
        calls << QStringLiteral("none");
        return answer();
    }
    QStringList calls;

private:
    // No value means success; an engine without support gives this same error to every request.
    std::optional<AppError> answer() const {
        if (supported_) {
            return std::nullopt;
        }
        return AppError{QStringLiteral("NSCocoaErrorDomain"),
                        0,
                        {{QStringLiteral("NSLocalizedDescription"),
                          QStringLiteral("Background blur not supported")}}};
    }
    bool supported_;
};

// Answers the camera question inside the call itself and keeps the views registered at the moment.
// The pointers are not owned, and removing a view takes out all its entries, so an empty list
// means that nothing is left registered.
class FakePreviewPort final : public VideoPreviewMediaPort {
public:
    void requestAccessForCamera(std::function<void(bool)> completion) override {
        completion(granted);
    }
    void addPreview(QWidget* view) override { previews.append(view); }
    void removePreview(QWidget* view) override { previews.removeAll(view); }
    // Read when access is requested, so a test has to change it before the panel opens.
    bool granted = true;
    QList<QWidget*> previews;
};

struct Delegate final : BackgroundImageCoordinatorDelegate {
    void didSelectCloseBackgroundImage() override { ++closes; }
    int closes = 0;
};

// The default size is twice the 160x90 thumbnail on each side, so these pictures really are scaled
// down.
bool writePng(const QString& path, QColor color = Qt::red, QSize size = {320, 180}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image.save(path, "PNG");
}

// The constructor only lays out files: three built-ins b0 to b2 in green and the wanted number of
// blue uploads from u0 on. The panel is not built until open(), so that a test can first set the
// stored state or the camera answer the panel starts from.
struct Panel {
    explicit Panel(int uploads = 0, bool supported = true)
        : effects(std::make_shared<FakeEffects>(supported)) {
        QDir().mkpath(uploadsDir);
        QDir().mkpath(builtIns);
        for (const char* name : {"b0.png", "b1.png", "b2.png"}) {
            writePng(builtIns + '/' + name, Qt::darkGreen);
        }
        for (int i = 0; i < uploads; ++i) {
            writePng(uploadsDir + QStringLiteral("/u%1.png").arg(i), Qt::blue);
        }
    }
    // The coordinator was handed plain pointers to the settings and the executor, so it goes while
    // both still exist.
    ~Panel() { coordinator.reset(); }
    BackgroundImageViewController& open() {
        BackgroundImageEnvironment environment;
        environment.settings = &settings;
        environment.executor = &executor;
        environment.effects = effects;
        environment.preview = preview;
        environment.folders = BackgroundImageFileManager::Folders{uploadsDir, builtIns};
        coordinator = std::make_unique<BackgroundImageCoordinator>(environment);
        coordinator->setDelegate(delegate);
        QWidget* root = coordinator->createRootViewController();
        // The root exists once: after the first creation, the getter and a second creation return
        // the same widget.
        EXPECT_EQ(root, coordinator->rootViewController());
        EXPECT_EQ(coordinator->createRootViewController(), root);
        auto* controller = coordinator->backgroundViewController();
        // The panel gets a size but is not shown. Clicks sent by QTest reach it all the same, and
        // only the tests about keyboard focus need a real window.
        controller->resize(400, 720);
        settle();
        return *controller;
    }
    // The thumbnails and the camera answer come back through the executor.
    void settle() {
        // Waiting for the worker comes before handling events; otherwise a thumbnail finished late
        // would be posted after the loop had run. Without an open panel there is no queue to wait
        // for.
        if (coordinator && coordinator->backgroundViewController()) {
            c().model().thumbnails().waitUntilIdle();
        }
        QCoreApplication::processEvents();
    }
    // Valid only after open(), since the coordinator is null until then.
    BackgroundImageViewController& c() { return *coordinator->backgroundViewController(); }
    BackgroundImageCollectionView& grid() { return *c().imageCollectionView(); }
    // The first segment is "on" and the second "off", which is why the tests compare the selected
    // index with 0 for on and 1 for off.
    void press(HVNSegmentedControl* control, bool on) {
        QTest::mouseClick(on ? control->button1() : control->button2(), Qt::LeftButton);
    }
    // Goes through a real click in the middle of the item, so selection, engine and focus react as
    // they would for a user.
    void choose(BackgroundImageIndexPath path) {
        auto* item = grid().itemAtIndexPath(path);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
    }
    // The grid place of an uploaded file (the folder's order is the file
    // system's).
    BackgroundImageIndexPath upload(const QString& name) {
        const auto items = grid().itemsInSection(1);
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (QFileInfo(items.at(i)->representedObject()->path()).fileName() == name) {
                return {1, i};
            }
        }
        // An ASSERT macro needs a function returning void, so the failure is recorded by hand and
        // an item index that cannot exist is returned.
        ADD_FAILURE() << "no upload " << name.toStdString();
        return {1, -1};
    }
    // Reads the folder and not the grid, so it tells what is really on disk. The names are sorted,
    // which makes them comparable whatever order the file system gives.
    QStringList uploadNames() const {
        return QDir(uploadsDir).entryList(QDir::Files, QDir::Name);
    }

    // Declared first, since the paths and the settings file below are built from it, and so
    // removed last, after everything that uses those files.
    QTemporaryDir dir;
    QString uploadsDir = dir.filePath(QStringLiteral("uploads"));
    QString builtIns = dir.filePath(QStringLiteral("builtins"));
    AppSettings settings{dir.filePath(QStringLiteral("Orvo.conf"))};
    GuiExecutor executor;
    std::shared_ptr<FakeEffects> effects;
    std::shared_ptr<FakePreviewPort> preview = std::make_shared<FakePreviewPort>();
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::unique_ptr<BackgroundImageCoordinator> coordinator;
};

TEST(BackgroundImageScreen, SwitchesExcludeEachOtherAndAreStoredWhateverTheEngineSays) {
    struct Row {
        bool blur, image;    // stored before
        bool pressBlur;      // else the picture switch
        bool on;             // pressed segment
        bool blurAfter, imageAfter;
        const char* engine;  // calls, comma-separated
    };
    // Turning one switch on turns the other off, and the engine hears one call for the whole
    // change: with the picture on, pressing blur gives "blur" with no "none" before it. Pressing
    // off gives "none". With no stored choice, the picture switch applies b0.png, the first
    // built-in.
    const Row rows[] = {
        {false, false, true, true, true, false, "blur"},
        {false, false, false, true, false, true, "picture b0.png"},
        {false, true, true, true, true, false, "blur"},
        {true, false, false, true, false, true, "picture b0.png"},
        {true, false, true, false, false, false, "none"},
        {false, true, false, false, false, false, "none"},
    };
    // The same table holds for both engines: a refusal changes neither the stored values nor the
    // switches.
    for (const bool supported : {true, false}) {
        for (const Row& row : rows) {
            Panel p(0, supported);
            // Stored before open(), so the panel has to take its first state from the settings.
            p.settings.setBlurBackgroundEnabled(row.blur);
            p.settings.setBackgroundImageEnabled(row.image);
            auto& c = p.open();
            EXPECT_EQ(c.blurButton()->selectedSegmentIndex(), row.blur ? 0 : 1);
            EXPECT_EQ(c.imageButton()->selectedSegmentIndex(), row.image ? 0 : 1);
            // isHidden is asked instead of isVisible because the panel is not shown: every child
            // would count as invisible, while isHidden still tells whether the panel itself hid
            // the control.
            EXPECT_EQ(c.imageScrollView()->isHidden(), !row.image);
            p.press(row.pressBlur ? c.blurButton() : c.imageButton(), row.on);
            const std::string at = std::string(supported ? "supported " : "refused ") +
                                   (row.pressBlur ? "blur " : "image ") + (row.on ? "on" : "off");
            EXPECT_EQ(p.settings.isBlurBackgroundEnabled(), row.blurAfter) << at;
            EXPECT_EQ(p.settings.isBackgroundImageEnabled(), row.imageAfter) << at;
            // The list covers opening as well as the press, so this also shows that opening the
            // panel sends the engine nothing.
            EXPECT_EQ(p.effects->calls.join(','), QString::fromLatin1(row.engine)) << at;
            // The switches and the picture controls follow the stored state.
            EXPECT_EQ(c.blurButton()->selectedSegmentIndex(), row.blurAfter ? 0 : 1) << at;
            EXPECT_EQ(c.imageButton()->selectedSegmentIndex(), row.imageAfter ? 0 : 1) << at;
            EXPECT_EQ(c.imageScrollView()->isHidden(), !row.imageAfter) << at;
            EXPECT_EQ(c.uploadImageButton()->isHidden(), !row.imageAfter) << at;
            EXPECT_EQ(c.maxTotalSizeLabel()->isHidden(), !row.imageAfter) << at;
        }
    }
}

TEST(BackgroundImageScreen, ASettingChangedElsewhereMovesTheSwitchAtOnce) {
    Panel p;
    auto& c = p.open();
    // Written straight to the settings, as another part of the program would do. The checks follow
    // without handling events, so the panel has to react within the setter.
    p.settings.setBackgroundImageEnabled(true);
    EXPECT_EQ(c.imageButton()->selectedSegmentIndex(), 0);
    EXPECT_FALSE(c.imageScrollView()->isHidden());
    p.settings.setBlurBackgroundEnabled(true);
    p.settings.setBackgroundImageEnabled(false);
    EXPECT_EQ(c.blurButton()->selectedSegmentIndex(), 0);
    EXPECT_EQ(c.imageButton()->selectedSegmentIndex(), 1);
    EXPECT_TRUE(c.imageScrollView()->isHidden());
    // Following a setting moves the controls and leaves the engine alone; in the table above, the
    // engine is called when a switch is pressed.
    EXPECT_TRUE(p.effects->calls.isEmpty());
}

TEST(BackgroundImageScreen, AChoiceIsAppliedAndStoredOnlyWhileThePictureIsOn) {
    Panel p(1);
    auto& c = p.open();
    // With the picture off, a click moves the selection and does nothing more: no engine call and
    // no stored URL.
    p.choose({0, 1});
    EXPECT_TRUE(p.effects->calls.isEmpty());
    EXPECT_TRUE(p.settings.backgroundImageFileURL().isEmpty());
    EXPECT_EQ(c.selectedImageIndexPath(), (BackgroundImageIndexPath{0, 1}));

    // The selected b1.png was not stored, so switching on applies the first built-in, b0.png. This
    // is the first of the three calls expected below.
    p.press(c.imageButton(), true);
    p.choose({0, 2});
    p.choose({0, 2});  // the same again: nothing new
    p.choose({1, 0});
    EXPECT_EQ(p.effects->calls.join(','),
              QStringLiteral("picture b0.png,picture b2.png,picture u0.png"));
    EXPECT_EQ(p.settings.backgroundImageFileURL(),
              QUrl::fromLocalFile(p.uploadsDir + QStringLiteral("/u0.png")));
    // Selection is single, also across sections: choosing an upload clears the built-in.
    EXPECT_TRUE(p.grid().itemAtIndexPath({1, 0})->isSelected());
    EXPECT_FALSE(p.grid().itemAtIndexPath({0, 2})->isSelected());
}

TEST(BackgroundImageScreen, SectionsHeadersAndRemoveButtons) {
    for (const int uploads : {0, 2}) {
        Panel p(uploads);
        p.settings.setBackgroundImageEnabled(true);
        auto& c = p.open();
        // The section of uploads exists only while there are uploads, so with none the grid has
        // one section and not an empty second one.
        ASSERT_EQ(p.grid().numberOfSections(), uploads ? 2 : 1);
        EXPECT_EQ(p.grid().itemsInSection(0).size(), 3);
        // The expected texts here are catalog keys, since this test installs no catalog.
        EXPECT_EQ(p.grid().headerInSection(0)->titleLabel()->text(),
                  QStringLiteral("BackgroundPanel_BuiltInImagesSection_Text"));
        EXPECT_TRUE(p.grid().headerInSection(0)->commentLabel()->text().isEmpty());
        for (auto* item : p.grid().itemsInSection(0)) {
            EXPECT_FALSE(item->showRemoveButton());
        }
        if (uploads) {
            EXPECT_EQ(p.grid().itemsInSection(1).size(), uploads);
            EXPECT_EQ(p.grid().headerInSection(1)->commentLabel()->text(),
                      QStringLiteral("BackgroundPanel_CustomImagesSection_Sub_Text"));
            auto* item = p.grid().itemAtIndexPath({1, 1});
            // Two separate things: whether an item may have a remove button, and whether the
            // button is visible now. For an upload the first holds all the time, the second only
            // under the pointer.
            EXPECT_TRUE(item->showRemoveButton());
            EXPECT_TRUE(item->removeButton()->isHidden());
            // The events are sent to the item directly, so the result does not depend on where the
            // real pointer is.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(item, &enter);
            EXPECT_FALSE(item->removeButton()->isHidden());
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(item, &leave);
            EXPECT_TRUE(item->removeButton()->isHidden());
        }
        EXPECT_EQ(c.titleLabel()->text(), QStringLiteral("BackgroundPanel_Caption_Text"));
    }
}

TEST(BackgroundImageScreen, UploadLimitIsFourByRemoveButtonOrDeleteKey) {
    for (const bool byKey : {false, true}) {
        Panel p(4);
        p.settings.setBackgroundImageEnabled(true);
        auto& c = p.open();
        // Four uploads are the limit: the button is disabled and both texts change to their
        // "NoMore" form. One deletion must undo all three.
        EXPECT_FALSE(c.uploadImageButton()->isEnabled());
        EXPECT_EQ(c.uploadImageButton()->text(),
                  QStringLiteral("BackgroundPanel_UploadImageButton_Text_NoMore"));
        EXPECT_EQ(c.maxTotalSizeLabel()->text(),
                  QStringLiteral("BackgroundPanel_MaxTotalSize_Text_NoMore"));
        // The last grid item can be any of the four files, as the grid follows the folder's own
        // order. Its name is therefore read from the item and taken off the list of files that
        // must remain.
        QStringList kept = p.uploadNames();
        kept.removeAll(
            QFileInfo(p.grid().itemAtIndexPath({1, 3})->representedObject()->path()).fileName());
        ASSERT_EQ(kept.size(), 3);
        if (byKey) {
            c.show();
            // Keyboard focus needs a window on screen, which the path through the remove button
            // does without.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
            p.choose({1, 3});
            // The click should give the grid the focus, but a platform that does not activate the
            // window leaves no focus widget at all. That case is accepted, and the focus is set by
            // hand below.
            ASSERT_TRUE(p.grid().hasFocus() || !QApplication::focusWidget());
            p.grid().setFocus();
            QTest::keyClick(&p.grid(), Qt::Key_Delete);
        } else {
            // The button is hidden without a pointer over the item, but click() works on a hidden
            // button as long as it is enabled.
            p.grid().itemAtIndexPath({1, 3})->removeButton()->click();
        }
        p.settle();
        EXPECT_EQ(p.uploadNames(), kept) << byKey;
        EXPECT_TRUE(c.uploadImageButton()->isEnabled()) << byKey;
        EXPECT_EQ(c.uploadImageButton()->text(),
                  QStringLiteral("BackgroundPanel_UploadImageButton_Text"));
        EXPECT_EQ(c.maxTotalSizeLabel()->text(), QStringLiteral("BackgroundPanel_MaxTotalSize_Text"));
        EXPECT_EQ(p.grid().itemsInSection(1).size(), 3);
    }
}

TEST(BackgroundImageScreen, DeleteActsOnlyWhileTheGridHasTheFocus) {
    Panel p(2);
    p.settings.setBackgroundImageEnabled(true);
    auto& c = p.open();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    // Adding the panel to the layout makes it a child of the window, so the text field and the
    // grid compete for the focus of one window.
    layout->addWidget(&c);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The first upload of the grid, and the one that moves into its place.
    const QString first =
        QFileInfo(p.grid().itemAtIndexPath({1, 0})->representedObject()->path()).fileName();
    const QString second =
        QFileInfo(p.grid().itemAtIndexPath({1, 1})->representedObject()->path()).fileName();
    p.choose({1, 0});
    EXPECT_EQ(p.effects->calls.join(','), QStringLiteral("picture ") + first);

    // Typing in a text field of the same window deletes nothing.
    field->setFocus();
    field->setText(QStringLiteral("abc"));
    // The cursor stands at the end of "abc": Backspace removes the "c" and Delete finds nothing
    // behind the cursor, which leaves "ab". The third key goes to the window itself and must not
    // find its way to the grid.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClick(&window, Qt::Key_Delete);
    EXPECT_EQ(field->text(), QStringLiteral("ab"));
    EXPECT_EQ(p.uploadNames(), (QStringList{"u0.png", "u1.png"}));
    // A built-in picture chosen: the key deletes nothing either.
    p.choose({0, 1});
    ASSERT_TRUE(p.grid().hasFocus());
    QTest::keyClick(&p.grid(), Qt::Key_Delete);
    EXPECT_EQ(p.uploadNames(), (QStringList{"u0.png", "u1.png"}));

    // The grid focused, the chosen upload goes; it was the stored choice,
    // so the first built-in picture takes its place and the engine hears.
    p.choose({1, 0});
    // Choosing the upload again has just told the engine; clearing the list leaves what the
    // deletion alone causes.
    p.effects->calls.clear();
    ASSERT_TRUE(p.grid().hasFocus());
    QTest::keyClick(&p.grid(), Qt::Key_Delete);
    p.settle();
    // The name read from the grid earlier is compared, because which of u0 and u1 stood first
    // depends on the file system.
    EXPECT_EQ(p.uploadNames(), QStringList{second});
    EXPECT_EQ(p.effects->calls.join(','), QStringLiteral("picture b0.png"));
    EXPECT_EQ(p.settings.backgroundImageFileURL(),
              QUrl::fromLocalFile(p.builtIns + QStringLiteral("/b0.png")));
    // The picture that moved into its place was never chosen: a second
    // press deletes nothing.
    ASSERT_TRUE(p.grid().hasFocus());
    QTest::keyClick(&p.grid(), Qt::Key_Delete);
    p.settle();
    EXPECT_EQ(p.uploadNames(), QStringList{second});
    // A widget deletes its children, and the window is destroyed before the Panel. Taken out of it
    // here, the panel survives the window and is left for the coordinator to delete.
    layout->removeWidget(&c);
    c.setParent(nullptr);
}

TEST(BackgroundImageScreen, DeletingTheChoiceWhileThePictureIsOffTellsTheEngineNothing) {
    Panel p(2);
    // The choice is stored although the picture switch is off, so there is something to replace
    // when that file is deleted.
    p.settings.setBackgroundImageFileURL(QUrl::fromLocalFile(p.uploadsDir + "/u1.png"));
    p.open();
    // Deleting a picture that is not the choice leaves the stored URL as it was.
    p.grid().itemAtIndexPath(p.upload(QStringLiteral("u0.png")))->removeButton()->click();
    EXPECT_EQ(p.settings.backgroundImageFileURL(), QUrl::fromLocalFile(p.uploadsDir + "/u1.png"));
    // The place is looked up afresh, since the deletion before may have moved this item to a
    // different index.
    p.grid().itemAtIndexPath(p.upload(QStringLiteral("u1.png")))->removeButton()->click();
    EXPECT_EQ(p.settings.backgroundImageFileURL(),
              QUrl::fromLocalFile(p.builtIns + QStringLiteral("/b0.png")));
    EXPECT_TRUE(p.effects->calls.isEmpty());
    EXPECT_TRUE(p.uploadNames().isEmpty());
    // The section goes with its last upload.
    EXPECT_EQ(p.grid().numberOfSections(), 1);
}

TEST(BackgroundImageScreen, ItemsShowTheirThumbnailClippedAndTheirSelection) {
    Panel p(1);
    p.settings.setBackgroundImageEnabled(true);
    p.open();
    auto* item = p.grid().itemAtIndexPath({1, 0});
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(clipShape(*item->thumbImageView()), ClipToShapeImageCell::RoundedRect);
    EXPECT_EQ(item->thumbImageView()->image().size(), QSize(160, 90));

    struct Probe {
        QPoint at;
        QColor color;
    };
    // These coordinates are used directly as pixel positions in the rendered image below.
    const QRect thumb = item->thumbImageView()->geometry();
    // The unselected state comes first, because choosing the item is what brings about the other
    // one.
    for (const bool selected : {false, true}) {
        if (selected) {
            p.choose({1, 0});
        }
        EXPECT_EQ(item->isSelected(), selected);
        const QImage image = zvcontrols::test::renderAt(*item, 1, Qt::white);
        const QColor border = selected ? waterBlueColor() : QColor(0xD3, 0xD3, 0xD3);
        const Probe probes[] = {
            {thumb.center(), Qt::blue},
            // The border on the thumbnail's edges.
            {{thumb.center().x(), thumb.top() - 1}, border},
            {{thumb.left() - 1, thumb.center().y()}, border},
            // The rounded corner lets the backdrop through.
            {thumb.topLeft(), Qt::white},
        };
        for (const Probe& probe : probes) {
            const QColor pixel = image.pixelColor(probe.at);
            // White stands here for "not the picture": at the rounded corner the pixel may be
            // backdrop or border, so it is only required to differ from the blue of the thumbnail.
            if (probe.color == Qt::white) {
                EXPECT_NE(pixel, QColor(Qt::blue)) << selected;
            } else {
                EXPECT_TRUE(zvcontrols::test::detail::isNear(pixel, probe.color, 40))
                    << selected << " at " << probe.at.x() << "," << probe.at.y() << " "
                    << pixel.name().toStdString();
            }
        }
        // Three points wide when selected, one otherwise.
        const QColor inner = image.pixelColor(thumb.center().x(), thumb.top() - 3);
        // The probe lies three rows above the thumbnail. A border of three covers top-1 to top-3
        // and so reaches it; a border of one covers top-1 alone, and the pixel must then not look
        // like the border.
        EXPECT_EQ(zvcontrols::test::detail::isNear(inner, border, 40), selected)
            << inner.name().toStdString();
    }
}

TEST(BackgroundImageScreen, PreviewRegisteredWithCameraAccessAndRemovedOnClose) {
    for (const bool granted : {true, false}) {
        Panel p;
        // Set before open(), where the panel asks for the camera.
        p.preview->granted = granted;
        auto& c = p.open();
        auto* model = static_cast<BackgroundImageViewModel*>(c.viewModel());
        // The preview state is "on" with or without access; a refusal shows only in the view not
        // being registered.
        EXPECT_EQ(model->previewStateCallViewController(), PreviewStateUserOn);
        EXPECT_EQ(p.preview->previews,
                  granted ? QList<QWidget*>{c.previewView()} : QList<QWidget*>{});
        EXPECT_EQ(model->currentPreviewView(), granted ? c.previewView() : nullptr);
        // Closing takes the preview out and tells the delegate once. Without access there was
        // nothing to take out, and the delegate hears of it just the same.
        QTest::mouseClick(c.closeButton(), Qt::LeftButton);
        EXPECT_TRUE(p.preview->previews.isEmpty());
        EXPECT_EQ(p.delegate->closes, 1);
    }
}

TEST(BackgroundImageScreen, UploadThroughTheButtonAddsTheLastItem) {
    Panel p(3);
    p.settings.setBackgroundImageEnabled(true);
    auto& c = p.open();
    // The source lies outside the upload folder but has the name of a file already in it, so its
    // copy must become "u0 (2).png".
    const QString source = p.dir.filePath(QStringLiteral("u0.png"));
    ASSERT_TRUE(writePng(source, Qt::yellow));
    // Queued before the click, because the click does not return until the dialog has closed; the
    // timer fires in the dialog's event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(source);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::mouseClick(c.uploadImageButton(), Qt::LeftButton);
    p.settle();
    // The folder list is sorted by name, where the space in "u0 (2).png" comes before the dot in
    // "u0.png". In the grid the same file stands last, as the newest.
    EXPECT_EQ(p.uploadNames(), (QStringList{"u0 (2).png", "u0.png", "u1.png", "u2.png"}));
    ASSERT_EQ(p.grid().itemsInSection(1).size(), 4);
    auto* last = p.grid().itemAtIndexPath({1, 3});
    EXPECT_EQ(QFileInfo(last->representedObject()->path()).fileName(), QStringLiteral("u0 (2).png"));
    // Yellow tells the new picture from the blue u0.png whose name it shares.
    EXPECT_EQ(last->thumbImageView()->image().pixelColor(10, 10), QColor(Qt::yellow));
    // The fourth upload reaches the limit, so the button is disabled again.
    EXPECT_FALSE(c.uploadImageButton()->isEnabled());
}

}  // namespace
}  // namespace orvo

namespace orvo {
namespace {

TEST(BackgroundImageScreen, TheCallsFactoryMakesAPanelOfTheCallInterfaces) {
    QTemporaryDir dir;
    GuiExecutor executor;
    // Held by pointer so that the test can destroy the settings while the factory still exists.
    auto settings = std::make_unique<AppSettings>(dir.filePath(QStringLiteral("Orvo.conf")));
    const auto make = makeBackgroundImageCoordinatorFactory(*settings, executor);
    std::unique_ptr<IBackgroundImageCoordinator> coordinator = make();
    ASSERT_NE(coordinator, nullptr);
    auto delegate = std::make_shared<Delegate>();
    coordinator->setDelegate(delegate);
    // Making a coordinator does not build its panel; the root stays null until it is asked for.
    EXPECT_EQ(coordinator->rootViewController(), nullptr);
    // A QPointer, so the deletion of the panel can be seen at the end without touching a dead
    // widget.
    QPointer<QWidget> root = coordinator->createRootViewController();
    // From here the panel is reached through the call's interfaces, as the call itself would do.
    // The cast goes from the widget to an interface beside it, which takes a dynamic_cast.
    auto* controller = dynamic_cast<IBackgroundImageViewController*>(root.data());
    ASSERT_NE(controller, nullptr);
    IBackgroundImageViewModel* model = controller->viewModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->previewStateCallViewController(), PreviewStateUserOn);
    // The state can be set from outside and reads back unchanged.
    model->setPreviewStateCallViewController(PreviewStateAutoOff);
    EXPECT_EQ(model->previewStateCallViewController(), PreviewStateAutoOff);
    model->didSetPreviewView(nullptr);
    // Its close button reaches the call's delegate.
    auto* panel = static_cast<BackgroundImageViewController*>(root.data());
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    EXPECT_EQ(delegate->closes, 1);
    // The coordinator takes its panel with it.
    coordinator.reset();
    EXPECT_TRUE(root.isNull());
    // No settings: no panel.
    settings.reset();
    // The factory was given the settings by reference but notices that they are gone and returns
    // null, so a caller has to check what it gets.
    EXPECT_EQ(make(), nullptr);
}

}  // namespace
}  // namespace orvo
