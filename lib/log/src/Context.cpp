#include "zor/log/Context.h"

namespace zor::log {

namespace {

thread_local Context* t_current = nullptr;

}  // namespace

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
    m_previous = t_current;
    t_current = this;
}

Context::~Context() {
    if (m_text) {
        t_current = m_previous;
    }
}

const SharedString& Context::GetCurrentContext() noexcept {
    Context* current = t_current;
    return current ? current->m_text : m_empty;
}

}  // namespace zor::log
