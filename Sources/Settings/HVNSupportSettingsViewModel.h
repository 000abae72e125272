// The support and feedback page's model: it fills the sender fields,
// validates the form, hands the message to the feedback manager and follows
// that message's outcome, and loads the attached files under the size limits
// so a file too big fails before anything is sent. No widgets; GUI thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include "App/Bridge/ZVFeedbackManager.h"
#include "Core/Base/NotificationCenter.h"

namespace orvo {

class AppSettings;
class AsyncLoader;
class AsyncLoaderFileDataProvider;
class GuiExecutor;

// The form's fields, as validation and errors name them.
enum HVNSupportFieldType : int {
    HVNSupportFieldUserName = 1,
    HVNSupportFieldEmail = 2,
    HVNSupportFieldRoomNumber = 3,
    HVNSupportFieldMessage = 4,
    HVNSupportFieldTopic = 5,
};

// The topic menu's tags.
enum HVNSupportTopicType : int {
    HVNSupportTopicOther = 0,
    HVNSupportTopicAudioQuality = 1,
    HVNSupportTopicVideoQuality = 2,
    HVNSupportTopicNetwork = 3,
    HVNSupportTopicDroppedCall = 4,
    HVNSupportTopicScreenShare = 5,
};

class HVNSupportSettingsViewModelViewDelegate {
public:
    virtual ~HVNSupportSettingsViewModelViewDelegate() = default;
    virtual void setLogFilesAttachedOn(bool /*on*/) {}
    virtual void startSendingProgressAnimation() {}
    virtual void stopSendingProgressAnimation() {}
    virtual void setSendingStatusText(const QString& /*text*/) {}
    virtual void setUserNameText(const QString& /*text*/) {}
    virtual void setEmailText(const QString& /*text*/) {}
    virtual void setMessageText(const QString& /*text*/) {}
    virtual void setTopicType(int /*tag*/) {}
    // A null text clears the field's error.
    virtual void showError(const QString& /*error*/, int /*fieldType*/) {}
    virtual void handleProgress(double /*progress*/, FeedbackAttachmentRow* /*attachment*/,
                                const QUrl& /*url*/) {}
    virtual void clearAttachments() {}
};

class HVNSupportSettingsViewModel final : public QObject,
                                          public ZVFeedbackAttachmentsProgressDelegate {
    Q_OBJECT

public:
    struct Environment {
        // Null: the application's shared manager.
        ZVFeedbackManager* feedbackManager = nullptr;
        // The stored e-mail address and the default SIP domain of room numbers.
        AppSettings* settings = nullptr;
        // The remembered join name; null: the recent-dial data's.
        std::function<QString()> loginUserName;
        // The signed-in account's display name; empty while not signed in.
        std::function<QString()> accountDisplayName;
        // Null: the program's own.
        GuiExecutor* executor = nullptr;
    };

    // The code the feedback service knows a topic tag by.
    static unsigned topicCode(int tag);
    // Message texts that start test facilities instead of being sent (only
    // in builds with ORVO_DEVELOPER_TRIGGERS).
    static constexpr char kTestCrashTrigger[] = "-=BREAK UP=-";
    static constexpr char kAbortTrigger[] = "-=STOP IT=-";
    static bool developerTriggersEnabled();

    explicit HVNSupportSettingsViewModel(Environment environment, QObject* parent = nullptr);
    ~HVNSupportSettingsViewModel() override;

    const Environment& environment() const { return env_; }
    HVNSupportSettingsViewModelViewDelegate* viewDelegate() const { return viewDelegate_; }
    void setViewDelegate(HVNSupportSettingsViewModelViewDelegate* delegate) {
        viewDelegate_ = delegate;
    }
    ZVFeedbackManager* feedbackManager() const { return feedbackManager_; }
    bool isLogFilesAttached() const { return isLogFilesAttached_; }
    // While the page's own message is on its way.
    bool isSending() const { return pendingRequestID_ != 0; }

    void didLoadView();
    void didShowView();
    void didPressFeedbackButton(const QString& userName, const QString& email,
                                const QString& roomNumber, const QString& message, int topic);
    void didSelectAttachLogFilesOn(bool on);
    // Shows the field's error (or clears it); true when valid.
    bool validateField(const QString& text, int fieldType);
    void didAddAttachments(const QList<QUrl>& urls);
    void removeAttachmentForURL(const QUrl& url);
    void removeAllAttachments();
    bool isCanAddAttachmentWithSize(quint64 size) const;

    // ZVFeedbackAttachmentsProgressDelegate
    void handleProgress(double progress, FeedbackAttachmentRow* attachment,
                        const QUrl& url) override;

private:
    void fillSenderFields();
    void sendingEnded(const Notification& notification, bool succeeded);

    Environment env_;
    QPointer<ZVFeedbackManager> feedbackManager_;
    HVNSupportSettingsViewModelViewDelegate* viewDelegate_ = nullptr;
    bool isLogFilesAttached_ = true;
    bool loaded_ = false;
    quint64 pendingRequestID_ = 0;
    std::unique_ptr<GuiExecutor> ownExecutor_;
    std::shared_ptr<AsyncLoaderFileDataProvider> provider_;
    // After the executor: the loader's results go through it.
    std::unique_ptr<AsyncLoader> loader_;
};

}  // namespace orvo
