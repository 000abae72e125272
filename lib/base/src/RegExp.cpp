// RegExp handles, the process-wide cache of compiled patterns and the matcher.

#include "zor/base/RegExp.h"

#include <boost/thread/locks.hpp>
#include <cstring>

#include "RegExpChars.h"
#include "zor/base/RegExpAutomaton.h"

namespace zor::base {

// ----------------------------------------------------------------------- cache

RE_CompiledRegExpCache::~RE_CompiledRegExpCache() {
    clear_cache();
}

const RE_CompiledRegExp* RE_CompiledRegExpCache::get(std::string_view pattern) {
    // Upgradeable ownership: lookups run one at a time but beside readers of
    // nothing else, and a miss upgrades without letting another lookup in
    // between, so a pattern is compiled once.
    boost::upgrade_lock<boost::upgrade_mutex> lock(m_Lock);
    auto it = m_Map.find(pattern);
    if (it != m_Map.end()) {
        return it->second.get();
    }
    boost::upgrade_to_unique_lock<boost::upgrade_mutex> exclusive(lock);
    auto compiled = std::make_unique<RE_CompiledRegExp>(pattern);
    const RE_CompiledRegExp* result = compiled.get();
    m_Map.emplace(std::string(pattern), std::move(compiled));
    return result;
}

void RE_CompiledRegExpCache::clear_cache() {
    boost::unique_lock<boost::upgrade_mutex> lock(m_Lock);
    m_Map.clear();
}

std::size_t RE_CompiledRegExpCache::size() {
    boost::shared_lock<boost::upgrade_mutex> lock(m_Lock);
    return m_Map.size();
}

RE_CompiledRegExpCache& RegExpImpl::getCache() {
    // Built on first use, so RegExp objects at namespace scope in other
    // translation units find it ready.
    static RE_CompiledRegExpCache cache;
    return cache;
}

RE_CompiledRegExpCache& RegExpImpl::m_Cache = RegExpImpl::getCache();

void RegExpImpl::clearCache() {
    getCache().clear_cache();
}

// ------------------------------------------------------------------ loop gate

RE_MatchLoopGate::RE_MatchLoopGate(std::size_t edgeCount) : m_Count(edgeCount) {
    if (edgeCount <= std::size(m_Inline)) {
        m_Slots = m_Inline;
    } else {
        m_Heap.reset(new std::uint64_t[edgeCount]);
        m_Slots = m_Heap.get();
    }
    Reset();
}

void RE_MatchLoopGate::Reset() {
    std::fill(m_Slots, m_Slots + m_Count, kNone);
}

// ---------------------------------------------------------------- run context

namespace {

// Visited (state, position) pairs are remembered only up to this many bits;
// larger walks go without (still correct, only slower).
constexpr std::uint64_t kMaxMemoBits = std::uint64_t{1} << 25;

}  // namespace

RE_MatchContext::RE_MatchContext(const RE_CompiledRegExp* compiled, RE_MatchLoopGate* gate)
    : m_Compiled(compiled),
      m_Program(&compiled->program),
      m_Gate(gate),
      m_Captures(compiled->program.captures),
      m_Saved(compiled->program.captures) {}

void RE_MatchContext::Begin(const SubString& subject, bool ignoreCase) {
    m_Subject = subject;
    m_IgnoreCase = ignoreCase;
    m_Mask = ignoreCase ? 2 : 1;
    m_BestLength = SubString::npos;
    const std::uint64_t bits =
        static_cast<std::uint64_t>(m_Program->states.size()) * (subject.length + 1);
    m_Memo = m_Program->memoSafe && subject.length < kMaxMemoBits && bits <= kMaxMemoBits;
}

void RE_MatchContext::StartRun(std::uint64_t start) {
    m_Start = start;
    for (auto& s : m_Captures) {
        s.clear();
    }
    for (auto& s : m_Saved) {
        s.clear();
    }
    m_BestLength = SubString::npos;
}

bool RE_MatchContext::OfferEnd(std::uint64_t pos) {
    const std::uint64_t n = pos - m_Start;
    if (m_BestLength == SubString::npos || n > m_BestLength) {
        m_BestLength = n;
        m_Saved = m_Captures;
    }
    // Nothing longer is possible once the best match reaches the end.
    return m_Start + m_BestLength == SubjectEnd();
}

const RE_Span* RE_MatchContext::LastClosed(int n) const {
    if (n < 0 || static_cast<std::size_t>(n) >= m_Captures.size()) {
        return nullptr;
    }
    const auto& stack = m_Captures[static_cast<std::size_t>(n)];
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (it->length != SubString::npos) {
            return &*it;
        }
    }
    return nullptr;
}

bool RE_MatchContext::Visited(std::uint32_t state, std::uint64_t pos) {
    const std::uint64_t bit = state * (m_Subject.length + 1) + (pos - m_Subject.offset);
    std::uint64_t& word = m_Visited[bit >> 6];
    const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
    if (word & mask) {
        return true;
    }
    word |= mask;
    return false;
}

void RE_MatchContext::Undo(const Frame& f) {
    const RE_Program::Edge& e = m_Program->edges[f.taken];
    if (f.savedSlot != kNotGated) {
        (*m_Gate)[f.taken] = f.savedSlot;
    }
    if (e.op == RE_Program::CaptureStart) {
        m_Captures[e.arg].pop_back();
    } else if (e.op == RE_Program::CaptureEnd) {
        auto& stack = m_Captures[e.arg];
        if (!stack.empty()) {
            stack.back().length = SubString::npos;
        }
    }
}

bool RE_MatchContext::Run(std::uint64_t at) {
    if (m_Exhausted) {
        return false;
    }
    const RE_Program& prog = *m_Program;
    const std::uint64_t begin = m_Subject.offset;
    const std::uint64_t end = begin + m_Subject.length;
    const auto* text = reinterpret_cast<const unsigned char*>(m_Subject.string->data());
    const std::uint8_t mask = m_Mask;

    StartRun(begin + at);
    if (!m_Memo) {
        m_Gate->Reset();
    } else if (Visited(prog.start, m_Start)) {
        // Explored by an earlier run of this search, which found nothing.
        return false;
    }
    const RE_Program::State& s0 = prog.states[prog.start];
    if (s0.final && OfferEnd(m_Start)) {
        return true;
    }

    // Depth-first walk with an explicit stack. Each frame is a state at a
    // position with the next edge to try; `taken` is the edge its child was
    // entered by, undone when the child is left.
    m_Frames.clear();
    m_Frames.push_back(Frame{prog.start, s0.firstEdge, s0.endEdge, 0, m_Start, kNotGated});
    while (!m_Frames.empty()) {
        Frame& f = m_Frames.back();
        if (f.nextEdge == f.endEdge) {
            m_Frames.pop_back();
            if (!m_Frames.empty()) {
                Undo(m_Frames.back());
            }
            continue;
        }
        if (m_Budget == 0) {
            m_Exhausted = true;
            return false;
        }
        --m_Budget;
        const std::uint32_t ei = f.nextEdge++;
        const RE_Program::Edge& e = prog.edges[ei];
        const std::uint64_t p = f.pos;
        std::uint64_t np = p;
        switch (e.op) {
            case RE_Program::Byte:
                if (p == end || !(prog.tables[e.arg][text[p]] & mask)) {
                    continue;
                }
                np = p + 1;
                break;
            case RE_Program::Sol:
                if (p != begin) {
                    continue;
                }
                break;
            case RE_Program::Eol:
                if (p != end) {
                    continue;
                }
                break;
            case RE_Program::CaptureStart:
                m_Captures[e.arg].push_back(RE_Span{p, SubString::npos});
                break;
            case RE_Program::CaptureEnd: {
                auto& stack = m_Captures[e.arg];
                if (!stack.empty()) {
                    stack.back().length = p - stack.back().offset;
                }
                break;
            }
            case RE_Program::Back: {
                const RE_Span* span = LastClosed(static_cast<int>(e.arg));
                if (span == nullptr || end - p < span->length) {
                    continue;
                }
                const unsigned char* a = text + span->offset;
                const unsigned char* b = text + p;
                bool same = true;
                if (m_IgnoreCase) {
                    for (std::uint64_t i = 0; i < span->length && same; ++i) {
                        same = re::Lower(a[i]) == re::Lower(b[i]);
                    }
                } else {
                    same = std::memcmp(a, b, span->length) == 0;
                }
                if (!same) {
                    continue;
                }
                np = p + span->length;
                break;
            }
        }
        std::uint64_t saved = kNotGated;
        if (m_Memo) {
            if (Visited(e.target, np)) {
                f.taken = ei;
                f.savedSlot = kNotGated;
                Undo(f);
                continue;
            }
        } else if (np == p) {
            // Loop gate: a zero-width edge is not taken twice at one position
            // on one path.
            std::uint64_t& slot = (*m_Gate)[ei];
            if (slot == p) {
                f.taken = ei;
                f.savedSlot = kNotGated;
                Undo(f);
                continue;
            }
            saved = slot;
            slot = p;
        }
        f.taken = ei;
        f.savedSlot = saved;
        const RE_Program::State& t = prog.states[e.target];
        if (t.final && OfferEnd(np)) {
            return true;
        }
        m_Frames.push_back(Frame{e.target, t.firstEdge, t.endEdge, 0, np, kNotGated});
    }
    return HasBest();
}

void RE_MatchContext::ResetSearch() {
    m_Budget = kBudget;
    m_Exhausted = false;
    if (m_Memo) {
        const std::uint64_t bits =
            static_cast<std::uint64_t>(m_Program->states.size()) * (m_Subject.length + 1);
        m_Visited.assign((bits + 63) / 64, 0);
    }
}

bool RE_MatchContext::MatchAtStart() {
    ResetSearch();
    const RE_Program& prog = *m_Program;
    if (!prog.firstAny) {
        if (m_Subject.length == 0) {
            return false;
        }
        const auto c = static_cast<unsigned char>((*m_Subject.string)[m_Subject.offset]);
        if (!(prog.first[c] & m_Mask)) {
            return false;
        }
    }
    return Run(0);
}

bool RE_MatchContext::Find(std::uint64_t from) {
    ResetSearch();
    const RE_Program& prog = *m_Program;
    const std::uint64_t len = m_Subject.length;
    if (prog.anchored) {
        return from == 0 && len > 0 && Run(0);
    }
    const auto* text =
        reinterpret_cast<const unsigned char*>(m_Subject.string->data()) + m_Subject.offset;
    for (std::uint64_t a = from; a < len; ++a) {
        if (!prog.firstAny) {
            while (a < len && !(prog.first[text[a]] & m_Mask)) {
                ++a;
            }
            if (a == len) {
                break;
            }
        }
        if (Run(a)) {
            return true;
        }
        if (m_Exhausted) {
            return false;
        }
    }
    return false;
}

// --------------------------------------------------------------------- handles

RegExpImpl::RegExpImpl(const RE_CompiledRegExp* compiled) {
    SetCompiled(compiled);
}

void RegExpImpl::SetCompiled(const RE_CompiledRegExp* compiled) {
    m_Compiled = compiled;
    m_Gate = std::make_unique<RE_MatchLoopGate>(compiled->program.edges.size());
    m_Match.reset();
    m_MatchCurrent = false;
}

namespace {

const RE_CompiledRegExp* Lookup(const char* pattern) {
    return RegExpImpl::getCache().get(pattern ? std::string_view(pattern) : std::string_view());
}

[[noreturn]] void NoMatch() {
    throw InvalidOperationException("No current match");
}

}  // namespace

RegExp::RegExp(const char* pattern) : m_Impl(std::make_unique<RegExpImpl>(Lookup(pattern))) {}

RegExp::RegExp(const RegExp& other)
    : m_Impl(std::make_unique<RegExpImpl>(other.m_Impl->m_Compiled)) {}

RegExp::~RegExp() = default;

RegExp& RegExp::operator=(const char* pattern) {
    const RE_CompiledRegExp* compiled = Lookup(pattern);
    if (compiled != m_Impl->m_Compiled) {
        m_Impl->SetCompiled(compiled);
    }
    m_Impl->m_MatchCurrent = false;
    return *this;
}

RegExp& RegExp::operator=(const RegExp& other) {
    if (this != &other) {
        m_Impl->SetCompiled(other.m_Impl->m_Compiled);
    }
    return *this;
}

const char* RegExp::GetExp() const {
    return m_Impl->m_Compiled->pattern.c_str();
}

std::string RegExp::Quote(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        if (c == '\0' || std::strchr(".[](){}?+*|^$\\", c) != nullptr) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

void RegExp::ClearCache() {
    RegExpImpl::clearCache();
}

namespace {

RE_MatchContext& Context(RegExpImpl& impl, const SubString& subject, bool ignoreCase) {
    if (subject.string == nullptr || subject.offset > subject.string->size() ||
        subject.length > subject.string->size() - subject.offset) {
        throw InvalidOperationException("Subject outside its string");
    }
    impl.m_MatchCurrent = false;
    if (!impl.m_Match) {
        impl.m_Match = std::make_unique<RE_MatchContext>(impl.m_Compiled, impl.m_Gate.get());
    }
    impl.m_Match->Begin(subject, ignoreCase);
    return *impl.m_Match;
}

}  // namespace

bool RegExp::Match(const SubString& subject, bool ignoreCase) {
    RE_MatchContext& ctx = Context(*m_Impl, subject, ignoreCase);
    m_Impl->m_MatchCurrent = ctx.MatchAtStart();
    return m_Impl->m_MatchCurrent;
}

bool RegExp::FindFirst(const SubString& subject, bool ignoreCase) {
    RE_MatchContext& ctx = Context(*m_Impl, subject, ignoreCase);
    m_Impl->m_MatchCurrent = ctx.Find(0);
    return m_Impl->m_MatchCurrent;
}

bool RegExp::FindNext() {
    if (!m_Impl->m_MatchCurrent) {
        return false;
    }
    RE_MatchContext& ctx = *m_Impl->m_Match;
    const SubString match = ctx.GetMatch();
    const std::uint64_t from = (match.offset - ctx.SubjectBegin()) + match.length;
    m_Impl->m_MatchCurrent = ctx.Find(from);
    return m_Impl->m_MatchCurrent;
}

bool RegExp::IsMatchAvailable() const {
    return m_Impl->m_MatchCurrent;
}

void RegExp::InvalidateMatch() {
    m_Impl->m_MatchCurrent = false;
}

const SubString& RegExp::GetString() const {
    if (!m_Impl->m_MatchCurrent) {
        NoMatch();
    }
    return m_Impl->m_Match->Subject();
}

bool RegExp::GetIgnoreCase() const {
    if (!m_Impl->m_MatchCurrent) {
        NoMatch();
    }
    return m_Impl->m_Match->IgnoreCase();
}

SubString RegExp::GetMatch() const {
    if (!m_Impl->m_MatchCurrent) {
        NoMatch();
    }
    return m_Impl->m_Match->GetMatch();
}

std::size_t RegExp::CaptureBuffers() const {
    if (!m_Impl->m_MatchCurrent) {
        NoMatch();
    }
    return m_Impl->m_Compiled->program.captures;
}

std::size_t RegExp::CaptureSpans(std::size_t group) const {
    if (!m_Impl->m_MatchCurrent) {
        NoMatch();
    }
    const auto& saved = m_Impl->m_Match->SavedCaptures();
    if (group >= saved.size()) {
        throw InvalidOperationException("No such capture group");
    }
    return saved[group].size();
}

SubString RegExp::GetCapture(std::size_t group, std::size_t span) const {
    if (!m_Impl->m_MatchCurrent) {
        NoMatch();
    }
    const auto& saved = m_Impl->m_Match->SavedCaptures();
    if (group >= saved.size() || span >= saved[group].size()) {
        throw InvalidOperationException("No such capture span");
    }
    const RE_Span& s = saved[group][span];
    return SubString(m_Impl->m_Match->Text(), s.offset, s.length);
}

}  // namespace zor::base
