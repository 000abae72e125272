#pragma once

// The desktop endpoint's real-time text service of one call: sends the local
// user's messages and edits through the call's text channel, keeps the
// call's message history on a thread of its own and announces new and
// edited messages there.
//
// attach, detach, set_p2p_mode, submit_message and edit_message come from
// the thread that owns the channel (the engine thread); the channel's
// signals come from its receiving thread; the accessors from any thread.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "zor/t140/message_service.h"

namespace FilterGraphs {
class TextChannel;
}
namespace zor::base {
class low_priority_queue;
}
namespace zor::net {
class IOChannelDispatcher;
}

namespace endpoint {

// Where the channel's events and the local user's point-to-point messages
// enter the service.
class message_event_processor {
public:
    virtual ~message_event_processor() = default;
    virtual void on_new_message_event(const std::string& author, int id,
                                      const std::string& text) = 0;
    virtual void on_message_edited_event(int id, const std::string& text) = 0;
};

class outgoing_text_message_strategy {
public:
    virtual ~outgoing_text_message_strategy() = default;
    virtual int submit_message(t140::msg_type type, const t140::target_group& targets,
                               std::string text) = 0;
    virtual bool edit_message(int id, std::string text) = 0;
};

// A focus returns every message to all participants: nothing is recorded
// at sending.
class conference_message_strategy : public outgoing_text_message_strategy {
public:
    explicit conference_message_strategy(std::shared_ptr<FilterGraphs::TextChannel> channel);
    int submit_message(t140::msg_type type, const t140::target_group& targets,
                       std::string text) override;
    bool edit_message(int id, std::string text) override;

protected:
    std::shared_ptr<FilterGraphs::TextChannel> m_channel;
};

// A single peer returns nothing: the local user's messages are recorded
// under their id with kLocalIdBit added.
class p2p_message_strategy : public conference_message_strategy {
public:
    static constexpr int kLocalIdBit = 0x40000000;

    p2p_message_strategy(std::shared_ptr<FilterGraphs::TextChannel> channel,
                         message_event_processor* processor);
    int submit_message(t140::msg_type type, const t140::target_group& targets,
                       std::string text) override;
    bool edit_message(int id, std::string text) override;

private:
    message_event_processor* const m_processor;
};

class desktop_text_service : public t140::message_service, public message_event_processor {
public:
    // Room the history starts with and grows by.
    static constexpr std::size_t kHistoryChunk = 500;

    // Starts the service's thread "desktop text service".
    desktop_text_service();
    // Cuts the channel's slots, then stops the thread (queued events are
    // dropped) before the history goes. On the service's own thread (a
    // handler let the last reference go) the thread ends once the task in
    // progress returns, joined by another thread.
    ~desktop_text_service() override;

    // Replaces any earlier channel; an empty pointer does nothing.
    void attach(const std::shared_ptr<FilterGraphs::TextChannel>& channel);
    // Whatever the argument: cuts the attached channel's slots, drops the
    // strategy (sending stops) and the channel.
    void detach(const std::shared_ptr<FilterGraphs::TextChannel>& channel);
    // A new strategy over the attached channel unless one of that mode exists.
    void set_p2p_mode(bool p2p);

    int submit_message(t140::msg_type type, const t140::target_group& targets,
                       std::string text) override;
    bool edit_message(int id, std::string text) override;
    std::string get_message_time(int id) const override;
    const std::string& get_message_author(int id) const override;
    const std::string& get_message_text(int id) const override;
    bool empty() const override;
    t140::history_clock::time_point get_begin_of_history() const override;
    t140::history_clock::time_point get_end_of_history() const override;
    bool save_history(const t140::history_saver& saver, const std::string& path) const override;
    boost::signals2::connection connect(t140::new_message_tag,
                                        const t140::new_message_sig::slot_type& slot) override;
    boost::signals2::connection connect(t140::message_edited_tag,
                                        const t140::edited_message_sig::slot_type& slot) override;

    // Return at once: the work is queued for the service's thread. The
    // history id is the given one.
    void on_new_message_event(const std::string& author, int id, const std::string& text) override;
    void on_message_edited_event(int id, const std::string& text) override;

    // What the channel receives. Ids are only unique per author (each
    // participant a focus relays counts its own): a message keeps its wire
    // id unless another author's message holds it, or the id lies in the
    // local range; then it is recorded under the next id of kAliasBit. A
    // caption (a negative wire id) is never in the local range, and its
    // alias is the negative of such an id.
    // Edits find their message by (author, wire id).
    static constexpr int kAliasBit = 0x20000000;
    void on_incoming_message_event(const std::string& author, int id, const std::string& text);
    void on_incoming_edit_event(const std::string& author, int id, const std::string& text);

private:
    struct channel_gate;

    void record_new(const std::string& author, int id, const std::string& text);
    void record_edit(int id, const std::string& text);
    // The history id of a received (author, wire id), made when new.
    int history_id(const std::string& author, int wire);
    void cut_channel_slots();

    t140::new_message_sig::signal_type m_newMessage;
    t140::edited_message_sig::signal_type m_editedMessage;
    std::shared_ptr<FilterGraphs::TextChannel> m_channel;
    boost::signals2::connection m_newConnection;
    boost::signals2::connection m_editedConnection;
    // Changed only on the service's thread, under m_historyLock; read there
    // without it.
    t140::message_history m_history;
    // Received (author, wire id) to history id; with m_history.
    std::map<std::pair<std::string, int>, int> m_received;
    int m_lastAlias = 0;
    mutable std::mutex m_historyLock;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher;
    std::unique_ptr<zor::base::low_priority_queue> m_queue;
    // What the channel's slots reach; emptied before the service goes.
    std::shared_ptr<channel_gate> m_gate;
    bool m_p2p = false;
    std::unique_ptr<outgoing_text_message_strategy> m_strategy;
};

}  // namespace endpoint
