// The support and feedback page's rows: the form (head), the log option and
// send button (tail), one attached file, and the summary under the files.
// They show what they are told and report the user's actions to an
// unretained delegate, the page; none validates or sends. Labels wrap, so
// each cell fits the settings panel's width. GUI thread.
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

#include "UIControls/SelfSizedTableCellView.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zvcontrols {
class ZVFlatButton;
}

namespace orvo {

class AppClock;
class ColoredView;
class HVNBorderedTextView;
class HVNFlatButton;
class HVNPopUpButtonView;
class HVNTextFieldView;
class ZVCircularIndicator;
class HVNSupportSettingsHeadCellView;
class HVNSupportSettingsTailCellView;
class HVNSupportSettingsFileToUploadCellView;

class HVNSupportSettingsHeadCellViewDelegate {
public:
    virtual ~HVNSupportSettingsHeadCellViewDelegate() = default;
    virtual void headerCellDidAcceptUploadFileURLs(HVNSupportSettingsHeadCellView* /*cell*/,
                                                   const QList<QUrl>& /*urls*/) {}
};

class HVNSupportSettingsTailCellViewDelegate {
public:
    virtual ~HVNSupportSettingsTailCellViewDelegate() = default;
    virtual void tailCellDidChangeLogFileAttachedOn(HVNSupportSettingsTailCellView* /*cell*/,
                                                    bool /*on*/) {}
    virtual void tailCellDidRequestSendFeedback(HVNSupportSettingsTailCellView* /*cell*/) {}
};

class HVNSupportSettingsFileToUploadCellViewDelegate {
public:
    virtual ~HVNSupportSettingsFileToUploadCellViewDelegate() = default;
    virtual void fileCellDidReceiveRemoveRequest(HVNSupportSettingsFileToUploadCellView* /*cell*/) {
    }
};

class HVNSupportSettingsHeadCellView final : public SelfSizedTableCellView {
    Q_OBJECT

public:
    // The files the user chose (none when cancelled); `parent` hosts the dialog.
    using FileChooser = std::function<QList<QUrl>(QWidget* parent)>;

    explicit HVNSupportSettingsHeadCellView(QWidget* parent = nullptr);

    HVNSupportSettingsHeadCellViewDelegate* delegate() const { return delegate_; }
    void setDelegate(HVNSupportSettingsHeadCellViewDelegate* delegate) { delegate_ = delegate; }
    // The open-files dialog by default.
    void setFileChooser(FileChooser chooser) { fileChooser_ = std::move(chooser); }

    // Once, by the page.
    void setupView();
    // The topic tag's text; empty (not localized) for an unknown tag.
    static QString localizedStringForTopicType(int tag);

    QString userName() const;
    void setUserName(const QString& text);
    QString email() const;
    void setEmail(const QString& text);
    QString roomNumber() const;
    void setRoomNumber(const QString& text);
    QString message() const;
    void setMessage(const QString& text);
    int topicType() const;
    void setTopicType(int tag);
    void setUploadFilesButtonEnabled(bool enabled);
    bool isUploadFilesButtonEnabled() const;
    // Fields 1 to 4; a null text clears the error; other types are ignored.
    void showError(const QString& error, int fieldType);
    void attachFilesToUploadAction();

    HVNPopUpButtonView* topicPopUpButtonView() const { return topicPopUpButtonView_; }
    HVNTextFieldView* userNameTextField() const { return userNameTextField_; }
    HVNTextFieldView* emailTextField() const { return emailTextField_; }
    HVNTextFieldView* roomNumberTextField() const { return roomNumberTextField_; }
    HVNBorderedTextView* messageTextView() const { return messageTextView_; }
    HVNFlatButton* uploadFilesButton() const { return uploadFilesButton_; }
    QLabel* uploadExplanationLabel() const { return uploadExplanationLabel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    HVNSupportSettingsHeadCellViewDelegate* delegate_ = nullptr;
    FileChooser fileChooser_;
    QLabel* feedbackLabel_ = nullptr;
    QLabel* topicTitleLabel_ = nullptr;
    HVNPopUpButtonView* topicPopUpButtonView_ = nullptr;
    QLabel* userNameTitleLabel_ = nullptr;
    HVNTextFieldView* userNameTextField_ = nullptr;
    QLabel* emailTitleLabel_ = nullptr;
    HVNTextFieldView* emailTextField_ = nullptr;
    QLabel* roomNumberTitleLabel_ = nullptr;
    HVNTextFieldView* roomNumberTextField_ = nullptr;
    QLabel* messageTitleLabel_ = nullptr;
    HVNBorderedTextView* messageTextView_ = nullptr;
    HVNFlatButton* uploadFilesButton_ = nullptr;
    QLabel* uploadExplanationLabel_ = nullptr;
};

class HVNSupportSettingsTailCellView final : public SelfSizedTableCellView {
    Q_OBJECT

public:
    explicit HVNSupportSettingsTailCellView(QWidget* parent = nullptr);

    HVNSupportSettingsTailCellViewDelegate* delegate() const { return delegate_; }
    void setDelegate(HVNSupportSettingsTailCellViewDelegate* delegate) { delegate_ = delegate; }
    // The spinner's animation clock.
    void setClock(AppClock* clock);
    // The page the support link opens.
    void setSupportURL(const QUrl& url) { supportURL_ = url; }

    void setupView();
    void setLogFileAttachedOn(bool on);
    bool isLogFileAttachedOn() const;
    void setSendingStatus(const QString& text);
    QString sendingStatus() const;
    // Also the button's opacity: 1.0 enabled, 0.5 disabled.
    void setSendingButtonEnabled(bool enabled);
    bool isSendingButtonEnabled() const;
    double sendingButtonOpacity() const;
    // Spinner on and send button off (opacity unchanged), and back.
    void startProgressAnimation();
    void stopProgressAnimation();
    bool isProgressAnimating() const;

    void sendFeedbackAction();
    void attachLogFilesAction();
    void linkButtonAction();

    zvcontrols::ZVFlatButton* sendButton() const { return sendButton_; }
    QCheckBox* attachLogFilesButton() const { return attachLogFilesButton_; }
    QLabel* sendingStatusLabel() const { return sendingStatusLabel_; }
    QPushButton* supportLinkButton() const { return supportLinkTextField_; }

private:
    HVNSupportSettingsTailCellViewDelegate* delegate_ = nullptr;
    zvcontrols::ZVFlatButton* sendButton_ = nullptr;
    ZVCircularIndicator* progressIndicator_ = nullptr;
    QLabel* sendingStatusLabel_ = nullptr;
    QCheckBox* attachLogFilesButton_ = nullptr;
    QLabel* supportLinkTitleLabel_ = nullptr;
    QPushButton* supportLinkTextField_ = nullptr;
    QUrl supportURL_;
};

class HVNSupportSettingsFileToUploadCellView final : public SelfSizedTableCellView {
    Q_OBJECT

public:
    explicit HVNSupportSettingsFileToUploadCellView(QWidget* parent = nullptr);

    HVNSupportSettingsFileToUploadCellViewDelegate* delegate() const { return delegate_; }
    void setDelegate(HVNSupportSettingsFileToUploadCellViewDelegate* delegate) {
        delegate_ = delegate;
    }

    void setFileName(const QString& name);
    QString fileName() const { return fileName_; }
    // Texts null for none; the reason as the row's record gives it.
    void validateWithProgress(double progress, const QString& infoString,
                              const QString& errorString, unsigned errorReason);
    void removeCellAction();

    double progress() const { return progress_; }
    unsigned errorReason() const { return errorReason_; }
    QLabel* fileNameLabel() const { return fileNameLabel_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QLabel* infoLabel() const { return infoLabel_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QPushButton* removeButton() const { return removeButton_; }
    QColor backgroundColor() const;
    QColor normalBackgroundColor() const { return normalBackgroundColor_; }
    QColor errorBackgroundColor() const { return errorBackgroundColor_; }

private:
    void validateUI();

    HVNSupportSettingsFileToUploadCellViewDelegate* delegate_ = nullptr;
    QString errorString_;
    QString infoString_;
    double progress_ = 0;
    unsigned errorReason_ = 0;
    QString fileName_;
    ColoredView* backgroundView_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QLabel* fileNameLabel_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QLabel* infoLabel_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QColor normalBackgroundColor_;
    QColor errorBackgroundColor_;
};

class HVNSupportSettingsSummaryCellView final : public SelfSizedTableCellView {
    Q_OBJECT

public:
    explicit HVNSupportSettingsSummaryCellView(QWidget* parent = nullptr);

    // Null as empty; an empty label is hidden.
    void setInfoString(const QString& text);
    QString infoString() const;
    void setErrorString(const QString& text);
    QString errorString() const;
    QLabel* infoLabel() const { return infoLabel_; }
    QLabel* errorLabel() const { return errorLabel_; }

private:
    QLabel* infoLabel_ = nullptr;
    QLabel* errorLabel_ = nullptr;
};

// The thin line between the form and the files.
class HVNSupportSettingsSeparatorCellView final : public SelfSizedTableCellView {
    Q_OBJECT

public:
    explicit HVNSupportSettingsSeparatorCellView(QWidget* parent = nullptr);
};

}  // namespace orvo
