// The in-meeting chat: the messages of the call's chat model and a growing
// field to send one. Messages are plain text; only http, https and mailto
// links are marked, and one opens after the user confirms its whole
// address. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

#include "App/Bridge/ZVTextManager.h"
#include "Core/Base/AppError.h"

class QListView;
class QPushButton;

namespace orvo {

class AppClock;
class CallSessionController;

inline constexpr qsizetype kChatMessageMaximumLength = 2048;

// The typed text as it is sent: trimmed at both ends and cut to 2048 UTF-16
// units without splitting a surrogate pair; empty means nothing is sent.
QString chatMessageToSend(const QString& typed);

struct ChatEntry {
    QString title;
    QString message;
};

class ChatViewModelViewDelegate {
public:
    virtual ~ChatViewModelViewDelegate() = default;
    virtual void updateMessageList() = 0;
    virtual void clearMessageField() = 0;
    // A send failed: the text goes back into the field and the error shows.
    virtual void restoreMessageField(const QString& text) = 0;
    virtual void showSendError(const AppError& error) = 0;
};

class ChatViewModelType {
public:
    virtual ~ChatViewModelType() = default;
    virtual void viewDidLoad() = 0;
    virtual quint64 numberOfEntries() const = 0;
    virtual ChatEntry entryForIndex(quint64 index) const = 0;
    virtual void sendChatMessage(const QString& text) = 0;
    virtual ChatViewModelViewDelegate* viewDelegate() const = 0;
    virtual void setViewDelegate(ChatViewModelViewDelegate* delegate) = 0;
};

class ChatViewModel final : public ChatViewModelType,
                            public ZVTextManagerDelegate,
                            public std::enable_shared_from_this<ChatViewModel> {
public:
    // Becomes the chat model's delegate; a null model shows nothing.
    static std::shared_ptr<ChatViewModel> create(std::shared_ptr<ZVTextManagerInterface> chat);
    // The chat model of the controller's call session.
    static std::shared_ptr<ChatViewModel> createWithCallSessionController(
        const CallSessionController& controller);

    void viewDidLoad() override {}
    quint64 numberOfEntries() const override;
    ChatEntry entryForIndex(quint64 index) const override;
    void sendChatMessage(const QString& text) override;
    ChatViewModelViewDelegate* viewDelegate() const override { return viewDelegate_; }
    void setViewDelegate(ChatViewModelViewDelegate* delegate) override { viewDelegate_ = delegate; }
    const std::shared_ptr<ZVTextManagerInterface>& textManager() const { return textManager_; }
    // Follows another chat model (null: none) and lists it anew; the
    // same one changes nothing.
    void setTextManager(std::shared_ptr<ZVTextManagerInterface> chat);

    void didAddMessagesAtIndexes(ZVTextManagerCommunicator& list,
                                 const ZVTextIndexes& indexes) override;
    void didUpdateMessagesAtIndexes(ZVTextManagerCommunicator& list,
                                    const ZVTextIndexes& indexes) override;
    void didRemoveMessagesAtIndexes(ZVTextManagerCommunicator& list,
                                    const ZVTextIndexes& indexes) override;
    void didFailToSendMessage(ZVTextManagerCommunicator& list, const QString& text,
                              const AppError& error) override;
    void didFailToUpdateMessageAtIndexes(ZVTextManagerCommunicator&, const ZVTextIndexes&,
                                         const QString&, const AppError&) override {}
    void didFailToRemoveMessageAtIndexes(ZVTextManagerCommunicator&, const ZVTextIndexes&,
                                         const AppError&) override {}
    void didFailedToSaveHistory(ZVTextManagerCommunicator&, const AppError&,
                                std::function<ZVTextResult()>) override {}

private:
    explicit ChatViewModel(std::shared_ptr<ZVTextManagerInterface> chat);
    void tellUpdate();

    std::shared_ptr<ZVTextManagerInterface> textManager_;
    ChatViewModelViewDelegate* viewDelegate_ = nullptr;
    // Set while sendMessage runs: its failure is reported inside it.
    bool sending_ = false;
    std::optional<AppError> sendFailure_;
};

// The message field: Return sends, Shift+Return breaks the line; it grows
// with its text up to 200 points plus 8.
class ChatMessageTextField final : public QPlainTextEdit {
public:
    explicit ChatMessageTextField(QWidget* parent = nullptr);
    std::function<void()> onReturn;
    QSize sizeHint() const override;
    // As narrow as a side panel needs; as high as its text.
    QSize minimumSizeHint() const override { return {kMinimumWidth, sizeHint().height()}; }
    static constexpr int kMinimumWidth = 60;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class ChatViewController final : public QWidget, public ChatViewModelViewDelegate {
public:
    // Asks before a link opens; true opens it.
    using LinkConfirmation = std::function<bool(const QUrl& url, QWidget* parent)>;
    using ErrorPresenter = std::function<void(const AppError& error)>;

    ChatViewController(std::shared_ptr<ChatViewModelType> viewModel, AppClock& clock,
                       QWidget* parent = nullptr);
    ~ChatViewController() override;

    // The meeting panel's tab calls; without effect here.
    void didShowTab() {}
    void didHideTab() {}

    void updateMessageList() override;
    void clearMessageField() override;
    void restoreMessageField(const QString& text) override;
    void showSendError(const AppError& error) override;

    void onSendButton();
    // The link of the message at `row` under `point` (viewport coordinates);
    // empty when there is none.
    QUrl linkAt(int row, QPoint point) const;
    // Asks, then opens through QDesktopServices; only http, https, mailto.
    bool openLink(const QUrl& url);
    void copySelectedMessage() const;

    void setLinkConfirmation(LinkConfirmation confirm) { confirm_ = std::move(confirm); }
    void setErrorPresenter(ErrorPresenter presenter) { presentError_ = std::move(presenter); }
    static bool confirmOpeningLink(const QUrl& url, QWidget* parent);

    QListView* tableView() const { return list_; }
    ChatMessageTextField* messageTextField() const { return field_; }
    QPushButton* sendButton() const { return send_; }
    ChatViewModelType& viewModel() const { return *viewModel_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Rows;
    class Delegate;

    void scrollToLastRow();

    std::shared_ptr<ChatViewModelType> viewModel_;
    AppClock& clock_;
    Rows* rows_;
    QListView* list_;
    Delegate* delegate_;
    ChatMessageTextField* field_;
    QPushButton* send_;
    LinkConfirmation confirm_;
    ErrorPresenter presentError_;
};

}  // namespace orvo
