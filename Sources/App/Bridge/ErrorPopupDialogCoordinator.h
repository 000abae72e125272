// The error popup: a small in-window panel with a message, OK, Feedback, a
// close button and a community link. The coordinator builds the view
// controller and its view model; the caller embeds the view in its screen,
// hears the answer through the coordinator's delegate, then removes the
// view and drops the coordinator. Weak references are QPointers of the
// objects behind the interfaces. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

#include "Core/Base/WeakInterface.h"

class QLabel;
class QPushButton;

namespace zvcontrols {
class ZVHyperlinkTextField;
}

namespace orvo {

class ColoredView;
class HVNFlatButton;

class ErrorPopupDialogViewModelViewDelegate {
public:
    virtual ~ErrorPopupDialogViewModelViewDelegate() = default;
    virtual void setMessageText(const QString& text) = 0;
};

class ErrorPopupDialogViewModelCoordinatorDelegate {
public:
    virtual ~ErrorPopupDialogViewModelCoordinatorDelegate() = default;
    virtual void didSelectOk() = 0;
    virtual void didSelectFeedback() = 0;
};

class ErrorPopupDialogCoordinatorDelegate {
public:
    virtual ~ErrorPopupDialogCoordinatorDelegate() = default;
    virtual void didSelectErrorPopupDialogOk() = 0;
    virtual void didSelectErrorPopupDialogFeedback() = 0;
};

class ErrorPopupDialogViewModelType {
public:
    virtual ~ErrorPopupDialogViewModelType() = default;
    virtual void didLoadView() = 0;
    virtual void didPressCloseButton() = 0;
    virtual void didPressOkButton() = 0;
    virtual void didPressFeedbackButton() = 0;
    virtual ErrorPopupDialogViewModelViewDelegate* viewDelegate() const = 0;
    virtual void setViewDelegate(WeakInterface<ErrorPopupDialogViewModelViewDelegate> d) = 0;
    virtual QString messageText() const = 0;
    virtual void setMessageText(const QString& text) = 0;
};

class ErrorPopupDialogViewModel final : public ErrorPopupDialogViewModelType {
public:
    void didLoadView() override;
    // Close and OK give the same answer.
    void didPressCloseButton() override;
    void didPressOkButton() override;
    void didPressFeedbackButton() override;
    ErrorPopupDialogViewModelViewDelegate* viewDelegate() const override {
        return viewDelegate_.get();
    }
    void setViewDelegate(WeakInterface<ErrorPopupDialogViewModelViewDelegate> d) override {
        viewDelegate_ = d;
    }
    ErrorPopupDialogViewModelCoordinatorDelegate* coordinatorDelegate() const {
        return coordinatorDelegate_.get();
    }
    void setCoordinatorDelegate(WeakInterface<ErrorPopupDialogViewModelCoordinatorDelegate> d) {
        coordinatorDelegate_ = d;
    }
    QString messageText() const override { return messageText_; }
    void setMessageText(const QString& text) override { messageText_ = text; }

private:
    WeakInterface<ErrorPopupDialogViewModelViewDelegate> viewDelegate_;
    WeakInterface<ErrorPopupDialogViewModelCoordinatorDelegate> coordinatorDelegate_;
    QString messageText_;
};

class ErrorPopupDialogViewController final : public QWidget,
                                             public ErrorPopupDialogViewModelViewDelegate {
    Q_OBJECT

public:
    explicit ErrorPopupDialogViewController(QWidget* parent = nullptr);

    const std::shared_ptr<ErrorPopupDialogViewModelType>& viewModel() const { return viewModel_; }
    void setViewModel(std::shared_ptr<ErrorPopupDialogViewModelType> model) {
        viewModel_ = std::move(model);
    }
    // Builds the view once (also on first show): texts, styles, then the
    // view model's didLoadView.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return loaded_; }

    void setMessageText(const QString& text) override;

    HVNFlatButton* okButton() const { return okButton_; }
    HVNFlatButton* feedbackButton() const { return feedbackButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    QLabel* messageTextField() const { return messageTextField_; }
    QLabel* titleLabel() const { return titleLabel_; }
    zvcontrols::ZVHyperlinkTextField* joinCommunityTextField() const {
        return joinCommunityTextField_;
    }
    zvcontrols::ZVHyperlinkTextField* footerLabel() const { return footerLabel_; }
    ColoredView* rootView() const { return rootView_; }

    void okButtonAction();
    void closeButtonAction();
    void feedbackButtonAction();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<ErrorPopupDialogViewModelType> viewModel_;
    bool loaded_ = false;
    ColoredView* rootView_ = nullptr;
    HVNFlatButton* okButton_ = nullptr;
    HVNFlatButton* feedbackButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QLabel* messageTextField_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    zvcontrols::ZVHyperlinkTextField* joinCommunityTextField_ = nullptr;
    zvcontrols::ZVHyperlinkTextField* footerLabel_ = nullptr;
};

class ErrorPopupDialogCoordinator final : public QObject,
                                          public ErrorPopupDialogViewModelCoordinatorDelegate {
    Q_OBJECT

public:
    explicit ErrorPopupDialogCoordinator(QObject* parent = nullptr);
    // Deletes the popup it made.
    ~ErrorPopupDialogCoordinator() override;

    // Makes the popup and its view model holding `text`; kept and returned.
    ErrorPopupDialogViewController* createRootViewControllerWithMessageText(const QString& text);
    ErrorPopupDialogViewController* rootViewController() const { return popupViewController_; }
    // Empty before a popup exists; the write then does nothing.
    QString messageText() const;
    void setMessageText(const QString& text);

    ErrorPopupDialogCoordinatorDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(WeakInterface<ErrorPopupDialogCoordinatorDelegate> d) { delegate_ = d; }

    void didSelectOk() override;
    void didSelectFeedback() override;

private:
    WeakInterface<ErrorPopupDialogCoordinatorDelegate> delegate_;
    QPointer<ErrorPopupDialogViewController> popupViewController_;
};

}  // namespace orvo
