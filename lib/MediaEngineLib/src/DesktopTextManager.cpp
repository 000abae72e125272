#include "endpoint/DesktopTextManager.h"

#include <utility>

#include "endpoint/TextHistory.h"
#include "zor/base/StringUtils.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace endpoint {

namespace {

zor::log::Category& EventLog() {
    return zor::log::Category::GetInstance("DesktopTextManager");
}

}  // namespace

void T140TextEvent::operator()(DesktopTextManagerEventHandler* handler, const std::string& author,
                               long id, const std::string& text) const {
    EventLog().Trace("Trying to raise %s event", "OnIncomingMsg");
    if (handler != nullptr) {
        handler->OnIncomingMsg(author, id, text);
    }
}

void T140TextEvent::operator()(DesktopTextManagerEventHandler* handler, long id,
                               const std::string& text) const {
    EventLog().Trace("Trying to raise %s event", "OnIncomingMsgEdited");
    if (handler != nullptr) {
        handler->OnIncomingMsgEdited(id, text);
    }
}

void T140TextEvent::operator()(DesktopTextManagerEventHandler* handler, KDTextHistoryError result,
                               const std::shared_ptr<TextHistory>& history) const {
    EventLog().Trace("Trying to raise %s event", "OnHistorySave");
    if (handler != nullptr) {
        handler->OnHistorySave(result, history);
    }
}

// The service's slots hold the gate, not the manager: a slot running on the
// service's thread finishes before the manager is gone (a handler may drop
// the manager from inside its event, hence the recursive lock).
struct DesktopTextManager::slot_gate {
    std::recursive_mutex lock;
    DesktopTextManager* target = nullptr;
};

DesktopTextManager::DesktopTextManager()
    : m_log(zor::log::Category::GetInstance("DesktopTextManager")),
      m_gate(std::make_shared<slot_gate>()) {
    m_gate->target = this;
}

DesktopTextManager::~DesktopTextManager() {
    std::lock_guard<std::recursive_mutex> hold(m_gate->lock);
    m_gate->target = nullptr;
    cut_slots();
}

void DesktopTextManager::cut_slots() {
    m_editedConnection.disconnect();
    m_newConnection.disconnect();
}

int DesktopTextManager::SendMsg(std::string text) {
    zor::log::FlfTrace trace(m_log, "SendMsg");
    if (!m_service) {
        return 0;
    }
    return m_service->submit_message(t140::msg_type{}, t140::target_group::everyone,
                                     std::move(text));
}

bool DesktopTextManager::EditMsg(int id, std::string text) {
    zor::log::FlfTrace trace(m_log, "EditMsg", "id = %d", id);
    return m_service ? m_service->edit_message(id, std::move(text)) : false;
}

const std::string& DesktopTextManager::GetMsgAuthor(int id) const {
    return m_service ? m_service->get_message_author(id) : zor::base::EMPTY_STRING;
}

const std::string& DesktopTextManager::GetMsgText(int id) const {
    return m_service ? m_service->get_message_text(id) : zor::base::EMPTY_STRING;
}

std::string DesktopTextManager::GetMsgTime(int id) const {
    return m_service ? m_service->get_message_time(id) : std::string();
}

void DesktopTextManager::save_history(std::shared_ptr<TextHistorySettings> settings) {
    zor::log::FlfTrace trace(m_log, "save_history");
    auto history = std::make_shared<TextHistory>(std::move(settings), m_service);
    const KDTextHistoryError result = history->Save();
    RaiseEvent(T140TextEvent{}, result, history);
}

void DesktopTextManager::connect_with(const std::shared_ptr<t140::message_service>& service) {
    zor::log::FlfTrace trace(m_log, "connect_with");
    if (!service || m_service) {
        return;
    }
    m_service = service;
    std::shared_ptr<slot_gate> gate = m_gate;
    m_newConnection =
        m_service->connect(t140::new_message_tag{},
                           [gate](const std::string& author, int id, const std::string& text) {
                               std::lock_guard<std::recursive_mutex> hold(gate->lock);
                               if (gate->target != nullptr) {
                                   gate->target->handle_message_new(author, id, text);
                               }
                           });
    m_editedConnection =
        m_service->connect(t140::message_edited_tag{}, [gate](int id, const std::string& text) {
            std::lock_guard<std::recursive_mutex> hold(gate->lock);
            if (gate->target != nullptr) {
                gate->target->handle_message_edit(id, text);
            }
        });
}

void DesktopTextManager::disconnect_from(const std::shared_ptr<t140::message_service>&) {
    zor::log::FlfTrace trace(m_log, "disconnect_from");
    if (!m_service) {
        return;
    }
    cut_slots();
    m_service.reset();
}

void DesktopTextManager::handle_message_new(const std::string& author, int id,
                                            const std::string& text) {
    RaiseEvent(T140TextEvent{}, author, static_cast<long>(id), text);
}

void DesktopTextManager::handle_message_edit(int id, const std::string& text) {
    RaiseEvent(T140TextEvent{}, static_cast<long>(id), text);
}

}  // namespace endpoint
