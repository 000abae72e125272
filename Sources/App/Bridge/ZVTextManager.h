// The text of one call: chat and speech-to-text captions in two lists, each
// read, edited and watched by its panel. Wraps the call's facade text
// manager and hears its events (GUI thread). Texts are plain text: peers'
// character references are unescaped and nothing of them is markup.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <ZVME/ZVMETextManager.h>

#include "Core/Base/AppError.h"

namespace orvo {

inline constexpr const char* kZVTextManagerErrorDomain = "ZVTextManagerErrorDomain";
// History saving: 1 the engine could not write it, 2 any other failure.
inline constexpr qint64 kZVTextManagerHistoryWriteError = 1;
inline constexpr qint64 kZVTextManagerHistoryError = 2;
// Deleting a message: the engine offers no deletion.
inline constexpr qint64 kZVTextManagerDeleteNotSupportedError = 3;

using ZVTextIndexes = QList<quint64>;
// A failure, or nothing.
using ZVTextResult = std::optional<AppError>;

class ZVTextMessage {
public:
    virtual ~ZVTextMessage() = default;
    virtual QString authorIdentifier() const = 0;
    virtual QString text() const = 0;
    // When it arrived (globalTimeInterval of that moment).
    virtual double time() const = 0;
    // The local user wrote it: only such messages may be replaced or deleted.
    virtual bool isOwnMessage() const = 0;
};

class ZVTextMessageEditable : public ZVTextMessage {
public:
    virtual std::int64_t messageID() const = 0;
    virtual void setText(const QString& text) = 0;
};

class ZVTextMessageObject final : public ZVTextMessageEditable {
public:
    ZVTextMessageObject(std::int64_t identifier, QString author, QString text, double time);

    std::int64_t messageID() const override { return identifier_; }
    QString authorIdentifier() const override { return author_; }
    QString text() const override { return text_; }
    void setText(const QString& text) override { text_ = text; }
    double time() const override { return timeInterval_; }
    // Bit 30 of the identifier.
    bool isOwnMessage() const override;

private:
    std::int64_t identifier_;
    QString author_;
    QString text_;
    double timeInterval_;
};

class ZVTextManagerCommunicator;

// A panel's view of changes to its list; every call names the list.
class ZVTextManagerDelegate {
public:
    virtual ~ZVTextManagerDelegate() = default;
    virtual void didAddMessagesAtIndexes(ZVTextManagerCommunicator& list,
                                         const ZVTextIndexes& indexes) = 0;
    virtual void didUpdateMessagesAtIndexes(ZVTextManagerCommunicator& list,
                                            const ZVTextIndexes& indexes) = 0;
    virtual void didRemoveMessagesAtIndexes(ZVTextManagerCommunicator& list,
                                            const ZVTextIndexes& indexes) = 0;
    virtual void didFailToSendMessage(ZVTextManagerCommunicator& list, const QString& text,
                                      const AppError& error) = 0;
    virtual void didFailToUpdateMessageAtIndexes(ZVTextManagerCommunicator& list,
                                                 const ZVTextIndexes& indexes, const QString& text,
                                                 const AppError& error) = 0;
    virtual void didFailToRemoveMessageAtIndexes(ZVTextManagerCommunicator& list,
                                                 const ZVTextIndexes& indexes,
                                                 const AppError& error) = 0;
    // `retry` saves once more: nothing when saved, else the new error. It
    // may be called as often as the panel likes.
    virtual void didFailedToSaveHistory(ZVTextManagerCommunicator& list, const AppError& error,
                                        std::function<ZVTextResult()> retry) = 0;
};

// What the panel edits through.
class ZVTextManagerEditing {
public:
    virtual ~ZVTextManagerEditing() = default;
    virtual void sendMessage(const QString& text) = 0;
    virtual void replaceMessageAtIndex(quint64 index, const QString& text) = 0;
    virtual void deleteMessageAtIndex(quint64 index) = 0;
    virtual void clear() = 0;
};

// What the panel reads through.
class ZVTextManagerInterface {
public:
    virtual ~ZVTextManagerInterface() = default;
    // Null for an index at or beyond the count.
    virtual std::shared_ptr<const ZVTextMessage> messageAtIndex(quint64 index) const = 0;
    virtual std::weak_ptr<ZVTextManagerDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<ZVTextManagerDelegate> delegate) = 0;
    virtual quint64 messagesCount() const = 0;
    // Null once the owning text manager is gone.
    virtual ZVTextManagerEditing* editingInterface() = 0;
};

// Where a list's edits go: the engine.
class ZVTextManagerEditingManager {
public:
    virtual ~ZVTextManagerEditingManager() = default;
    virtual ZVTextResult sendMessage(const QString& text) = 0;
    virtual ZVTextResult replaceMessageWithID(std::int64_t identifier, const QString& text) = 0;
    virtual ZVTextResult deleteMessageWithID(std::int64_t identifier) = 0;
    virtual ZVTextResult clear() = 0;
};

// One list. Messages enter and change only when the engine reports them.
class ZVTextManagerCommunicator final : public ZVTextManagerInterface, public ZVTextManagerEditing {
public:
    std::shared_ptr<const ZVTextMessage> messageAtIndex(quint64 index) const override;
    std::weak_ptr<ZVTextManagerDelegate> delegate() const override { return delegate_; }
    void setDelegate(std::weak_ptr<ZVTextManagerDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    quint64 messagesCount() const override { return messages_.size(); }
    ZVTextManagerEditing* editingInterface() override;

    std::weak_ptr<ZVTextManagerEditingManager> editingManager() const { return editingManager_; }
    void setEditingManager(std::weak_ptr<ZVTextManagerEditingManager> manager) {
        editingManager_ = std::move(manager);
    }

    void sendMessage(const QString& text) override;
    // Own messages inside the list only; others do nothing.
    void replaceMessageAtIndex(quint64 index, const QString& text) override;
    void deleteMessageAtIndex(quint64 index) override;
    // Empties the list (the engine is not told).
    void clear() override;

    // Appends and tells the delegate the new index.
    void addMessageWithID(std::int64_t identifier, const QString& author, const QString& text,
                          double time);
    // The last message with the identifier takes the text; unknown: nothing.
    void updateMessageWithID(std::int64_t identifier, const QString& text);
    // Tells the delegate, with a retry that saves `history` again.
    void didFailedToSaveHistory(std::shared_ptr<ZVMETextHistory> history, const AppError& error);

private:
    std::vector<std::shared_ptr<ZVTextMessageObject>> messages_;
    std::weak_ptr<ZVTextManagerDelegate> delegate_;
    std::weak_ptr<ZVTextManagerEditingManager> editingManager_;
};

class ZVTextManager final : public ZVTextManagerEditingManager,
                            public ZVMETextManagerEvents,
                            public std::enable_shared_from_this<ZVTextManager> {
public:
    // Registers for the proxy's events (null: no engine; edits answer nothing).
    static std::shared_ptr<ZVTextManager> create(std::shared_ptr<ZVMETextManager> proxy);
    ~ZVTextManager() override;
    ZVTextManager(const ZVTextManager&) = delete;
    ZVTextManager& operator=(const ZVTextManager&) = delete;

    // Made on first use.
    const std::shared_ptr<ZVTextManagerCommunicator>& chatCommunicator();
    const std::shared_ptr<ZVTextManagerCommunicator>& sttCommunicator();
    std::shared_ptr<ZVTextManagerInterface> chatInterface() { return chatCommunicator(); }
    std::shared_ptr<ZVTextManagerInterface> sttInterface() { return sttCommunicator(); }
    void setChatCommunicator(std::shared_ptr<ZVTextManagerCommunicator> communicator);
    void setSttCommunicator(std::shared_ptr<ZVTextManagerCommunicator> communicator);
    const std::shared_ptr<ZVMETextManager>& textManagerProxy() const { return proxy_; }
    // Moves the event registration to the new proxy.
    void setTextManagerProxy(std::shared_ptr<ZVMETextManager> proxy);

    ZVTextResult sendMessage(const QString& text) override;
    ZVTextResult replaceMessageWithID(std::int64_t identifier, const QString& text) override;
    // The engine offers no deletion: always the domain's error 3.
    ZVTextResult deleteMessageWithID(std::int64_t identifier) override;
    // Nothing to do in the engine.
    ZVTextResult clear() override;

    void OnIncomingMsg(const std::string& author, std::int64_t messageId,
                       const std::string& text) override;
    void OnIncomingMsgEdited(std::int64_t messageId, const std::string& newText) override;
    void OnHistorySave(std::int32_t result,
                       const std::shared_ptr<ZVMETextHistory>& history) override;

    // Now in GMT, "yyyy-MM-dd HH:mm:ss.zzz".
    static QString currentDateAsString();
    // The error of a history save result (none for 0).
    static ZVTextResult historyError(std::int32_t result);

private:
    class Events;
    ZVTextManager() = default;

    std::shared_ptr<ZVMETextManager> proxy_;
    std::shared_ptr<Events> events_;
    std::shared_ptr<ZVTextManagerCommunicator> sttCommunicator_;
    std::shared_ptr<ZVTextManagerCommunicator> chatCommunicator_;
};

}  // namespace orvo
