// The survey after a call: one to five stars, an optional comment and, when
// no feedback address is stored, the user's e-mail address. The page says
// what Send posts (the report, the name, the e-mail address and, unless the
// box is cleared, the log files); the thank-you page follows only once the
// feedback service took the report, else the page shows the error and Send
// becomes Retry. Skip, close and Done end the survey, which the coordinator
// tells its delegate. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "Core/Base/AppError.h"
#include "UIControls/ColoredView.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace orvo {

class AppSettings;
class HVNBorderedTextView;
class HVNFlatButton;
class HVNRatingControl;
class HVNTextFieldView;
class ZVFeedbackManager;

class CallQualityCoordinatorDelegate {
public:
    virtual ~CallQualityCoordinatorDelegate() = default;
    virtual void didCloseCallQualityDialog() = 0;
};

class CallQualityViewModelCoordinatorDelegate {
public:
    virtual ~CallQualityViewModelCoordinatorDelegate() = default;
    // The report was taken.
    virtual void didSelectSendFeedback() = 0;
    virtual void didSelectClose() = 0;
    virtual void showErrorWithTitle(const QString& title, const QString& message) = 0;
};

class CallQualityDoneViewControllerDelegate {
public:
    virtual ~CallQualityDoneViewControllerDelegate() = default;
    virtual void didCloseDoneDialog() = 0;
};

class CallQualityViewModelViewDelegate {
public:
    virtual ~CallQualityViewModelViewDelegate() = default;
    virtual void enableSendButton(bool enabled) = 0;
    virtual void hideEmailFields() = 0;
    // While the report is on its way: Send is off and an earlier error goes.
    virtual void setSending(bool sending) = 0;
    // The post failed: the message under the form, Send titled Retry.
    virtual void showSendError(const QString& message) = 0;
};

class CallQualityViewModelType {
public:
    virtual ~CallQualityViewModelType() = default;
    virtual void didLoadView() = 0;
    virtual void didPressCloseButton() = 0;
    virtual void didPressSendButtonWithCallQuality(int rating, const QString& message) = 0;
    virtual void didPressSkipButton() = 0;
    virtual void didEnterPartialEmail(const QString& email) = 0;
    virtual CallQualityViewModelViewDelegate* viewDelegate() const = 0;
    virtual void setViewDelegate(CallQualityViewModelViewDelegate* delegate) = 0;
    virtual QString email() const = 0;
    // Whether the log files go with the report (by default they do).
    virtual bool attachLogs() const = 0;
    virtual void setAttachLogs(bool attach) = 0;
};

class CallQualityViewModel final : public QObject, public CallQualityViewModelType {
    Q_OBJECT

public:
    explicit CallQualityViewModel(AppSettings& settings);

    void didLoadView() override;
    void didPressCloseButton() override;
    void didPressSendButtonWithCallQuality(int rating, const QString& message) override;
    void didPressSkipButton() override;
    void didEnterPartialEmail(const QString& email) override;
    CallQualityViewModelViewDelegate* viewDelegate() const override { return viewDelegate_; }
    void setViewDelegate(CallQualityViewModelViewDelegate* delegate) override {
        viewDelegate_ = delegate;
    }
    QString email() const override { return email_; }
    // Enables Send exactly when the address is valid.
    void setEmail(const QString& email);
    bool attachLogs() const override { return attachLogs_; }
    void setAttachLogs(bool attach) override { attachLogs_ = attach; }

    // Held weakly.
    void setCoordinatorDelegate(CallQualityViewModelCoordinatorDelegate* delegate,
                                QObject* lifetime) {
        coordinatorDelegate_ = delegate;
        coordinatorLifetime_ = lifetime;
    }
    ZVFeedbackManager* feedbackManager() const;
    void setFeedbackManager(ZVFeedbackManager* manager);
    QString callNumber() const { return callNumber_; }
    void setCallNumber(const QString& number) { callNumber_ = number; }
    bool isSending() const { return sending_; }

    // The text shown for a failed post of `failure`.
    static QString sendErrorText(const AppError& failure);

private:
    void closeDialog();
    void sendEnded(const std::optional<AppError>& failure);
    void updateSendButton();
    CallQualityViewModelCoordinatorDelegate* coordinator() const {
        return coordinatorLifetime_ ? coordinatorDelegate_ : nullptr;
    }

    AppSettings& settings_;
    QString email_;
    bool emailHidden_ = false;
    bool attachLogs_ = true;
    bool sending_ = false;
    CallQualityViewModelViewDelegate* viewDelegate_ = nullptr;
    CallQualityViewModelCoordinatorDelegate* coordinatorDelegate_ = nullptr;
    QPointer<QObject> coordinatorLifetime_;
    QPointer<QObject> feedbackManager_;
    QString callNumber_;
};

// The survey page.
class CallQualityViewController final : public ColoredView,
                                        public CallQualityViewModelViewDelegate {
    Q_OBJECT

public:
    explicit CallQualityViewController(QWidget* parent = nullptr);
    ~CallQualityViewController() override;

    // Loads the page with the model.
    void setViewModel(std::unique_ptr<CallQualityViewModel> viewModel);
    CallQualityViewModel* viewModel() const { return viewModel_.get(); }
    void setCommunityPageURL(const QString& url) { communityPageURL_ = url; }

    // "RatingControl_..._Text" for the rating truncated to a whole number.
    static QString textForCallQuality(float rating);
    // The community invitation with its middle part styled as a link.
    static void setupJoinCommunityButton(QPushButton& button);

    void enableSendButton(bool enabled) override;
    void hideEmailFields() override;
    void setSending(bool sending) override;
    void showSendError(const QString& message) override;

    HVNRatingControl* ratingIndicator() const { return ratingIndicator_; }
    QLabel* ratingLabel() const { return ratingLabel_; }
    HVNBorderedTextView* textView() const { return textView_; }
    HVNTextFieldView* emailValueTextFieldView() const { return emailValueTextFieldView_; }
    QLabel* sendsLabel() const { return sendsLabel_; }
    QCheckBox* attachLogsBox() const { return attachLogsBox_; }
    QLabel* errorLabel() const { return errorLabel_; }
    HVNFlatButton* skipButton() const { return skipButton_; }
    HVNFlatButton* sendButton() const { return sendButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QPushButton* joinCommunityButton() const { return joinCommunityButton_; }

    void closeButtonAction();
    void skipButtonAction();
    void sendButtonAction();
    void joinCommunityAction();
    void ratingChangeAction();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<CallQualityViewModel> viewModel_;
    QString communityPageURL_;
    HVNRatingControl* ratingIndicator_ = nullptr;
    QLabel* ratingLabel_ = nullptr;
    HVNBorderedTextView* textView_ = nullptr;
    HVNTextFieldView* emailValueTextFieldView_ = nullptr;
    QLabel* sendsLabel_ = nullptr;
    QCheckBox* attachLogsBox_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    HVNFlatButton* skipButton_ = nullptr;
    HVNFlatButton* sendButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QPushButton* joinCommunityButton_ = nullptr;
};

// The thank-you page.
class CallQualityDoneViewController final : public ColoredView {
    Q_OBJECT

public:
    explicit CallQualityDoneViewController(QWidget* parent = nullptr);

    void setDelegate(CallQualityDoneViewControllerDelegate* delegate) { delegate_ = delegate; }
    void setCommunityPageURL(const QString& url) { communityPageURL_ = url; }

    HVNFlatButton* doneButton() const { return doneButton_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* messageLabel() const { return messageLabel_; }
    QPushButton* joinCommunityButton() const { return joinCommunityButton_; }

    void closeAction();
    void joinCommunityAction();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CallQualityDoneViewControllerDelegate* delegate_ = nullptr;
    QString communityPageURL_;
    HVNFlatButton* doneButton_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QPushButton* joinCommunityButton_ = nullptr;
};

// Black at 0.8 under the page shown, centred.
class CallQualityMainViewController final : public ColoredView {
    Q_OBJECT

public:
    // Takes the page.
    explicit CallQualityMainViewController(QWidget* contentViewController,
                                           QWidget* parent = nullptr);

    QWidget* contentViewController() const { return content_; }
    // Nothing without a page or for the page shown; else the old page goes.
    void replaceContentViewController(QWidget* controller);

private:
    void showContent();

    QPointer<QWidget> content_;
};

class CallQualityCoordinator final : public QObject,
                                     public CallQualityViewModelCoordinatorDelegate,
                                     public CallQualityDoneViewControllerDelegate {
    Q_OBJECT

public:
    // Without settings: the application's.
    explicit CallQualityCoordinator(AppSettings* settings = nullptr, QObject* parent = nullptr);
    ~CallQualityCoordinator() override;

    void setDelegate(std::weak_ptr<CallQualityCoordinatorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    ZVFeedbackManager* feedbackManager() const;
    // Also given to the survey shown.
    void setFeedbackManager(ZVFeedbackManager* manager);
    QString callNumber() const { return callNumber_; }
    // The call's remote display address (never with a PIN).
    void setCallNumber(const QString& number) { callNumber_ = number; }

    // A new survey in a new main view (the caller places the widget; the
    // coordinator deletes it when it goes).
    CallQualityMainViewController* createRootViewController();
    CallQualityMainViewController* rootViewController() const { return mainViewController_; }

    void didSelectSendFeedback() override;
    void didSelectClose() override;
    void showErrorWithTitle(const QString& title, const QString& message) override;
    void didCloseDoneDialog() override;

private:
    void showDoneDialog();
    void tellClosed();

    AppSettings& settings_;
    std::weak_ptr<CallQualityCoordinatorDelegate> delegate_;
    QPointer<QObject> feedbackManager_;
    QString callNumber_;
    QPointer<CallQualityMainViewController> mainViewController_;
    QPointer<CallQualityViewController> surveyViewController_;
};

}  // namespace orvo
