#pragma once

// The text service of a call as its text manager and transcript writer see
// it: sending and editing, the message history and its two signals.

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "zor/base/sig.h"
#include "zor/t140/message.h"

namespace t140 {

using history_clock = std::chrono::system_clock;
using history_time = std::chrono::time_point<history_clock, std::chrono::microseconds>;

// One message: when it first appeared, when it last changed (an edit of it,
// or the arrival of the message after it), who wrote it and its whole text.
struct message_record {
    history_time begin;
    history_time end;
    std::string author;
    std::string text;
};

// Records by message id and the ids in order of first appearance.
struct message_history {
    std::unordered_map<int, message_record> records;
    std::vector<int> order;
};

struct new_message_tag {};
struct message_edited_tag {};

// (author, id, text) of a message that entered the history, or that arrived
// again with an id it already held.
using new_message_sig =
    zor::base::sig<void(const std::string& author, int id, const std::string& text),
                   new_message_tag>;
// (id, text) of a held message whose text changed.
using edited_message_sig =
    zor::base::sig<void(int id, const std::string& text), message_edited_tag>;

// Writes a service's history to a file; run on the service's thread.
class history_saver {
public:
    virtual ~history_saver() = default;
    // False when nothing was written.
    virtual bool write_history(const message_history& history, const std::string& path) const = 0;
};

class message_service {
public:
    message_service() = default;
    message_service(const message_service&) = delete;
    message_service& operator=(const message_service&) = delete;

    // The id of the sent message, 0 when nothing was sent.
    virtual int submit_message(msg_type type, const target_group& targets, std::string text) = 0;
    virtual bool edit_message(int id, std::string text) = 0;
    // Begin time in microseconds since 1970-01-01 00:00:00 UTC, decimal.
    // These three throw std::out_of_range for an id not in the history.
    virtual std::string get_message_time(int id) const = 0;
    // The references stay valid until the record next changes: copy at once.
    virtual const std::string& get_message_author(int id) const = 0;
    virtual const std::string& get_message_text(int id) const = 0;
    virtual bool empty() const = 0;
    // Begin of the first and end of the last message; the epoch when empty.
    virtual history_clock::time_point get_begin_of_history() const = 0;
    virtual history_clock::time_point get_end_of_history() const = 0;
    // Runs the saver on the service's thread and waits; rethrows what it threw.
    virtual bool save_history(const history_saver& saver, const std::string& path) const = 0;
    virtual boost::signals2::connection connect(new_message_tag,
                                                const new_message_sig::slot_type& slot) = 0;
    virtual boost::signals2::connection connect(message_edited_tag,
                                                const edited_message_sig::slot_type& slot) = 0;
    virtual ~message_service() = default;
};

}  // namespace t140
