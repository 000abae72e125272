/*
 * Stands between the feedback page and the feedback manager: it fills and checks the form, sends
 * the message and loads the attached files. The page calls in, and results go back through
 * viewDelegate_, which is checked for null before use. didLoadView comes first, as it supplies a
 * missing manager and subscribes to the two notifications that end a send. pendingRequestID_ ties
 * such a notification to the message this page sent. Reports from loader_ update the manager's
 * attachment before they reach the page.
 */
#include "Settings/HVNSupportSettingsViewModel.h"

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVSipAddress.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"
#include "Settings/AsyncLoader.h"
#include "Settings/AsyncLoaderFileDataProvider.h"
#include "SignIn/ZVLoginData.h"
#include "UIControls/EmailAddress.h"
#include "UIControls/StringHelpers.h"
#include "UIControls/Utilities.h"

#include <cstdlib>

namespace orvo {
namespace {

// Counted on the trimmed text in QString's UTF-16 units: 75 still pass, 76 do not.
constexpr qsizetype kMaxRoomNumberLength = 75;

}  // namespace

// Translates the page's topic tag into the number passed to sendMessageWithText. The numbers do
// not follow the order of the cases, and a tag without a case, such as HVNSupportTopicOther, gives
// 7.
unsigned HVNSupportSettingsViewModel::topicCode(int tag) {
    switch (tag) {
        case HVNSupportTopicAudioQuality:
            return 0;
        case HVNSupportTopicVideoQuality:
            return 1;
        case HVNSupportTopicNetwork:
            return 3;
        case HVNSupportTopicDroppedCall:
            return 4;
        case HVNSupportTopicScreenShare:
            return 2;
        default:
            return 7;
    }
}

// Fixed when the program is built, yet used as an ordinary condition, so the code behind it is
// compiled either way.
bool HVNSupportSettingsViewModel::developerTriggersEnabled() {
#ifdef ORVO_DEVELOPER_TRIGGERS
    return true;
#else
    return false;
#endif
}

HVNSupportSettingsViewModel::HVNSupportSettingsViewModel(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    // May be null until didLoadView, so the methods that use it check first.
    feedbackManager_ = env_.feedbackManager;
    GuiExecutor* executor = env_.executor;
    // The loader is given a reference to the executor, so one made here is kept in a member, not
    // in a local.
    if (executor == nullptr) {
        ownExecutor_ = std::make_unique<GuiExecutor>();
        executor = ownExecutor_.get();
    }
    // All files together within what one message may carry.
    provider_ = std::make_shared<AsyncLoaderFileDataProvider>(kMaxFeedbackAttachmentSize);
    // No file alone can pass the limit of all, so every size failure is
    // reported as over that limit (the summary names it).
    loader_ = std::make_unique<AsyncLoader>(*executor, 0, kMaxFeedbackAttachmentSize);
    loader_->setItemRepresentationProvider(provider_);
}

HVNSupportSettingsViewModel::~HVNSupportSettingsViewModel() {
    // Workers end before the executor and the provider go.
    loader_.reset();
}

void HVNSupportSettingsViewModel::didLoadView() {
    ORVO_DCHECK_GUI_THREAD();
    // A manager from the environment wins; the shared one is only the fallback.
    if (!feedbackManager_) {
        feedbackManager_ = &ZVFeedbackManager::sharedManager();
    }
    // The observers are added once, however often the view is loaded; a second set would handle
    // each notification twice. What follows is reset on each load, including the log option, which
    // goes back to on.
    if (!loaded_) {
        loaded_ = true;
        NotificationCenter& center = NotificationCenter::defaultCenter();
        center.observe(QString::fromLatin1(kFeedbackMessageSendingDidFinishNotification), this,
                       [this](const Notification& n) { sendingEnded(n, true); });
        center.observe(QString::fromLatin1(kFeedbackMessageSendingDidFailNotification), this,
                       [this](const Notification& n) { sendingEnded(n, false); });
    }
    isLogFilesAttached_ = true;
    if (viewDelegate_) {
        viewDelegate_->setLogFilesAttachedOn(true);
        viewDelegate_->stopSendingProgressAnimation();
        viewDelegate_->setSendingStatusText(QString());
    }
    fillSenderFields();
}

void HVNSupportSettingsViewModel::didShowView() {
    ORVO_DCHECK_GUI_THREAD();
    fillSenderFields();
}

void HVNSupportSettingsViewModel::fillSenderFields() {
    if (!viewDelegate_) {
        return;
    }
    // The name last sent, else the signed-in account's, else the join name.
    // The program's own name stands in where nobody named the user (the SIP
    // service's default display name, which the join screen takes over): it
    // is nobody's name, so the field stays empty rather than show it.
    const auto personal = [](const QString& name) {
        return !IsBlankString(name) && name.trimmed() != applicationName();
    };
    // Each source is tried only if the one before gave no personal name. With the program's name
    // as the last sent name and a blank account name, the join name is shown.
    QString name = feedbackManager_ ? feedbackManager_->feedbackUserName() : QString();
    if (!personal(name)) {
        name = env_.accountDisplayName ? env_.accountDisplayName() : QString();
    }
    if (!personal(name)) {
        name = env_.loginUserName ? env_.loginUserName()
                                  : ZVLoginData::sharedLoginData().userName().value_or(QString());
    }
    if (!personal(name)) {
        name.clear();
    }
    QString email;
    // With settings present they alone decide: if they hold no e-mail, the field stays empty and
    // the manager is not asked.
    if (env_.settings) {
        email = env_.settings->feedbackUserEmail().value_or(QString());
    } else if (feedbackManager_) {
        email = feedbackManager_->feedbackUserEmail();
    }
    viewDelegate_->setUserNameText(name);
    viewDelegate_->setEmailText(email);
}

bool HVNSupportSettingsViewModel::validateField(const QString& text, int fieldType) {
    // Only the check works on trimmed text; the form's own text is neither changed nor returned.
    const QString trimmed = text.trimmed();
    QString error;
    switch (fieldType) {
        case HVNSupportFieldUserName:
            if (IsBlankString(trimmed)) {
                //% "Please enter your name"
                error = qtTrId("UserName_Validation_Text");
            }
            break;
        case HVNSupportFieldEmail:
            if (IsBlankString(trimmed)) {
                //% "Please enter your e-mail address"
                error = qtTrId("EmailEmpty_Validation_Text");
            } else if (!IsValidEmailAddress(trimmed)) {
                //% "Please enter a valid e-mail address"
                error = qtTrId("EMailAddress_Validation_Text");
            }
            break;
        case HVNSupportFieldRoomNumber:
            // The room is optional, so a blank one passes.
            if (!IsBlankString(trimmed)) {
                // Only the form is checked: a room typed without a domain
                // passes even when no default domain is configured.
                std::optional<QString> domain =
                    env_.settings ? HVNCoreConfig::defaultRegistrarDomain(*env_.settings)
                                  : HVNCoreConfig::defaultRegistrarDomain();
                // The domain is looked for in the configuration, then in the settings; localhost
                // below only completes the address for parsing and goes nowhere else.
                if (!domain && env_.settings) {
                    domain = env_.settings->defaultSIPDomain();
                }
                const auto address =
                    ZVSipAddress::parse(trimmed, domain.value_or(QStringLiteral("localhost")));
                if (!address || trimmed.size() > kMaxRoomNumberLength) {
                    //% "Invalid room address"
                    error = qtTrId("Feedback_Invalid_Room_Address");
                }
            }
            break;
        case HVNSupportFieldMessage:
            if (IsBlankString(trimmed)) {
                //% "Please enter your message"
                error = qtTrId("FeedbackMessage_Validation_Text");
            }
            break;
        default:
            break;
    }
    // Reported for a valid field too: the empty text takes away an error left from an earlier
    // press. A field type without a case always passes this way.
    if (viewDelegate_) {
        viewDelegate_->showError(error, fieldType);
    }
    return error.isEmpty();
}

void HVNSupportSettingsViewModel::didPressFeedbackButton(const QString& userName,
                                                         const QString& email,
                                                         const QString& roomNumber,
                                                         const QString& message, int topic) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("didPressFeedbackButton"));
    // A second press during a send is ignored, so pendingRequestID_ keeps the id of the message
    // under way.
    if (isSending() || !feedbackManager_) {
        return;
    }
    const QString trimmed = message.trimmed();
    // The trimmed message must equal a trigger as a whole; one that merely contains it is sent as
    // usual. The test comes before the sender is stored and the message is sent.
    if (developerTriggersEnabled()) {
        if (trimmed == QLatin1String(kTestCrashTrigger)) {
            feedbackManager_->generateTestCrash();
        }
        if (trimmed == QLatin1String(kAbortTrigger)) {
            std::abort();
        }
    }
    feedbackManager_->setFeedbackUserName(userName, email);
    // The message goes out as typed, untrimmed. The returned id is stored before the page is told,
    // and sendingEnded later compares it.
    pendingRequestID_ = feedbackManager_->sendMessageWithText(message, topicCode(topic), roomNumber,
                                                              isLogFilesAttached_);
    if (viewDelegate_) {
        viewDelegate_->startSendingProgressAnimation();
        viewDelegate_->setSendingStatusText(QString());
    }
}

void HVNSupportSettingsViewModel::sendingEnded(const Notification& notification, bool succeeded) {
    // A notification without the key reads as 0. With request 12 pending, one that carries 9 is
    // ignored and the page goes on waiting.
    const quint64 id =
        notification.userInfo.value(QString::fromLatin1(kFeedbackMessageRequestIDKey))
            .toULongLong();
    // Another part's message (a call-quality rating) leaves this page alone.
    if (!isSending() || id != pendingRequestID_) {
        return;
    }
    // Cleared before the page is called, and also when there is no page, so the finished request
    // cannot be matched again.
    pendingRequestID_ = 0;
    if (!viewDelegate_) {
        return;
    }
    viewDelegate_->stopSendingProgressAnimation();
    if (succeeded) {
        //% "Your message has been sent. Thank you!"
        viewDelegate_->setSendingStatusText(qtTrId("Feedback_SendingSuccessfullyCompleted_Text"));
        // Only a success empties the form. After a failure the message, files and topic stay, so
        // the user can send them again. clearAttachments comes back into removeAllAttachments
        // here.
        viewDelegate_->setMessageText(QString());
        viewDelegate_->clearAttachments();
        viewDelegate_->setTopicType(HVNSupportTopicOther);
    } else {
        //% "Your message could not be sent. Please try again later."
        viewDelegate_->setSendingStatusText(qtTrId("Feedback_SendingCompletedWithError_Text"));
    }
}

void HVNSupportSettingsViewModel::didSelectAttachLogFilesOn(bool on) {
    ORVO_APP_LOG(6, QStringLiteral("isOn: %1").arg(on ? 1 : 0));
    isLogFilesAttached_ = on;
}

void HVNSupportSettingsViewModel::didAddAttachments(const QList<QUrl>& urls) {
    ORVO_DCHECK_GUI_THREAD();
    if (!feedbackManager_ || urls.isEmpty()) {
        return;
    }
    // The manager enters the files first and returns those it did not take; only the others go to
    // the loader. A skipped file that the manager already holds is neither loaded again nor
    // reported as failed.
    const QList<QUrl> skipped = feedbackManager_->addAttachmentsWithFileURLs(urls, this);
    QList<QUrl> toLoad;
    for (const QUrl& url : urls) {
        if (!skipped.contains(url)) {
            toLoad << url;
        } else if (!feedbackManager_->attachmentForURL(url)) {
            // Not a readable local file: it would be left out of the message.
            auto status = std::make_shared<AsyncLoaderItemStatus>();
            status->state = kAsyncLoaderItemFailed;
            status->error = AppError{
                QString::fromLatin1(kAsyncLoaderErrorDomain), kAsyncLoaderErrorLoadingFailed, {}};
            // A local row is enough to carry the failure, because the page copies what it needs
            // during the call.
            FeedbackAttachmentRow failed;
            failed.updateWithStatusObject(status);
            handleProgress(0, &failed, url);
        }
    }
    if (toLoad.isEmpty()) {
        return;
    }
    loader_->loadItemsWithURLs(
        toLoad, this,
        [this](const QUrl& url, const std::shared_ptr<AsyncLoaderItemStatus>& status,
               const AsyncLoader::ResultHandler& result) {
            // Looked up afresh for each report, as the file may have been removed since loading
            // began. In that case the loader is told to drop the item, and the page hears nothing.
            const auto row = feedbackManager_ ? feedbackManager_->attachmentForURL(url) : nullptr;
            if (!row) {
                result(AsyncLoader::kAnswerDropItem);
                return;
            }
            // The manager's own row is updated first, so the page copies the new state.
            row->updateWithStatusObject(status);
            handleProgress(status->progress, row.get(), url);
            result(AsyncLoader::kAnswerContinue);
        });
}

void HVNSupportSettingsViewModel::removeAttachmentForURL(const QUrl& url) {
    // Loading stops before the manager forgets the file. A report that still came through would
    // find no row and be answered with a drop.
    loader_->removeItemWithURL(url);
    if (feedbackManager_) {
        feedbackManager_->removeAttachmentForURL(url);
    }
}

void HVNSupportSettingsViewModel::removeAllAttachments() {
    loader_->removeAll();
    if (feedbackManager_) {
        feedbackManager_->removeAllAttachments();
    }
}

bool HVNSupportSettingsViewModel::isCanAddAttachmentWithSize(quint64 size) const {
    // Asked of the class, not of feedbackManager_, so it can be answered before a manager is set.
    return ZVFeedbackManager::isCanAddAttachmentWithSize(size);
}

void HVNSupportSettingsViewModel::handleProgress(double progress, FeedbackAttachmentRow* attachment,
                                                 const QUrl& url) {
    // Without a page the report is dropped; the manager's row already holds the state.
    if (viewDelegate_) {
        viewDelegate_->handleProgress(progress, attachment, url);
    }
}

}  // namespace orvo
