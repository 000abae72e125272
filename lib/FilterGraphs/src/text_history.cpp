/*
 * Takes in text messages as a sink, keeps a bounded store of them by author and id, and tells
 * subscribers which are new and which have changed. OnFrame does the sorting: an unknown key is
 * stored and raised as new, a changed text is raised as an edit, and repeats are dropped. A remote
 * source, once set, replaces the author named on the wire, so find needs that name for messages
 * received from then on.
 */
#include "FilterGraphs/sinks/text_history.h"

#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"
#include "zor/t140/message.h"

namespace FilterGraphs::sinks {

text_history::text_history(zor::log::Category& category) : m_category(category) {}

text_history::~text_history() = default;

void text_history::set_remote_source(std::string source) {
    std::lock_guard lock(m_sourceMutex);
    m_remoteSource = std::move(source);
}

// Returns a copy, because a reference to m_remoteSource would be used after the lock is released.
std::string text_history::author_of(const std::string& wire_source) const {
    std::lock_guard lock(m_sourceMutex);
    return m_remoteSource.empty() ? wire_source : m_remoteSource;
}

boost::signals2::connection text_history::connect(new_incoming_message_tag,
                                                  const new_message_sig::slot_type& slot) {
    return m_new.connect(slot, boost::signals2::at_back);
}

boost::signals2::connection text_history::connect(incoming_message_edited_tag,
                                                  const edited_message_sig::slot_type& slot) {
    return m_edited.connect(slot, boost::signals2::at_back);
}

// The pointer leads into the stored entry: it ends when the entry is evicted, and an edit changes
// the text behind it.
const std::string* text_history::find(const std::string& source, int id) const {
    auto it = m_messages.find(key(source, id));
    return it == m_messages.end() ? nullptr : &it->second.text;
}

zor::medialib::Error text_history::OnFrame(zor::medialib::IPutBufferPin*, ::mem_block* block) {
    if (block == nullptr || block->data == nullptr) {
        return zor::medialib::Error::Success;
    }
    // The message belongs to the pushing filter and lives for this call.
    const auto& msg = *reinterpret_cast<const t140::message*>(block->data);
    const int id = msg.id();
    const std::string& text = msg.payload();
    key k(author_of(msg.source()), id);
    auto found = m_messages.find(k);

    if (m_category.IsEnabledFor(zor::log::Priority::Debug)) {
        const auto bytes = static_cast<unsigned>(text.size());
        if ((msg.flags() & t140::message::edit_flag) != 0) {
            m_category.Debug("message id:%d updated, %u bytes", id, bytes);
        } else if (found != m_messages.end()) {
            m_category.Debug("received duplicate message id:%d, %u bytes", id, bytes);
        } else {
            m_category.Debug("received message id:%d, %u bytes", id, bytes);
        }
    }

    const bool edited = (msg.flags() & t140::message::edit_flag) != 0;
    if (found == m_messages.end()) {
        if (m_messages.size() >= kMaxMessages) {
            // The map entry goes before pop_front, because the key passed to erase lives in that
            // list node.
            m_messages.erase(m_arrival.front());
            m_arrival.pop_front();
        }
        m_arrival.push_back(k);
        m_messages.emplace(k, entry{text, std::prev(m_arrival.end()), edited});
        // Raised after the entry is stored, so a slot that calls find gets the message.
        m_new(k.first, id, text);
        return zor::medialib::Error::Success;
    }
    // If the edit "hi!" comes in before its original "hi", it is stored as new with edited set,
    // and "hi" is dropped here.
    if (found->second.edited && !edited) {
        return zor::medialib::Error::NotPassedOn;  // the original, overtaken by its edit
    }
    // A different text counts as a change even without the edit flag.
    if (found->second.text != text) {
        found->second.text = text;
        found->second.edited = found->second.edited || edited;
        m_edited(k.first, id, text);
        return zor::medialib::Error::Success;
    }
    return zor::medialib::Error::NotPassedOn;  // a duplicate
}

}  // namespace FilterGraphs::sinks
