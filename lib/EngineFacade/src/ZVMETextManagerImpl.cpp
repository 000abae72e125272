#include "EngineFacade/ZVMETextManagerImpl.h"

#include <stdexcept>
#include <utility>

#include "EngineFacade/ZVMETextHistoryImpl.h"
#include "endpoint/TextHistory.h"

using endpoint::DesktopTextManager;

const facade::FacadeIdentity ZVMETextManagerImpl::kIdentity = {
    "ZVMETextManagerImpl", "endpoint::DesktopTextManager", "endpoint::DesktopTextManager"};

namespace {

events::EventSource<endpoint::DesktopTextManagerEventHandler*>& EventsOf(DesktopTextManager& m) {
    return m;
}

// A lookup of an identifier the text service does not know: "".
template <class F>
std::string Lookup(F&& read) {
    try {
        return read();
    } catch (const std::out_of_range&) {
        return std::string();
    }
}

}  // namespace

namespace facade {

int EngineMessageId(std::int64_t messageId) {
    return static_cast<int>(static_cast<std::uint32_t>(messageId));
}

}  // namespace facade

std::shared_ptr<ZVMETextManagerImpl> ZVMETextManagerImpl::CreateFromTextManager(
    std::shared_ptr<DesktopTextManager> manager,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMETextManagerImpl>(std::move(manager), std::move(context));
}

ZVMETextManagerImpl::ZVMETextManagerImpl(std::shared_ptr<DesktopTextManager> manager,
                                         std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(manager), std::move(context), kIdentity) {}

std::int64_t ZVMETextManagerImpl::sendMsg(const std::optional<std::string>& text,
                                          ZVMEErrorPtr* error) {
    // Chat is logged by its length only.
    m_log.Debug("sendMsg: %zu bytes", text ? text->size() : std::size_t{0});
    ZVMEErrorPtr failure;
    const std::int64_t id = Query<std::int64_t>(
        "-[ZVMETextManagerImpl sendMsg:error:]", &failure, [&text](DesktopTextManager& m) {
            return static_cast<std::int64_t>(
                static_cast<std::uint32_t>(m.SendMsg(text.value_or(std::string()))));
        });
    // Nothing sent (no text channel): identifier 0 and the failure.
    if (id == 0 && !failure) {
        failure = facade::MakeFailure(0, facade::kEngineRefused);
    }
    if (error) {
        *error = failure;
    }
    return id;
}

ZVMEErrorPtr ZVMETextManagerImpl::editMsg(std::int64_t messageId,
                                          const std::optional<std::string>& newText) {
    m_log.Debug("editMsg:newText: %zu bytes", newText ? newText->size() : std::size_t{0});
    const int id = facade::EngineMessageId(messageId);
    return Act("-[ZVMETextManagerImpl editMsg:newText:]", [id, &newText](DesktopTextManager& m) {
        return m.EditMsg(id, newText.value_or(std::string()));
    });
}

std::string ZVMETextManagerImpl::getMsgAuthor(std::int64_t messageId, ZVMEErrorPtr* error) const {
    const int id = facade::EngineMessageId(messageId);
    return Query<std::string>(
        "-[ZVMETextManagerImpl getMsgAuthor:error:]", error, [id](DesktopTextManager& m) {
            return facade::TextFromEngine(Lookup([&] { return m.GetMsgAuthor(id); }));
        });
}

std::string ZVMETextManagerImpl::getMsgTime(std::int64_t messageId, ZVMEErrorPtr* error) const {
    const int id = facade::EngineMessageId(messageId);
    return Query<std::string>(
        "-[ZVMETextManagerImpl getMsgTime:error:]", error, [id](DesktopTextManager& m) {
            return facade::TextFromEngine(Lookup([&] { return m.GetMsgTime(id); }));
        });
}

std::string ZVMETextManagerImpl::getMsgText(std::int64_t messageId, ZVMEErrorPtr* error) const {
    const int id = facade::EngineMessageId(messageId);
    return Query<std::string>(
        "-[ZVMETextManagerImpl getMsgText:error:]", error, [id](DesktopTextManager& m) {
            return facade::TextFromEngine(Lookup([&] { return m.GetMsgText(id); }));
        });
}

void ZVMETextManagerImpl::addEventHandler(std::shared_ptr<ZVMETextManagerEvents> handler) const {
    AddHandler<FacadeTextManagerEventHandler>("-[ZVMETextManagerImpl addEventHandler:]",
                                              std::move(handler), EventsOf);
}

void ZVMETextManagerImpl::removeEventHandler(
    const std::shared_ptr<ZVMETextManagerEvents>& handler) const {
    RemoveHandler<FacadeTextManagerEventHandler>("-[ZVMETextManagerImpl removeEventHandler:]",
                                                 handler, EventsOf);
}

// Bridge.

FacadeTextManagerEventHandler::FacadeTextManagerEventHandler(
    std::shared_ptr<ZVMETextManagerEvents> handler,
    std::shared_ptr<const facade::FacadeContext> context)
    : FacadeEventsHandler(handler, std::move(context)), m_handler(handler) {}

void FacadeTextManagerEventHandler::Forward(
    std::function<std::function<void(ZVMETextManagerEvents&)>()> make) const {
    std::shared_ptr<const facade::FacadeContext> context = Context();
    zor::net::IOChannelDispatcher* dispatcher = context->Dispatcher();
    if (dispatcher == nullptr) {
        return;
    }
    facade::PostToDispatcher(
        *dispatcher, [weak = m_handler, context, make = std::move(make)]() mutable {
            std::function<void(ZVMETextManagerEvents&)> deliver = make();
            context->PostToMain([weak = std::move(weak), deliver = std::move(deliver)] {
                if (std::shared_ptr<ZVMETextManagerEvents> handler = weak.lock()) {
                    deliver(*handler);
                }
            });
        });
}

void FacadeTextManagerEventHandler::OnIncomingMsg(const std::string& author, long id,
                                                  const std::string& text) {
    Forward([author, id, text]() -> std::function<void(ZVMETextManagerEvents&)> {
        return [author = facade::TextFromEngine(author), id = static_cast<std::int64_t>(id),
                text = facade::TextFromEngine(text)](ZVMETextManagerEvents& handler) {
            handler.OnIncomingMsg(author, id, text);
        };
    });
}

void FacadeTextManagerEventHandler::OnIncomingMsgEdited(long id, const std::string& text) {
    Forward([id, text]() -> std::function<void(ZVMETextManagerEvents&)> {
        return [id = static_cast<std::int64_t>(id), text = facade::TextFromEngine(text)](
                   ZVMETextManagerEvents& handler) { handler.OnIncomingMsgEdited(id, text); };
    });
}

void FacadeTextManagerEventHandler::OnHistorySave(
    KDTextHistoryError result, const std::shared_ptr<endpoint::TextHistory>& history) {
    Forward(
        [result, history, context = Context()]() -> std::function<void(ZVMETextManagerEvents&)> {
            std::shared_ptr<ZVMETextHistory> object =
                ZVMETextHistoryImpl::CreateFromTextHistory(history, context);
            return [result = static_cast<std::int32_t>(result), object = std::move(object)](
                       ZVMETextManagerEvents& handler) { handler.OnHistorySave(result, object); };
        });
}
