#pragma once

// The per-call object through which the application sends, edits and reads
// real-time text, hears of new and edited messages and of transcript saves.

#include <memory>
#include <mutex>
#include <string>

#include <boost/signals2/connection.hpp>

#include "endpoint/TextHistorySettings.h"
#include "zor/base/EventSource.h"
#include "zor/t140/TextManager.h"
#include "zor/t140/message_service.h"

namespace zor::log {
class Category;
}

namespace endpoint {

class TextHistory;

class DesktopTextManagerEventHandler : public events::EventsHandler {
public:
    virtual void OnIncomingMsg(const std::string& author, long id, const std::string& text) = 0;
    virtual void OnIncomingMsgEdited(long id, const std::string& text) = 0;
    virtual void OnHistorySave(KDTextHistoryError result,
                               const std::shared_ptr<TextHistory>& history) = 0;
};

// Raises one handler operation; a null handler gets nothing.
class T140TextEvent {
public:
    void operator()(DesktopTextManagerEventHandler* handler, const std::string& author, long id,
                    const std::string& text) const;
    void operator()(DesktopTextManagerEventHandler* handler, long id,
                    const std::string& text) const;
    void operator()(DesktopTextManagerEventHandler* handler, KDTextHistoryError result,
                    const std::shared_ptr<TextHistory>& history) const;
};

class DesktopTextManager : public t140::TextManager,
                           public events::EventSource<DesktopTextManagerEventHandler*> {
public:
    DesktopTextManager();
    // Cuts its slots on the service's signals.
    ~DesktopTextManager() override;

    // The sent message's id, 0 when nothing was sent or not connected.
    int SendMsg(std::string text);
    bool EditMsg(int id, std::string text);
    const std::string& GetMsgAuthor(int id) const;
    const std::string& GetMsgText(int id) const;
    std::string GetMsgTime(int id) const;

    // Saves the connected service's history and raises OnHistorySave.
    void save_history(std::shared_ptr<TextHistorySettings> settings);

    // Nothing when `service` is empty or one is connected already.
    void connect_with(const std::shared_ptr<t140::message_service>& service);
    // Whatever the argument: lets the connected service go.
    void disconnect_from(const std::shared_ptr<t140::message_service>& service);

    void handle_message_new(const std::string& author, int id, const std::string& text);
    void handle_message_edit(int id, const std::string& text);

private:
    struct slot_gate;

    void cut_slots();

    zor::log::Category& m_log;
    std::shared_ptr<t140::message_service> m_service;
    boost::signals2::connection m_newConnection;
    boost::signals2::connection m_editedConnection;
    // What the service's slots reach; emptied before the manager goes.
    std::shared_ptr<slot_gate> m_gate;
};

}  // namespace endpoint
