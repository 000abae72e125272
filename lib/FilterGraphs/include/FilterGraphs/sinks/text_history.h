#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "zor/base/sig.h"
#include "zor/medialib/NullPushFilter.h"

namespace zor::log {
class Category;
}

namespace FilterGraphs::sinks {

struct new_incoming_message_tag {};
struct incoming_message_edited_tag {};

// (author, id, text) of a message whose (author, id) was not held yet.
using new_message_sig =
    zor::base::sig<void(const std::string& source, int id, const std::string& text),
                   new_incoming_message_tag>;
// (author, id, new text) of a held message that arrived with another text.
// The author is part of the event: ids are only unique per author.
using edited_message_sig =
    zor::base::sig<void(const std::string& source, int id, const std::string& text),
                   incoming_message_edited_tag>;

// The receiving end of a text channel: remembers every received message by
// (author, id) and raises "new" or "edited". Frames arrive on the channel's
// media clock thread, where the slots run too.
class text_history : public zor::medialib::NullPushFilter {
public:
    // Oldest first arrival goes when a new message would exceed this.
    static constexpr std::size_t kMaxMessages = 10000;

    explicit text_history(zor::log::Category& category);
    ~text_history() override;

    const char* GetFilterName() const override { return "TextHistory"; }

    // A block whose data designates one t140::message; a block without data
    // is an empty frame. 1 for a duplicate, else 0.
    zor::medialib::Error OnFrame(zor::medialib::IPutBufferPin* pin, ::mem_block* block) override;

    // When not empty, the author of every received message whatever the
    // wire says (point to point); empty keeps the wire's source (a focus
    // relays several authors). Any thread.
    void set_remote_source(std::string source);

    boost::signals2::connection connect(new_incoming_message_tag,
                                        const new_message_sig::slot_type& slot);
    boost::signals2::connection connect(incoming_message_edited_tag,
                                        const edited_message_sig::slot_type& slot);

    // Messages held; on the thread that delivers frames, or once they stopped.
    std::size_t size() const { return m_messages.size(); }
    // The held text of (author, id), or null.
    const std::string* find(const std::string& source, int id) const;

private:
    using key = std::pair<std::string, int>;
    struct entry {
        std::string text;
        std::list<key>::iterator order;
        // The text came with the edited flag: an unflagged copy arriving
        // later is the overtaken original, never applied over it.
        bool edited = false;
    };

    std::string author_of(const std::string& wire_source) const;

    new_message_sig::signal_type m_new;
    edited_message_sig::signal_type m_edited;
    std::map<key, entry> m_messages;
    // Keys by first arrival, oldest at the front.
    std::list<key> m_arrival;
    zor::log::Category& m_category;
    mutable std::mutex m_sourceMutex;
    std::string m_remoteSource;  // guarded by m_sourceMutex
};

}  // namespace FilterGraphs::sinks
