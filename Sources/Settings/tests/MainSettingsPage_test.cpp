// The general settings page over engine, effects and platform fakes: each
// control writes its setting and announces it once however often the page
// is shown, the update feed rule, the recording folder a refusal leaves, the
// background group, the transport during a call and the restart question.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/LocalizationManager.h"
#include "Core/Base/NotificationCenter.h"
#include "EnglishCatalog.h"
#include "MarkupProbe.h"
#include "ShownTexts.h"
#include "Settings/BackgroundImageCoordinator.h"
#include "Settings/HVNMainSettingsViewController.h"
#include "Settings/HVNMainSettingsViewModel.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNPopUpButton.h"
#include "UIControls/HVNSegmentedControl.h"
#include "UIControls/HVNTextFieldView.h"

namespace orvo {
namespace {

class FakeEngine final : public MainSettingsEngineServices {
public:
    bool hasSipService() const override { return sip; }
    std::optional<int> sipTransportProtocol() const override {
        return sip ? std::optional<int>(transport) : std::nullopt;
    }
    void setSipTransportProtocol(int protocol) override { transport = protocol; }
    bool isBestEffort() const override { return bestEffort; }
    void setBestEffort(bool on) override { bestEffort = on; }
    void setMonochromaticFrozenFramesOn(bool on) override { monochrome = on; }
    QString recordingStorageRoot() const override { return recordingFolder; }
    void setRecordingStorageRoot(const QString& folder, std::optional<AppError>* error) override {
        if (folder == refusedFolder) {
            *error = AppError{QStringLiteral("ZVRecordingManagerDomain"), 5, {}};
            return;
        }
        recordingFolder = folder;
    }
    bool isTranscriptionAutosaveEnabled() const override { return autosave; }
    void setTranscriptionAutosaveEnabled(bool on) override { autosave = on; }
    QString transcriptionStorageRoot() override { return transcriptFolder; }
    void setTranscriptionStorageRoot(const QString& folder) override { transcriptFolder = folder; }

    bool sip = true;
    int transport = 2;
    bool bestEffort = false;
    bool monochrome = false;
    bool autosave = false;
    QString recordingFolder = QStringLiteral("/home/u/Recordings");
    QString refusedFolder = QStringLiteral("/read-only");
    QString transcriptFolder = QStringLiteral("/home/u/Transcripts");
};

class FakeEffects final : public BackgroundEffectsService {
public:
    explicit FakeEffects(bool supported) : supported_(supported) {}
    bool isPersonifyBlurSupported() override { return supported_; }
    std::optional<AppError> enablePersonifyBlur(bool) override {
        calls << QStringLiteral("blur");
        return std::nullopt;
    }
    std::optional<AppError> enablePersonifyBackground(const QString& path) override {
        calls << QStringLiteral("picture ") + path;
        return std::nullopt;
    }
    std::optional<AppError> disablePersonify() override {
        calls << QStringLiteral("none");
        return std::nullopt;
    }
    QStringList calls;

private:
    bool supported_;
};

class FakePlatform final : public MainSettingsPlatform {
public:
    bool askRestartToApplyChanges() override {
        ++questions;
        return restart;
    }
    bool startRelaunch() override {
        ++starts;
        return startSucceeds;
    }
    void terminate() override { ++terminations; }
    void showRelaunchFailed() override { ++failureAlerts; }
    void showError(const AppError& error) override { errors.push_back(error); }

    bool restart = false;
    bool startSucceeds = true;
    int questions = 0;
    int starts = 0;
    int terminations = 0;
    int failureAlerts = 0;
    std::vector<AppError> errors;
};

class FakeCoordinator final : public HVNMainSettingsViewModelCoordinatorDelegate {
public:
    std::optional<QString> chooseRecordDirectoryPath(const QString& current) override {
        offered << current;
        return answer;
    }
    bool hasActiveCall() const override { return activeCall; }

    std::optional<QString> answer;
    QStringList offered;
    bool activeCall = false;
};

class MainSettingsPage : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settings_ = std::make_unique<AppSettings>(dir_.filePath(QStringLiteral("Orvo.conf")));
        const QString catalogs = dir_.filePath(QStringLiteral("i18n"));
        QDir().mkpath(catalogs);
        for (const char* id : {"de", "en", "fr"}) {
            QFile file(catalogs + QStringLiteral("/orvo_%1.qm").arg(QLatin1String(id)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        localization_ = std::make_unique<LocalizationManager>(*settings_, catalogs);
        ASSERT_EQ(localization_->languages().size(), 3);
        NotificationCenter::defaultCenter().observe(
            QString::fromLatin1(kAppSettingsChangedNotification), &context_,
            [this](const Notification& n) { announced_ << AppSettings::changedKey(n); });
    }

    // New settings, engine and platform (the same observation).
    void fresh() {
        settings_ = std::make_unique<AppSettings>(
            dir_.filePath(QStringLiteral("Orvo-%1.conf").arg(++generation_)));
        localization_ = std::make_unique<LocalizationManager>(
            *settings_, dir_.filePath(QStringLiteral("i18n")));
        engine_ = std::make_shared<FakeEngine>();
        platform_ = std::make_shared<FakePlatform>();
        announced_.clear();
    }

    std::shared_ptr<HVNMainSettingsViewModel> makeModel(bool effectsSupported = true) {
        effects_ = std::make_shared<FakeEffects>(effectsSupported);
        MainSettingsEnvironment environment;
        environment.settings = settings_.get();
        environment.localizationManager = localization_.get();
        environment.engine = engine_;
        environment.effects = effects_;
        environment.platform = platform_;
        environment.selectedBackgroundImagePath = [] {
            return std::optional<QString>(QStringLiteral("/pictures/01-Dawn.png"));
        };
        auto model = std::make_shared<HVNMainSettingsViewModel>(std::move(environment));
        model->setCoordinatorDelegate(&coordinator_);
        return model;
    }

    // A page shown, as the settings window shows it, `times` times.
    std::unique_ptr<HVNMainSettingsViewController> makePage(int times = 2,
                                                            bool effectsSupported = true) {
        auto page = std::make_unique<HVNMainSettingsViewController>(makeModel(effectsSupported));
        page->resize(640, 900);
        for (int i = 0; i < times; ++i) {
            page->show();
            page->didShowTab();
            page->hide();
        }
        page->show();
        return page;
    }

    static void click(HVNSegmentedControl* control, int segment) {
        HVNFlatButton* button = segment == 0 ? control->button1() : control->button2();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    static void choose(HVNPopUpButtonView* popUp, int index) {
        popUp->popUpButton()->setCurrentIndex(index);
        Q_EMIT popUp->popUpButton()->activated(index);
    }

    QTemporaryDir dir_;
    QObject context_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<LocalizationManager> localization_;
    std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeEffects> effects_;
    std::shared_ptr<FakePlatform> platform_ = std::make_shared<FakePlatform>();
    FakeCoordinator coordinator_;
    QStringList announced_;
    int generation_ = 0;
};

TEST_F(MainSettingsPage, EachSwitchWritesItsSettingAndAnnouncesItOnce) {
    struct Case {
        const char* name;
        std::function<HVNSegmentedControl*(HVNMainSettingsViewController&)> control;
        int segment;  // the one the user presses
        const char* key;
        std::function<bool(MainSettingsPage&)> stored;
    };
    const Case cases[] = {
        // Off until the user opts in.
        {"unmuting on", [](auto& p) { return p.unmutingByHostAllowedSwitcher(); }, 0,
         "IsUnmutingByHostAllowed", [](auto& t) { return t.settings_->isUnmutingByHostAllowed(); }},
        {"time counter off", [](auto& p) { return p.timeCounterSwitcher(); }, 1,
         "IsShowTimeCounterDisabled",
         [](auto& t) { return t.settings_->isShowTimeCounterDisabled(); }},
        {"tagging off", [](auto& p) { return p.taggingUsersSwitcher(); }, 1, "IsTagUsersDisabled",
         [](auto& t) { return t.settings_->isTagUsersDisabled(); }},
        {"highlight off", [](auto& p) { return p.highlightActiveSwitcher(); }, 1,
         "IsHighlightActiveSpeakerDisabled",
         [](auto& t) { return t.settings_->isHighlightActiveSpeakerDisabled(); }},
        {"monochrome on", [](auto& p) { return p.monochromaticFrozenFramesSwitcher(); }, 0,
         "MonochromaticFrozenFramesEnabled",
         [](auto& t) {
             return t.settings_->isMonochromaticFrozenFramesEnabled() && t.engine_->monochrome;
         }},
        {"best effort on", [](auto& p) { return p.bestEffortActivitySwitcher(); }, 0, "Unknown",
         [](auto& t) { return t.engine_->bestEffort; }},
        {"blur on", [](auto& p) { return p.backgroundBlurSwitcher(); }, 0, "BlurBackgroundEnabled",
         [](auto& t) {
             return t.settings_->isBlurBackgroundEnabled() &&
                    t.effects_->calls == QStringList{QStringLiteral("blur")};
         }},
        {"image on", [](auto& p) { return p.backgroundImageSwitcher(); }, 0,
         "BackgroundImageEnabled",
         [](auto& t) {
             return t.settings_->isBackgroundImageEnabled() &&
                    t.effects_->calls ==
                        QStringList{QStringLiteral("picture /pictures/01-Dawn.png")};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        auto page = makePage(3);
        HVNSegmentedControl* control = c.control(*page);
        ASSERT_NE(control->selectedSegmentIndex(), c.segment);
        ASSERT_FALSE(c.stored(*this));
        click(control, c.segment);
        EXPECT_TRUE(c.stored(*this));
        EXPECT_EQ(announced_, QStringList{QString::fromLatin1(c.key)});
        // The page still shows the user's choice after its own reload.
        EXPECT_EQ(control->selectedSegmentIndex(), c.segment);
    }
}

TEST_F(MainSettingsPage, LanguagesAndUpdateFeedWriteTheirKeysAndAnnounceThemOnce) {
    auto page = makePage(3);
    choose(page->translationLanguagePopUpButton(), 2);
    EXPECT_EQ(settings_->translationLanguageID(),
              localization_->translationLanguages().at(2).identifier);
    EXPECT_EQ(announced_, QStringList{QStringLiteral("AppSettingsTranslationLanguage")});

    announced_.clear();
    choose(page->languagePopUpButton(), 0);
    EXPECT_EQ(settings_->stringListForKey(QStringLiteral("AppleLanguages")),
              QStringList{QStringLiteral("de")});
    EXPECT_EQ(announced_, QStringList{QStringLiteral("AppleLanguages")});
    EXPECT_EQ(platform_->questions, 1);

    announced_.clear();
    QLineEdit* field = page->localUpdatesSettingsURLTextField()->textField();
    field->setText(QStringLiteral("https://updates.example.com/appcast.xml"));
    Q_EMIT field->editingFinished();
    // Ending the edit again without a change announces nothing more.
    Q_EMIT field->editingFinished();
    EXPECT_EQ(settings_->updaterAlternateFeedURL(),
              QStringLiteral("https://updates.example.com/appcast.xml"));
    EXPECT_EQ(announced_, QStringList{QStringLiteral("UpdaterAlternateFeedURL")});
}

TEST_F(MainSettingsPage, ShowingThePageAgainDoesNotMultiplyItsObservation) {
    struct CountingView final : HVNMainSettingsViewModelViewDelegate {
        void hideSTTControls() override {}
        void setBestEffortOn(bool) override {}
        void setMonochromaticFrozenFramesOn(bool) override {}
        void setTransportProtocolAtIndex(int) override {}
        void setTransportProtocolSelectionEnabled(bool) override {}
        void setHighlightActiveSpeakerOn(bool) override { ++callSettingsUpdates; }
        void setUnmutingByHostAllowedOn(bool) override {}
        void setShowTimeCounterOn(bool) override {}
        void setTagUsersOn(bool) override {}
        void setRecordSettingsPath(const QString&) override {}
        void loadLocalizations(const QStringList&, qsizetype) override {}
        void loadTranslationLanguages(const QStringList&, qsizetype) override {}
        void setTranscriptionAutosaveOn(bool) override {}
        void setTranscriptionAutosavePath(const QString&) override {}
        void setBlurBackgroundAvailable(bool) override {}
        void setBlurBackgroundOn(bool) override { ++blurUpdates; }
        void setBackgroundImageOn(bool) override {}
        void setUpdaterFeedURL(const QString&) override {}
        void showUpdaterFeedURLError(const std::optional<QString>&) override {}
        int callSettingsUpdates = 0;
        int blurUpdates = 0;
    } view;
    auto model = makeModel();
    model->setViewDelegate(&view);
    for (int i = 0; i < 4; ++i) {
        model->didLoadView();
    }
    view.callSettingsUpdates = 0;
    view.blurUpdates = 0;
    settings_->notifyObserversWithKey(QStringLiteral("IsTagUsersDisabled"));
    EXPECT_EQ(view.callSettingsUpdates, 1);
    settings_->setBlurBackgroundEnabled(true);
    EXPECT_EQ(view.blurUpdates, 1);
}

TEST_F(MainSettingsPage, UpdateFeedTakesHttpsAddressesWithAHostOnly) {
    const QString stored = QStringLiteral("https://feed.example.org/appcast.xml");
    struct Case {
        const char* text;
        bool accepted;
        const char* kept;  // what is stored afterwards
    };
    const Case cases[] = {
        {"https://updates.example.com/appcast.xml", true,
         "https://updates.example.com/appcast.xml"},
        {"  https://updates.example.com:8443/feed\n", true,
         "https://updates.example.com:8443/feed"},
        {"https://10.0.0.5/feed", true, "https://10.0.0.5/feed"},
        {"", true, ""},
        {"   ", false, nullptr},
        {"http://updates.example.com/appcast.xml", false, nullptr},
        {"ftp://updates.example.com/appcast.xml", false, nullptr},
        {"file:///etc/passwd", false, nullptr},
        {"javascript:alert(1)", false, nullptr},
        {"https://", false, nullptr},
        {"https:///appcast.xml", false, nullptr},
        {"https://user:secret@updates.example.com/feed", false, nullptr},
        {"updates.example.com/appcast.xml", false, nullptr},
        {"https://exa mple.com/feed", false, nullptr},
    };
    const QString message = qtTrId("MainSettingsUpdaterURL_Invalid_Format");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        settings_->setUpdaterAlternateFeedURL(stored);
        auto page = makePage(1);
        announced_.clear();
        QLineEdit* field = page->localUpdatesSettingsURLTextField()->textField();
        // A message left from a rejected address goes with a valid one.
        field->setText(QStringLiteral("gopher://x"));
        Q_EMIT field->editingFinished();
        ASSERT_EQ(page->localUpdatesSettingsURLErrorLabel()->text(), message);
        field->setText(QString::fromUtf8(c.text));
        Q_EMIT field->editingFinished();
        if (c.accepted) {
            EXPECT_EQ(settings_->updaterAlternateFeedURL().value_or(QString()),
                      QString::fromUtf8(c.kept));
            EXPECT_TRUE(page->localUpdatesSettingsURLErrorLabel()->isHidden());
            EXPECT_EQ(announced_, QStringList{QStringLiteral("UpdaterAlternateFeedURL")});
        } else {
            EXPECT_EQ(settings_->updaterAlternateFeedURL(), stored);
            EXPECT_FALSE(page->localUpdatesSettingsURLErrorLabel()->isHidden());
            EXPECT_EQ(page->localUpdatesSettingsURLErrorLabel()->text(), message);
            EXPECT_TRUE(announced_.isEmpty());
        }
    }
}

TEST_F(MainSettingsPage, RefusedRecordingFolderShowsTheErrorAndKeepsTheOldPath) {
    auto page = makePage(1);
    QPushButton* button = page->recordingSettingsPathButton();
    ASSERT_EQ(button->text(), QStringLiteral("/home/u/Recordings"));

    coordinator_.answer = engine_->refusedFolder;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(coordinator_.offered, QStringList{QStringLiteral("/home/u/Recordings")});
    ASSERT_EQ(platform_->errors.size(), 1u);
    EXPECT_EQ(platform_->errors[0].code, 5);
    EXPECT_EQ(button->text(), QStringLiteral("/home/u/Recordings"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("/home/u/Recordings"));
    EXPECT_EQ(engine_->recordingFolder, QStringLiteral("/home/u/Recordings"));

    coordinator_.answer.reset();  // cancelled
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), QStringLiteral("/home/u/Recordings"));

    coordinator_.answer = QStringLiteral("/media/recordings");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(engine_->recordingFolder, QStringLiteral("/media/recordings"));
    EXPECT_EQ(button->text(), QStringLiteral("/media/recordings"));
    EXPECT_EQ(platform_->errors.size(), 1u);
}

// A folder's name is the disk's: the path's button and tooltip show it as
// it came ("&" no mnemonic) and follow no picture in it.
TEST_F(MainSettingsPage, AFolderNamedWithMarkupShowsItInItsTooltip) {
    test::MarkupProbe probe;
    ASSERT_TRUE(probe.ok());
    auto page = makePage(1);
    QPushButton* button = page->recordingSettingsPathButton();
    const QString folder = QStringLiteral("/media/") + probe.text();
    coordinator_.answer = folder;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).toStdString(),
              folder.toStdString());
    EXPECT_EQ(test::shownToolTip(*button).toStdString(), folder.toStdString());
    EXPECT_FALSE(probe.pictureOpened());
}

// A folder too long for the panel's width: its button shows the path's
// start and its last folder around an ellipsis, inside its box, and the
// whole path is its tooltip and what screen readers read.
TEST_F(MainSettingsPage, ALongFolderIsCutInTheMiddleWithTheWholePathAsItsTooltip) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    auto page = makePage(1);
    const QString folder =
        QStringLiteral("/home/u/Videos/Recordings of the weekly team meetings/2024 spring");
    coordinator_.answer = folder;
    QPushButton* button = page->recordingSettingsPathButton();
    QTest::mouseClick(button, Qt::LeftButton);
    page->resize(278, 900);
    QApplication::processEvents();
    const QVector<test::ShownText> texts = test::shownTexts(*page);
    const auto shown = std::find_if(texts.begin(), texts.end(),
                                    [button](const auto& t) { return t.control == button; });
    ASSERT_NE(shown, texts.end());
    EXPECT_TRUE(shown->text.startsWith(QStringLiteral("/home/u/"))) << shown->text.toStdString();
    EXPECT_TRUE(shown->text.endsWith(QStringLiteral("/2024 spring"))) << shown->text.toStdString();
    EXPECT_TRUE(shown->text.contains(QChar(0x2026))) << shown->text.toStdString();
    EXPECT_TRUE(test::textsFitApart({*shown}));
    EXPECT_EQ(test::shownToolTip(*button).toStdString(), folder.toStdString());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).toStdString(),
              folder.toStdString());
}

TEST_F(MainSettingsPage, BackgroundGroupShowsOnlyWhereSegmentationIsSupported) {
    for (const bool supported : {false, true}) {
        SCOPED_TRACE(supported);
        auto page = makePage(1, supported);
        EXPECT_EQ(page->backgroundSettingsGroupView()->isVisible(), supported);
    }
    // Blur over a picture: the picture's switch goes off and the hint shows;
    // blur off with no picture switches the effect off and stores both off.
    settings_->setBackgroundImageEnabled(true);
    auto page = makePage(1, true);
    ASSERT_EQ(page->backgroundImageSwitcher()->selectedSegmentIndex(), 0);
    click(page->backgroundBlurSwitcher(), 0);
    EXPECT_TRUE(settings_->isBlurBackgroundEnabled());
    EXPECT_FALSE(settings_->isBackgroundImageEnabled());
    EXPECT_EQ(page->backgroundImageSwitcher()->selectedSegmentIndex(), 1);
    EXPECT_TRUE(page->backgroundSettingsHintLabel()->isVisible());
    click(page->backgroundBlurSwitcher(), 1);
    EXPECT_FALSE(settings_->isBlurBackgroundEnabled());
    EXPECT_FALSE(settings_->isBackgroundImageEnabled());
    EXPECT_EQ(effects_->calls, (QStringList{QStringLiteral("blur"), QStringLiteral("none")}));
    EXPECT_FALSE(page->backgroundSettingsHintLabel()->isVisible());
}

TEST_F(MainSettingsPage, TransportIsShownAndLockedDuringACall) {
    coordinator_.activeCall = true;
    auto page = makePage(1);
    HVNPopUpButtonView* transport = page->transportProtocolPopUpButton();
    EXPECT_EQ(transport->indexOfSelectedItem(), 2);
    EXPECT_FALSE(transport->isEnabled());
    EXPECT_TRUE(page->transportProtocolWarningView()->isVisible());

    coordinator_.activeCall = false;
    page->hide();
    page->show();
    EXPECT_TRUE(transport->isEnabled());
    EXPECT_FALSE(page->transportProtocolWarningView()->isVisible());
    for (const int index : {0, 1, 3, 2}) {
        choose(transport, index);
        EXPECT_EQ(engine_->transport, index);
    }
}

TEST_F(MainSettingsPage, WithoutASipServiceBestEffortIsNeitherLoadedNorApplied) {
    engine_->sip = false;
    engine_->bestEffort = true;
    auto page = makePage(1);
    EXPECT_NE(page->bestEffortActivitySwitcher()->selectedSegmentIndex(), 0);
    click(page->bestEffortActivitySwitcher(), 0);
    EXPECT_TRUE(announced_.isEmpty());
}

TEST_F(MainSettingsPage, StoredLanguageMatchingNoCatalogLeavesThePopUpWithoutSelection) {
    settings_->setAppLanguageID(QStringLiteral("xx"));
    // No "en" catalog here either.
    QFile::remove(dir_.filePath(QStringLiteral("i18n/orvo_en.qm")));
    localization_ =
        std::make_unique<LocalizationManager>(*settings_, dir_.filePath(QStringLiteral("i18n")));
    auto page = makePage(1);
    EXPECT_EQ(page->languagePopUpButton()->popUpButton()->count(), 2);
    EXPECT_EQ(page->languagePopUpButton()->indexOfSelectedItem(), -1);
}

TEST_F(MainSettingsPage, LanguageChangeOffersARestartThroughTheRelaunchProgram) {
    struct Case {
        const char* name;
        bool restart;
        bool startSucceeds;
        int starts;
        int terminations;
        int failureAlerts;
    };
    const Case cases[] = {
        {"later", false, true, 0, 0, 0},
        {"restart", true, true, 1, 1, 0},
        {"restart, helper missing", true, false, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform_ = std::make_shared<FakePlatform>();
        platform_->restart = c.restart;
        platform_->startSucceeds = c.startSucceeds;
        auto page = makePage(1);
        choose(page->languagePopUpButton(), 2);
        // The language is stored whatever the answer.
        EXPECT_EQ(settings_->appLanguageID(), QStringLiteral("fr"));
        EXPECT_EQ(platform_->questions, 1);
        EXPECT_EQ(platform_->starts, c.starts);
        EXPECT_EQ(platform_->terminations, c.terminations);
        EXPECT_EQ(platform_->failureAlerts, c.failureAlerts);
    }
}

TEST_F(MainSettingsPage, WithSpeechToTextOffTheTranscriptGroupAndCaptionLanguageAreGone) {
    settings_->setBool(false, QStringLiteral("IsSpeechToTextEnabled"));
    auto page = makePage(1);
    EXPECT_FALSE(page->transcriptionBlock()->isVisible());
    EXPECT_FALSE(page->translationLanguagePopUpButton()->isVisible());
}

}  // namespace
}  // namespace orvo
