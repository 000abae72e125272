#include "zor/t140/message.h"

namespace t140 {

const target_group target_group::everyone;

std::atomic<std::uint32_t> message::msg_gen{1};

namespace {
void AppendLineEnd(std::string& text, bool append) {
    if (append) {
        text += "\r\n";
    }
}
}  // namespace

message::message(int id, msg_type type, std::string const& source, target_group const& targets,
                 std::string&& payload, bool appendLineEnd)
    : m_nId(id),
      m_nType(type),
      m_sSource(source),
      m_Targets(targets),
      m_sPayload(std::move(payload)) {
    AppendLineEnd(m_sPayload, appendLineEnd);
}

message::message(int id, msg_type type, std::string const& source, target_group const& targets,
                 std::string const& payload, bool appendLineEnd)
    : m_nId(id), m_nType(type), m_sSource(source), m_Targets(targets), m_sPayload(payload) {
    AppendLineEnd(m_sPayload, appendLineEnd);
}

message::message(int id, std::string const& source, std::string&& payload, bool appendLineEnd)
    : m_nId(id), m_sSource(source), m_sPayload(std::move(payload)) {
    AppendLineEnd(m_sPayload, appendLineEnd);
}

message::message(int id, std::string const& source, std::string const& payload, bool appendLineEnd)
    : m_nId(id), m_sSource(source), m_sPayload(payload) {
    AppendLineEnd(m_sPayload, appendLineEnd);
}

int message::gen_id() {
    // Taking the value and stepping it (with the wrap from 65535 to 1) is
    // one compare-and-swap, so concurrent callers never see 0 or a value
    // beyond 65535.
    std::uint32_t taken = msg_gen.load(std::memory_order_relaxed);
    for (;;) {
        const std::uint32_t current = (taken >= 1 && taken <= 0xFFFF) ? taken : 1;
        const std::uint32_t next = current == 0xFFFF ? 1 : current + 1;
        if (msg_gen.compare_exchange_weak(taken, next, std::memory_order_relaxed)) {
            return static_cast<int>(current);
        }
    }
}

void message::targets(target_group const& targets) {
    // List assignment reuses the nodes already there and is a no-op on
    // itself.
    m_Targets.names() = targets.names();
}

void message::payload(std::string text, bool appendLineEnd) {
    m_sPayload = std::move(text);
    AppendLineEnd(m_sPayload, appendLineEnd);
}

}  // namespace t140
