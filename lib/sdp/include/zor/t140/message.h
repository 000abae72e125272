#pragma once

// One real-time-text message (the unit the T.140 text stream of RFC 4103
// carries between the call text service and the text channel) and its
// addressees.

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <utility>

namespace t140 {

// Kind of a message, chosen by the sender (the desktop text manager sends 0).
enum msg_type : std::int32_t {};

// The addressees of a message, in order; empty means everyone in the call.
class target_group {
public:
    target_group() = default;
    target_group(std::list<std::string> const& names) : m_Names(names) {}
    target_group(std::list<std::string>&& names) : m_Names(std::move(names)) {}

    // The process-wide empty group: everyone in the call.
    static const target_group everyone;

    std::list<std::string> const& names() const { return m_Names; }
    std::list<std::string>& names() { return m_Names; }
    std::size_t size() const { return m_Names.size(); }
    bool empty() const { return m_Names.empty(); }
    auto begin() const { return m_Names.begin(); }
    auto end() const { return m_Names.end(); }

    friend bool operator==(const target_group&, const target_group&) = default;

private:
    std::list<std::string> m_Names;
};

class message {
public:
    // Flag bit: this message replaces the earlier one with the same id.
    static constexpr std::uint32_t edit_flag = 1u;

    message() = default;
    // Each appendLineEnd, when true, appends CR LF to the payload.
    message(int id, msg_type type, std::string const& source, target_group const& targets,
            std::string&& payload, bool appendLineEnd);
    message(int id, msg_type type, std::string const& source, target_group const& targets,
            std::string const& payload, bool appendLineEnd);
    message(int id, std::string const& source, std::string&& payload, bool appendLineEnd);
    message(int id, std::string const& source, std::string const& payload, bool appendLineEnd);
    message(message const&) = default;
    message& operator=(message const&) = default;
    message(message&&) = default;
    message& operator=(message&&) = default;

    // The next identifier: 1, 2, ..., 65535, then 1 again; safe from any
    // thread.
    static int gen_id();

    int id() const { return m_nId; }
    std::uint32_t flags() const { return m_nFlags; }
    void flags(std::uint32_t flags) { m_nFlags = flags; }
    msg_type type() const { return m_nType; }
    void type(msg_type type) { m_nType = type; }
    std::string const& source() const { return m_sSource; }
    void source(std::string const& source) { m_sSource = source; }
    target_group const& targets() const { return m_Targets; }
    // Copies the group, reusing the entries already there.
    void targets(target_group const& targets);
    std::string const& payload() const { return m_sPayload; }
    void payload(std::string text, bool appendLineEnd);

private:
    // Behind gen_id(); 1 when the library is loaded.
    static std::atomic<std::uint32_t> msg_gen;

    std::int32_t m_nId = 0;
    std::uint32_t m_nFlags = 0;
    msg_type m_nType{};
    std::string m_sSource;
    target_group m_Targets;
    std::string m_sPayload;
};

}  // namespace t140
