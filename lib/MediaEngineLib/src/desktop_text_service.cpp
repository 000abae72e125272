/*
 * Keeps the history of a text chat and links it to a text channel. Outgoing texts go through a
 * strategy, one for conferences and one for peer-to-peer calls; incoming texts and edits arrive
 * through slots on the channel. Events are queued to the service's own thread, which updates the
 * history under a lock and then raises the signals outside it. Attach a channel first, then call
 * set_p2p_mode, which builds the strategy on that channel; until then nothing can be sent.
 * Received ids may be replaced by aliases, so that ids from different authors do not collide in
 * the history.
 */
#include "endpoint/desktop_text_service.h"

#include <memory>
#include <utility>

#include "FilterGraphs/TextChannel.h"
#include "zor/base/Thread.h"
#include "zor/base/priority_queue.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/ReleaseOffThread.h"

namespace endpoint {

namespace {

// Cut to whole microseconds.
t140::history_time Now() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(t140::history_clock::now());
}

// The end-of-message sequence (CR LF) closes every text sent.
t140::message Outgoing(int id, t140::msg_type type, const std::string& source,
                       const t140::target_group& targets, std::string text) {
    return t140::message(id, type, source, targets, std::move(text), true);
}

}  // namespace

// The channel's slots hold the gate, not the service: a slot running on the
// channel's thread finishes before the service is gone, and one that runs
// later finds no target.
struct desktop_text_service::channel_gate {
    // Held by a slot for its whole run, so the destructor waits here for a slot in progress.
    std::mutex lock;
    // Null once the service is being destroyed.
    desktop_text_service* target = nullptr;
};

// --- strategies ---

conference_message_strategy::conference_message_strategy(
    std::shared_ptr<FilterGraphs::TextChannel> channel)
    : m_channel(std::move(channel)) {}

// Returns what the channel reports for the new id, or 0 when there is no channel.
int conference_message_strategy::submit_message(t140::msg_type type,
                                                const t140::target_group& targets,
                                                std::string text) {
    if (!m_channel) {
        return 0;
    }
    const int id = t140::message::gen_id();
    return m_channel->submit_message(
        Outgoing(id, type, m_channel->local_source, targets, std::move(text)));
}

bool conference_message_strategy::edit_message(int id, std::string text) {
    if (!m_channel) {
        return false;
    }
    // An edit comes with neither type nor targets, so a default type and everyone are filled in.
    return m_channel->edit_message(Outgoing(id, t140::msg_type{}, m_channel->local_source,
                                            t140::target_group::everyone, std::move(text)));
}

p2p_message_strategy::p2p_message_strategy(std::shared_ptr<FilterGraphs::TextChannel> channel,
                                           message_event_processor* processor)
    : conference_message_strategy(std::move(channel)), m_processor(processor) {}

int p2p_message_strategy::submit_message(t140::msg_type type, const t140::target_group& targets,
                                         std::string text) {
    // The text is copied here, not moved, as the local event below needs it too.
    const int sent = conference_message_strategy::submit_message(type, targets, text);
    if (sent == 0) {
        return 0;
    }
    // The bit marks ids of own messages. history_id gives no positive received id this bit, which
    // keeps the two sets apart.
    const int local = sent | kLocalIdBit;
    // Besides being sent, the text is reported to the processor, which puts it into the local
    // history.
    m_processor->on_new_message_event(m_channel->local_source, local, text);
    return local;
}

bool p2p_message_strategy::edit_message(int id, std::string text) {
    // The channel knows the id without the bit, while the history event below keeps it: the
    // reverse of submit_message.
    if (!conference_message_strategy::edit_message(id & ~kLocalIdBit, text)) {
        return false;
    }
    m_processor->on_message_edited_event(id, text);
    return true;
}

// --- service ---

desktop_text_service::desktop_text_service()
    : m_dispatcher(
          zor::net::IOChannelDispatcher::Create("desktop text service", zor::base::Thread::Normal)),
      m_queue(
          std::make_unique<zor::base::low_priority_queue>("desktop text service", *m_dispatcher)),
      m_gate(std::make_shared<channel_gate>()) {
    m_history.records.reserve(kHistoryChunk);
    // Incoming events can reach the service from here on.
    m_gate->target = this;
}

desktop_text_service::~desktop_text_service() {
    {
        std::lock_guard<std::mutex> hold(m_gate->lock);
        // After this a late slot finds no target and returns, even if it was already on its way
        // when the connections were cut.
        m_gate->target = nullptr;
    }
    cut_channel_slots();
    // The queue waits for a task in progress; then the thread stops.
    m_queue.reset();
    if (m_dispatcher->IsOwnThread()) {
        // The last reference went inside one of the service's own tasks (a
        // handler of its signals let go): the thread cannot join itself, so
        // another one ends it once that task has returned. The signals go
        // with it, as the emission in progress still runs in them.
        struct Held {
            t140::new_message_sig::signal_type newMessage;
            t140::edited_message_sig::signal_type editedMessage;
            std::unique_ptr<zor::net::IOChannelDispatcher> dispatcher;  // goes first
        };
        zor::net::ReleaseOffThread(std::make_shared<Held>(
            Held{std::move(m_newMessage), std::move(m_editedMessage), std::move(m_dispatcher)}));
    }
    // Already empty if the dispatcher was handed over above.
    m_dispatcher.reset();
    m_strategy.reset();
}

void desktop_text_service::cut_channel_slots() {
    m_editedConnection.disconnect();
    m_newConnection.disconnect();
}

void desktop_text_service::attach(const std::shared_ptr<FilterGraphs::TextChannel>& channel) {
    if (!channel) {
        return;
    }
    // Slots of an earlier channel go first, or its messages would still come in beside the new
    // ones.
    cut_channel_slots();
    m_channel = channel;
    // The slots share ownership of the gate, so it can still be locked after the service is gone.
    std::shared_ptr<channel_gate> gate = m_gate;
    m_newConnection =
        channel->connect(FilterGraphs::TextChannel::new_incoming_message_tag{},
                         [gate](const std::string& author, int id, const std::string& text) {
                             std::lock_guard<std::mutex> hold(gate->lock);
                             if (gate->target != nullptr) {
                                 gate->target->on_incoming_message_event(author, id, text);
                             }
                         });
    m_editedConnection =
        channel->connect(FilterGraphs::TextChannel::incoming_message_edited_tag{},
                         [gate](const std::string& author, int id, const std::string& text) {
                             std::lock_guard<std::mutex> hold(gate->lock);
                             if (gate->target != nullptr) {
                                 gate->target->on_incoming_edit_event(author, id, text);
                             }
                         });
}

void desktop_text_service::detach(const std::shared_ptr<FilterGraphs::TextChannel>&) {
    if (!m_channel) {
        return;
    }
    cut_channel_slots();
    // The strategy holds the channel as well. Dropping it also makes the next set_p2p_mode build a
    // new one, even for an unchanged mode.
    m_strategy.reset();
    m_channel.reset();
}

void desktop_text_service::set_p2p_mode(bool p2p) {
    // With no strategy yet, the mode is applied even if it equals the stored one.
    if (m_strategy && p2p == m_p2p) {
        return;
    }
    m_p2p = p2p;
    std::unique_ptr<outgoing_text_message_strategy> next;
    if (p2p) {
        // The strategy reports back to this service through a plain pointer, which holds because
        // the service owns the strategy.
        next = std::make_unique<p2p_message_strategy>(m_channel, this);
    } else {
        next = std::make_unique<conference_message_strategy>(m_channel);
    }
    m_strategy = std::move(next);
}

int desktop_text_service::submit_message(t140::msg_type type, const t140::target_group& targets,
                                         std::string text) {
    // Without a strategy the answer is 0, the same as for a message that was not sent.
    return m_strategy ? m_strategy->submit_message(type, targets, std::move(text)) : 0;
}

bool desktop_text_service::edit_message(int id, std::string text) {
    return m_strategy ? m_strategy->edit_message(id, std::move(text)) : false;
}

void desktop_text_service::on_new_message_event(const std::string& author, int id,
                                                const std::string& text) {
    // The strings are captured by value, since the caller's references may be gone when the task
    // runs.
    m_queue->push([this, author, id, text] { record_new(author, id, text); });
}

void desktop_text_service::on_message_edited_event(int id, const std::string& text) {
    m_queue->push([this, id, text] { record_edit(id, text); });
}

void desktop_text_service::on_incoming_message_event(const std::string& author, int id,
                                                     const std::string& text) {
    m_queue->push([this, author, id, text] {
        int local = 0;
        {
            std::lock_guard<std::mutex> hold(m_historyLock);
            // Resolved inside the task, against the history as it stands then. The lock ends
            // before record_new, which takes the same mutex itself.
            local = history_id(author, id);
        }
        record_new(author, local, text);
    });
}

void desktop_text_service::on_incoming_edit_event(const std::string& author, int id,
                                                  const std::string& text) {
    m_queue->push([this, author, id, text] {
        int local = 0;
        {
            std::lock_guard<std::mutex> hold(m_historyLock);
            // The sender's id is turned into the history id that was settled when the message
            // first arrived.
            local = m_received.at({author, id});
        }
        record_edit(local, text);
    });
}

// Maps an author and wire id to a history id and remembers the pair, so a repeated message gets
// the same id. Must be called with m_historyLock held. If two authors both send id 7, the first
// keeps 7 once it is recorded, and the second gets an alias.
int desktop_text_service::history_id(const std::string& author, int wire) {
    const auto key = std::make_pair(author, wire);
    if (auto it = m_received.find(key); it != m_received.end()) {
        return it->second;
    }
    int id = wire;
    // A caption (a negative id) stays negative, aliased or not: the sign
    // files it into the transcript.
    const bool caption = wire < 0;
    // The bit test is left out for captions, as a small negative number has nearly all its high
    // bits set and would always look taken.
    const auto taken = [&](int candidate) {
        return (!caption &&
                (candidate & (p2p_message_strategy::kLocalIdBit | kAliasBit)) != 0) ||
               m_history.records.count(candidate) != 0;
    };
    if (taken(id)) {
        do {
            // The mask keeps the counter below the alias bit and wraps it to 0. With m_lastAlias
            // at 4 the next candidate is kAliasBit | 5, or its negative for a caption; the loop
            // goes on until one is free.
            m_lastAlias = (m_lastAlias + 1) & (kAliasBit - 1);
            id = kAliasBit | m_lastAlias;
            if (caption) {
                id = -id;
            }
        } while (m_history.records.count(id) != 0);
    }
    m_received.emplace(key, id);
    return id;
}

void desktop_text_service::record_new(const std::string& author, int id, const std::string& text) {
    std::string storedAuthor;
    std::string storedText;
    {
        std::lock_guard<std::mutex> hold(m_historyLock);
        auto& records = m_history.records;
        // Grows by a fixed chunk when the table is full, so rehashing comes once per chunk and not
        // at the table's own pace.
        if (records.size() == records.bucket_count()) {
            records.reserve(records.size() + kHistoryChunk);
        }
        auto it = records.find(id);
        // A known id keeps its first record: the new text is not stored, yet the signal below is
        // raised again with the stored author and text.
        if (it == records.end()) {
            if (!m_history.order.empty()) {
                // A message lasts until the next one begins, so the previous record is closed now.
                records.at(m_history.order.back()).end = Now();
            }
            const t140::history_time now = Now();
            it = records.emplace(id, t140::message_record{now, now, author, text}).first;
            m_history.order.push_back(id);
        }
        // Copied out so that the signal is raised without the lock; a handler may then call the
        // getters, which take it.
        storedAuthor = it->second.author;
        storedText = it->second.text;
    }
    m_newMessage(storedAuthor, id, storedText);
}

void desktop_text_service::record_edit(int id, const std::string& text) {
    std::string storedText;
    {
        std::lock_guard<std::mutex> hold(m_historyLock);
        t140::message_record& record = m_history.records.at(id);
        record.text = text;
        // An edit moves the end of its record to the time of the edit, even if newer messages
        // follow.
        record.end = Now();
        storedText = record.text;
    }
    m_editedMessage(id, storedText);
}

std::string desktop_text_service::get_message_time(int id) const {
    std::lock_guard<std::mutex> hold(m_historyLock);
    // The begin time as a plain tick count since the clock's epoch. The id must be in the history,
    // as at() throws for an unknown one.
    return std::to_string(m_history.records.at(id).begin.time_since_epoch().count());
}

const std::string& desktop_text_service::get_message_author(int id) const {
    std::lock_guard<std::mutex> hold(m_historyLock);
    return m_history.records.at(id).author;
}

const std::string& desktop_text_service::get_message_text(int id) const {
    std::lock_guard<std::mutex> hold(m_historyLock);
    return m_history.records.at(id).text;
}

bool desktop_text_service::empty() const {
    std::lock_guard<std::mutex> hold(m_historyLock);
    return m_history.order.empty();
}

t140::history_clock::time_point desktop_text_service::get_begin_of_history() const {
    std::lock_guard<std::mutex> hold(m_historyLock);
    if (m_history.order.empty()) {
        // An empty history gives the clock's epoch, here and for the end.
        return {};
    }
    return m_history.records.at(m_history.order.front()).begin;
}

t140::history_clock::time_point desktop_text_service::get_end_of_history() const {
    std::lock_guard<std::mutex> hold(m_historyLock);
    if (m_history.order.empty()) {
        return {};
    }
    // The end of the message added last, which is not the latest end if an older message was
    // edited after it.
    return m_history.records.at(m_history.order.back()).end;
}

bool desktop_text_service::save_history(const t140::history_saver& saver,
                                        const std::string& path) const {
    // Runs on the thread that also runs the queue's tasks, so no record changes during the write
    // and m_historyLock is not taken. The call waits, which keeps the captured references valid.
    return m_dispatcher->SyncCall(
        [this, &saver, &path] { return saver.write_history(m_history, path); });
}

boost::signals2::connection desktop_text_service::connect(
    t140::new_message_tag, const t140::new_message_sig::slot_type& slot) {
    // Handlers are called in the order they were connected.
    return m_newMessage.connect(slot, boost::signals2::at_back);
}

boost::signals2::connection desktop_text_service::connect(
    t140::message_edited_tag, const t140::edited_message_sig::slot_type& slot) {
    return m_editedMessage.connect(slot, boost::signals2::at_back);
}

}  // namespace endpoint
