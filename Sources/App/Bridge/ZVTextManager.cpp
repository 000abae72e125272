/*
 * Carries text messages between the engine's text manager and two message lists, chat and
 * speech-to-text. Engine events arrive at Events, pass to ZVTextManager, which picks the list by
 * the sign of the message identifier, and end in a ZVTextManagerCommunicator that changes its list
 * and tells its delegate. Edits go the other way: the communicator locks its manager, the manager
 * calls the proxy, and an error comes back to the delegate. Manager, delegate and event owner are
 * held weakly, so any of them may be gone when a call arrives. The entry points expect the GUI
 * thread.
 */
#include "App/Bridge/ZVTextManager.h"

#include <QDateTime>
#include <QTimeZone>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/HtmlEntities.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

constexpr std::int64_t kOwnMessageBit = 0x40000000;

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toUtf8(const QString& text) {
    return text.toStdString();
}

// "%@" of an optional error.
QString describe(const ZVTextResult& error) {
    return error ? localizedDescription(*error) : QStringLiteral("(null)");
}

// A null error pointer is the facade's success and becomes nullopt, the success value throughout
// this code.
ZVTextResult fromFacade(const ZVMEErrorPtr& error) {
    if (!error) {
        return std::nullopt;
    }
    return appErrorFromFacade(*error);
}

AppError textError(qint64 code, const QString& description) {
    return AppError{QString::fromLatin1(kZVTextManagerErrorDomain),
                    code,
                    {{QString::fromLatin1(kLocalizedDescriptionKey), description}}};
}

template <class F>
void tell(const std::weak_ptr<ZVTextManagerDelegate>& weak, F&& call) {
    // The lock keeps the delegate alive for the whole call; with no delegate left the news is
    // dropped.
    if (const auto delegate = weak.lock()) {
        call(*delegate);
    }
}

}  // namespace

ZVTextMessageObject::ZVTextMessageObject(std::int64_t identifier, QString author, QString text,
                                         double time)
    : identifier_(identifier),
      author_(std::move(author)),
      text_(std::move(text)),
      timeInterval_(time) {}

bool ZVTextMessageObject::isOwnMessage() const {
    // Decides which messages may be edited: 0x40000005 has the bit and is an own message, 5 is
    // not.
    return (identifier_ & kOwnMessageBit) != 0;
}

std::shared_ptr<const ZVTextMessage> ZVTextManagerCommunicator::messageAtIndex(
    quint64 index) const {
    // The caller shares the stored object, so a later updateMessageWithID shows through a pointer
    // obtained here. An index past the end gives null.
    return index < messages_.size() ? messages_[index] : nullptr;
}

ZVTextManagerEditing* ZVTextManagerCommunicator::editingInterface() {
    // Null tells the caller that editing is not possible. The manager can still go away
    // afterwards, so each editing call locks it again.
    return editingManager_.expired() ? nullptr : this;
}

void ZVTextManagerCommunicator::sendMessage(const QString& text) {
    ORVO_DCHECK_GUI_THREAD();
    const auto manager = editingManager_.lock();
    if (!manager) {
        return;
    }
    // A successful send adds nothing to the list here; entries come in through addMessageWithID.
    if (const ZVTextResult error = manager->sendMessage(text)) {
        tell(delegate_,
             [&](ZVTextManagerDelegate& d) { d.didFailToSendMessage(*this, text, *error); });
    }
}

void ZVTextManagerCommunicator::replaceMessageAtIndex(quint64 index, const QString& text) {
    ORVO_DCHECK_GUI_THREAD();
    const auto manager = editingManager_.lock();
    // The index is tested before it is used, as the list may have been cleared since the caller
    // read it. Messages of others are left alone without a report.
    if (!manager || index >= messages_.size() || !messages_[index]->isOwnMessage()) {
        return;
    }
    // On success the stored text stays as it is; it changes when updateMessageWithID is called for
    // the edit.
    if (const ZVTextResult error =
            manager->replaceMessageWithID(messages_[index]->messageID(), text)) {
        tell(delegate_, [&](ZVTextManagerDelegate& d) {
            d.didFailToUpdateMessageAtIndexes(*this, {index}, text, *error);
        });
    }
}

void ZVTextManagerCommunicator::deleteMessageAtIndex(quint64 index) {
    ORVO_DCHECK_GUI_THREAD();
    const auto manager = editingManager_.lock();
    if (!manager || index >= messages_.size() || !messages_[index]->isOwnMessage()) {
        return;
    }
    // deleteMessageWithID answers with an error in every case, so the message stays in the list
    // and the delegate hears of the failure.
    if (const ZVTextResult error = manager->deleteMessageWithID(messages_[index]->messageID())) {
        tell(delegate_, [&](ZVTextManagerDelegate& d) {
            d.didFailToRemoveMessageAtIndexes(*this, {index}, *error);
        });
    }
}

void ZVTextManagerCommunicator::clear() {
    ORVO_DCHECK_GUI_THREAD();
    if (messages_.empty()) {
        return;
    }
    // Collected before the list is emptied, because the count is lost afterwards: three messages
    // give 0, 1, 2. The delegate is told last and already sees an empty list.
    ZVTextIndexes removed;
    for (quint64 i = 0; i < messages_.size(); ++i) {
        removed.append(i);
    }
    messages_.clear();
    tell(delegate_,
         [&](ZVTextManagerDelegate& d) { d.didRemoveMessagesAtIndexes(*this, removed); });
}

void ZVTextManagerCommunicator::addMessageWithID(std::int64_t identifier, const QString& author,
                                                 const QString& text, double time) {
    messages_.push_back(std::make_shared<ZVTextMessageObject>(identifier, author, text, time));
    // Taken after the append, so it is the new last position. Identifiers are not checked for
    // duplicates.
    const quint64 index = messages_.size() - 1;
    tell(delegate_, [&](ZVTextManagerDelegate& d) { d.didAddMessagesAtIndexes(*this, {index}); });
}

void ZVTextManagerCommunicator::updateMessageWithID(std::int64_t identifier, const QString& text) {
    // Searches from the newest entry, which is the only one changed if an identifier occurs twice.
    // The decrement inside the test keeps the unsigned index from wrapping: size 3 visits 2, 1, 0.
    // An unknown identifier is ignored.
    for (std::size_t i = messages_.size(); i-- > 0;) {
        if (messages_[i]->messageID() == identifier) {
            messages_[i]->setText(text);
            tell(delegate_, [&](ZVTextManagerDelegate& d) {
                d.didUpdateMessagesAtIndexes(*this, {quint64(i)});
            });
            return;
        }
    }
}

void ZVTextManagerCommunicator::didFailedToSaveHistory(std::shared_ptr<ZVMETextHistory> history,
                                                       const AppError& error) {
    // Holds the history itself and not this communicator, so the delegate may keep the retry and
    // run it after the list is gone.
    auto retry = [history]() -> ZVTextResult {
        if (!history) {
            return ZVTextManager::historyError(2);
        }
        // Starts as a failure, so a save that leaves the result unset is not taken for a success.
        std::int32_t result = 2;
        const ZVMEErrorPtr failure = history->save(&result);
        // A failed save is a failure even when it left the result at 0.
        if (failure && result == 0) {
            // With result 0 and an error of code 7 the retry reports 7; an error whose code is 0
            // is reported as 2.
            result = failure->code() != 0 ? static_cast<std::int32_t>(failure->code()) : 2;
        }
        return ZVTextManager::historyError(result);
    };
    tell(delegate_,
         [&](ZVTextManagerDelegate& d) { d.didFailedToSaveHistory(*this, error, retry); });
}

// The facade's handler: holds the text manager weakly, so the facade's
// registration keeps nothing alive.
class ZVTextManager::Events final : public ZVMETextManagerEvents {
public:
    explicit Events(std::weak_ptr<ZVTextManager> owner) : owner_(std::move(owner)) {}
    void OnIncomingMsg(const std::string& author, std::int64_t id,
                       const std::string& text) override {
        if (const auto owner = owner_.lock()) {
            owner->OnIncomingMsg(author, id, text);
        }
    }
    void OnIncomingMsgEdited(std::int64_t id, const std::string& text) override {
        if (const auto owner = owner_.lock()) {
            owner->OnIncomingMsgEdited(id, text);
        }
    }
    void OnHistorySave(std::int32_t result,
                       const std::shared_ptr<ZVMETextHistory>& history) override {
        if (const auto owner = owner_.lock()) {
            owner->OnHistorySave(result, history);
        }
    }

private:
    std::weak_ptr<ZVTextManager> owner_;
};

std::shared_ptr<ZVTextManager> ZVTextManager::create(std::shared_ptr<ZVMETextManager> proxy) {
    ORVO_DCHECK_GUI_THREAD();
    std::shared_ptr<ZVTextManager> manager(new ZVTextManager());
    // Needs the shared pointer to exist, for the weak reference, and must come before
    // setTextManagerProxy, which registers events_.
    manager->events_ = std::make_shared<Events>(manager);
    manager->setTextManagerProxy(std::move(proxy));
    return manager;
}

ZVTextManager::~ZVTextManager() {
    if (proxy_) {
        proxy_->removeEventHandler(events_);
    }
}

void ZVTextManager::setTextManagerProxy(std::shared_ptr<ZVMETextManager> proxy) {
    ORVO_DCHECK_GUI_THREAD();
    // The handler leaves the old proxy before the pointer is replaced; otherwise the old engine
    // object would go on delivering here. A null proxy just detaches.
    if (proxy_) {
        proxy_->removeEventHandler(events_);
    }
    proxy_ = std::move(proxy);
    if (proxy_) {
        proxy_->addEventHandler(events_);
    }
}

const std::shared_ptr<ZVTextManagerCommunicator>& ZVTextManager::chatCommunicator() {
    if (!chatCommunicator_) {
        chatCommunicator_ = std::make_shared<ZVTextManagerCommunicator>();
        // weak_from_this works only on a manager owned by a shared pointer, which create provides.
        chatCommunicator_->setEditingManager(weak_from_this());
    }
    return chatCommunicator_;
}

const std::shared_ptr<ZVTextManagerCommunicator>& ZVTextManager::sttCommunicator() {
    if (!sttCommunicator_) {
        sttCommunicator_ = std::make_shared<ZVTextManagerCommunicator>();
        sttCommunicator_->setEditingManager(weak_from_this());
    }
    return sttCommunicator_;
}

void ZVTextManager::setChatCommunicator(std::shared_ptr<ZVTextManagerCommunicator> communicator) {
    // The editing manager is not set here, so a communicator passed in must bring its own to be
    // editable. After a null, the getter creates a fresh one at its next call.
    chatCommunicator_ = std::move(communicator);
}

void ZVTextManager::setSttCommunicator(std::shared_ptr<ZVTextManagerCommunicator> communicator) {
    sttCommunicator_ = std::move(communicator);
}

ZVTextResult ZVTextManager::sendMessage(const QString& text) {
    ORVO_DCHECK_GUI_THREAD();
    ZVTextResult error;
    if (proxy_) {
        // Success is judged by the error alone; the returned value is dropped on purpose.
        ZVMEErrorPtr failure;
        (void)proxy_->sendMsg(toUtf8(text), &failure);
        error = fromFacade(failure);
    }
    // Logs the length, never the text. Both values go into one arg call, so a "%1" inside the
    // error description is not replaced.
    ORVO_APP_LOG(6, QStringLiteral("did send message with length %1, error %2")
                        .arg(QString::number(text.size()), describe(error)));
    return error;
}

ZVTextResult ZVTextManager::replaceMessageWithID(std::int64_t identifier, const QString& text) {
    ORVO_DCHECK_GUI_THREAD();
    const ZVTextResult error =
        proxy_ ? fromFacade(proxy_->editMsg(identifier, toUtf8(text))) : std::nullopt;
    ORVO_APP_LOG(
        6, QStringLiteral("did edit own message with identifier %1, length %2, error %3")
               .arg(QString::number(identifier), QString::number(text.size()), describe(error)));
    return error;
}

ZVTextResult ZVTextManager::deleteMessageWithID(std::int64_t) {
    return textError(kZVTextManagerDeleteNotSupportedError,
                     QStringLiteral("Messages cannot be deleted."));
}

ZVTextResult ZVTextManager::clear() {
    return std::nullopt;
}

void ZVTextManager::OnIncomingMsg(const std::string& author, std::int64_t messageId,
                                  const std::string& text) {
    ORVO_DCHECK_GUI_THREAD();
    const QString sender = fromUtf8(author);
    QString body = fromUtf8(text);
    ORVO_APP_LOG(6, QStringLiteral("did recive message from %1, identifier %2, length %3")
                        .arg(sender, QString::number(messageId), QString::number(body.size())));
    // The engine's text is unescaped before it is stored: "&lt;" becomes "<". An empty message is
    // still added, unlike an empty edit.
    if (!body.isEmpty()) {
        body = unescapeHtmlEntities(body);
    }
    // The list stays alive while its delegate hears of the message.
    const std::shared_ptr<ZVTextManagerCommunicator> list =
        messageId < 0 ? sttCommunicator() : chatCommunicator();
    // The time is that of arrival here, as the event carries none.
    list->addMessageWithID(messageId, sender, body,
                           globalTimeInterval(QDateTime::currentDateTime()));
}

void ZVTextManager::OnIncomingMsgEdited(std::int64_t messageId, const std::string& newText) {
    ORVO_DCHECK_GUI_THREAD();
    const QString body = fromUtf8(newText);
    ORVO_APP_LOG(6, QStringLiteral("did update message with identifier %1, length %2")
                        .arg(QString::number(messageId), QString::number(body.size())));
    if (body.isEmpty()) {
        return;
    }
    // Must choose by the same sign rule as OnIncomingMsg, or the edit would search the wrong list:
    // -7 belongs to speech-to-text, 0 and 7 to chat.
    const std::shared_ptr<ZVTextManagerCommunicator> list =
        messageId < 0 ? sttCommunicator() : chatCommunicator();
    list->updateMessageWithID(messageId, unescapeHtmlEntities(body));
}

void ZVTextManager::OnHistorySave(std::int32_t result,
                                  const std::shared_ptr<ZVMETextHistory>& history) {
    ORVO_DCHECK_GUI_THREAD();
    const ZVTextResult error = historyError(result);
    if (!error) {
        return;
    }
    ORVO_APP_LOG_ERROR(2, *error,
                       QStringLiteral("did fail to save the text history, result %1").arg(result));
    // Every list a panel watches hears of it.
    for (const auto& list : {sttCommunicator_, chatCommunicator_}) {
        if (list && !list->delegate().expired()) {
            list->didFailedToSaveHistory(history, *error);
        }
    }
}

QString ZVTextManager::currentDateAsString() {
    // UTC with fixed-width fields, so the strings sort in order of time.
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

ZVTextResult ZVTextManager::historyError(std::int32_t result) {
    if (result == 0) {
        return std::nullopt;
    }
    // Result 1 is the write error; other non-zero results, such as 2 or -5, share the general
    // code.
    return textError(result == 1 ? kZVTextManagerHistoryWriteError : kZVTextManagerHistoryError,
                     QStringLiteral("The text history could not be saved."));
}

}  // namespace orvo
