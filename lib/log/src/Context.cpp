#include "zor/log/Context.h"

namespace zor::log {

// Made before the ordinary static objects, so an event made by one of their
// constructors finds the slot.
base::ThreadLocalValue Context::m_pCurrent __attribute__((init_priority(101)));
const SharedString Context::m_empty;

Context::Context(SharedString text) : m_text(std::move(text)) {
    Push();
}

Context::Context(const std::string& text) {
    if (!text.empty()) {
        m_text = MakeSharedString(text);
    }
    Push();
}

Context::Context(std::string&& text) {
    if (!text.empty()) {
        m_text = MakeSharedString(std::move(text));
    }
    Push();
}

void Context::Push() {
    if (!m_text || m_text->empty()) {
        m_text.reset();
        return;
    }
    m_previous = static_cast<Context*>(m_pCurrent.Get());
    m_pCurrent.Set(this);
}

Context::~Context() {
    if (m_text) {
        m_pCurrent.Set(m_previous);
    }
}

const SharedString& Context::GetCurrentContext() noexcept {
    auto* current = static_cast<Context*>(m_pCurrent.Get());
    return current ? current->m_text : m_empty;
}

}  // namespace zor::log
