// RegExp handles, the process-wide cache of compiled patterns and the matcher.

#include "zor/base/RegExp.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <cstring>

#include "RegExpChars.h"
#include "zor/base/RegExpAutomaton.h"

namespace zor::base {

// ----------------------------------------------------------------------- cache

RE_CompiledRegExpCache::RE_CompiledRegExpCache(std::size_t capacity)
    : m_Capacity(std::max<std::size_t>(capacity, 1)) {}

RE_CompiledRegExpCache::~RE_CompiledRegExpCache() {
    clear_cache();
}

RE_CompiledRegExpCache::Compiled RE_CompiledRegExpCache::get(std::string_view pattern) {
    {
        std::shared_lock lock(m_Lock);
        auto it = m_Map.find(pattern);
        if (it != m_Map.end()) {
            // Stored only when it changes, so hot patterns do not bounce the
            // entry's cache line between threads.
            const std::uint64_t now = m_Clock.load(std::memory_order_relaxed);
            if (it->second.lastUse.load(std::memory_order_relaxed) != now) {
                it->second.lastUse.store(now, std::memory_order_relaxed);
            }
            return it->second.compiled;
        }
    }
    // Compiled without the lock, so hits go on meanwhile; a thread that
    // loses a race for the same pattern takes the winner's.
    Compiled compiled = std::make_shared<const RE_CompiledRegExp>(pattern);
    Compiled dropped;
    std::unique_lock lock(m_Lock);
    auto it = m_Map.find(pattern);
    if (it != m_Map.end()) {
        return it->second.compiled;
    }
    if (m_Map.size() >= m_Capacity) {
        auto victim = m_Map.begin();
        for (auto e = m_Map.begin(); e != m_Map.end(); ++e) {
            if (e->second.lastUse.load(std::memory_order_relaxed) <
                victim->second.lastUse.load(std::memory_order_relaxed)) {
                victim = e;
            }
        }
        // Destroyed after the lock is released.
        dropped = std::move(victim->second.compiled);
        m_Map.erase(victim);
    }
    const std::uint64_t now = m_Clock.load(std::memory_order_relaxed) + 1;
    m_Clock.store(now, std::memory_order_relaxed);
    Entry& entry = m_Map.try_emplace(std::string(pattern)).first->second;
    entry.compiled = compiled;
    entry.lastUse.store(now, std::memory_order_relaxed);
    lock.unlock();
    return compiled;
}

void RE_CompiledRegExpCache::clear_cache() {
    std::map<std::string, Entry, std::less<>> dropped;
    std::unique_lock lock(m_Lock);
    dropped.swap(m_Map);
}

std::size_t RE_CompiledRegExpCache::size() {
    std::shared_lock lock(m_Lock);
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

std::atomic<std::uint64_t> g_BudgetForTest{0};
std::atomic<int> g_AutomatonAfterForTest{-1};

}  // namespace

void RE_MatchContext::SetBudgetForTest(std::uint64_t budget) {
    g_BudgetForTest.store(budget, std::memory_order_relaxed);
}

void RE_MatchContext::SetAutomatonAfterForTest(int searches) {
    g_AutomatonAfterForTest.store(searches, std::memory_order_relaxed);
}

RE_MatchContext::RE_MatchContext(const RE_CompiledRegExp* compiled, RE_MatchLoopGate* gate)
    : m_Program(&compiled->program),
      m_Gate(gate),
      m_Captures(compiled->program.captures),
      m_Saved(compiled->program.captures),
      m_SavedShared(compiled->program.captures, 0) {}

void RE_MatchContext::Begin(const SubString& subject, bool ignoreCase) {
    m_Subject = subject;
    m_IgnoreCase = ignoreCase;
    m_Mask = ignoreCase ? 2 : 1;
    m_BestLength = SubString::npos;
    const bool fits =
        subject.length < kMaxMemoBits &&
        static_cast<std::uint64_t>(m_Program->states.size()) * (subject.length + 1) <= kMaxMemoBits;
    m_Memo = m_Program->memoSafe && fits;
    m_MemoConsuming = m_Program->noBackReferences && fits;
}

void RE_MatchContext::StartRun(std::uint64_t start) {
    m_Start = start;
    m_KnownEnd = SubString::npos;
    ClearCaptures();
    for (auto& s : m_Saved) {
        s.clear();
    }
    m_BestLength = SubString::npos;
}

void RE_MatchContext::ClearCaptures() {
    for (auto& s : m_Captures) {
        s.clear();
    }
    std::fill(m_SavedShared.begin(), m_SavedShared.end(), 0);
}

bool RE_MatchContext::OfferEnd(std::uint64_t pos) {
    if (m_KnownEnd != SubString::npos && pos != m_KnownEnd) {
        // The walk reaches the known longest end before it ends (or runs
        // out of budget and reports nothing): a shorter end is never the
        // result, so its captures are not kept.
        return false;
    }
    const std::uint64_t n = pos - m_Start;
    if (m_BestLength == SubString::npos || n > m_BestLength) {
        m_BestLength = n;
        // Only the spans changed since the last save are copied: each
        // change of the walk is copied at most once.
        for (std::size_t g = 0; g < m_Captures.size(); ++g) {
            const std::vector<RE_Span>& from = m_Captures[g];
            std::vector<RE_Span>& to = m_Saved[g];
            const std::size_t shared = m_SavedShared[g];
            to.resize(shared);
            to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(shared), from.end());
            m_SavedShared[g] = from.size();
        }
    }
    // Nothing longer is possible once the best match reaches the end of the
    // subject or the longest end the automaton found.
    const std::uint64_t at = m_Start + m_BestLength;
    return at == SubjectEnd() || at == m_KnownEnd;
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

namespace {

// LongestEnd's answer when the automaton was given up.
constexpr std::uint64_t kNoDfa = SubString::npos - 1;

bool HasBit(const std::uint64_t* set, std::uint32_t i) {
    return (set[i >> 6] >> (i & 63)) & 1;
}

}  // namespace

void RE_MatchContext::Close(std::vector<std::uint64_t>& set, bool atBegin, bool atEnd) const {
    const RE_Program& prog = *m_Program;
    std::vector<std::uint32_t> work;
    for (std::uint32_t w = 0; w < set.size(); ++w) {
        for (std::uint64_t bits = set[w]; bits != 0; bits &= bits - 1) {
            work.push_back(w * 64 + static_cast<std::uint32_t>(__builtin_ctzll(bits)));
        }
    }
    while (!work.empty()) {
        const std::uint32_t x = work.back();
        work.pop_back();
        for (std::uint32_t i = prog.states[x].firstEdge; i < prog.states[x].endEdge; ++i) {
            const RE_Program::Edge& e = prog.edges[i];
            const bool zeroWidth =
                e.op == RE_Program::CaptureStart || e.op == RE_Program::CaptureEnd ||
                (e.op == RE_Program::Sol && atBegin) || (e.op == RE_Program::Eol && atEnd);
            if (zeroWidth && !HasBit(set.data(), e.target)) {
                set[e.target >> 6] |= std::uint64_t{1} << (e.target & 63);
                work.push_back(e.target);
            }
        }
    }
}

std::int32_t RE_MatchContext::DfaState(Dfa& dfa, const std::vector<std::uint64_t>& set) {
    auto it = dfa.index.find(set);
    if (it != dfa.index.end()) {
        return it->second;
    }
    if (dfa.final.size() >= kMaxDfaStates) {
        // Too many sets for this pattern: the walk goes without.
        dfa = Dfa{};
        dfa.disabled = true;
        return Dfa::kUnknown;
    }
    const RE_Program& prog = *m_Program;
    const auto id = static_cast<std::int32_t>(dfa.final.size());
    bool final = false;
    for (std::uint32_t i = 0; i < prog.states.size() && !final; ++i) {
        final = HasBit(set.data(), i) && prog.states[i].final;
    }
    dfa.sets.insert(dfa.sets.end(), set.begin(), set.end());
    dfa.next.resize(dfa.next.size() + prog.classCount, Dfa::kUnknown);
    dfa.final.push_back(final ? 1 : 0);
    dfa.finalAtEnd.push_back(-1);
    dfa.index.emplace(set, id);
    return id;
}

std::uint64_t RE_MatchContext::LongestEnd(std::uint64_t start) {
    const RE_Program& prog = *m_Program;
    Dfa& dfa = m_Dfa[m_Mask - 1];
    if (dfa.disabled) {
        return kNoDfa;
    }
    const std::size_t words = (prog.states.size() + 63) / 64;
    const bool atBegin = start == m_Subject.offset;
    std::int32_t d = atBegin ? dfa.startAtBegin : dfa.startInside;
    if (d == Dfa::kUnknown) {
        m_SetScratch.assign(words, 0);
        m_SetScratch[prog.start >> 6] |= std::uint64_t{1} << (prog.start & 63);
        Close(m_SetScratch, atBegin, false);
        d = DfaState(dfa, m_SetScratch);
        if (d == Dfa::kUnknown) {
            return kNoDfa;
        }
        (atBegin ? dfa.startAtBegin : dfa.startInside) = d;
    }
    const std::uint64_t end = SubjectEnd();
    const auto* const text = reinterpret_cast<const unsigned char*>(m_Subject.string->data());
    const std::uint8_t mask = m_Mask;
    const std::uint32_t classes = prog.classCount;
    std::uint64_t best = dfa.final[static_cast<std::size_t>(d)] ? start : SubString::npos;
    for (std::uint64_t p = start; p < end; ++p) {
        const unsigned char c = text[p];
        const std::size_t slot = static_cast<std::size_t>(d) * classes + prog.byteClass[c];
        std::int32_t n = dfa.next[slot];
        if (n == Dfa::kUnknown) {
            m_SetScratch.assign(words, 0);
            bool any = false;
            const std::uint64_t* from = dfa.sets.data() + static_cast<std::size_t>(d) * words;
            for (std::uint32_t x = 0; x < prog.states.size(); ++x) {
                if (!HasBit(from, x)) {
                    continue;
                }
                for (std::uint32_t i = prog.states[x].firstEdge; i < prog.states[x].endEdge; ++i) {
                    const RE_Program::Edge& e = prog.edges[i];
                    if (e.op == RE_Program::Byte && (prog.tables[e.arg][c] & mask)) {
                        m_SetScratch[e.target >> 6] |= std::uint64_t{1} << (e.target & 63);
                        any = true;
                    }
                }
            }
            if (any) {
                Close(m_SetScratch, false, false);
                n = DfaState(dfa, m_SetScratch);
                if (n == Dfa::kUnknown) {
                    return kNoDfa;
                }
            } else {
                n = Dfa::kDead;
            }
            dfa.next[slot] = n;
        }
        if (n == Dfa::kDead) {
            break;
        }
        d = n;
        const auto di = static_cast<std::size_t>(d);
        if (p + 1 < end) {
            if (dfa.final[di]) {
                best = p + 1;
            }
            continue;
        }
        // At the end "$" edges may be passed too.
        if (dfa.finalAtEnd[di] < 0) {
            m_SetScratch.assign(dfa.sets.begin() + static_cast<std::ptrdiff_t>(di * words),
                                dfa.sets.begin() + static_cast<std::ptrdiff_t>((di + 1) * words));
            Close(m_SetScratch, false, true);
            bool final = false;
            for (std::uint32_t i = 0; i < prog.states.size() && !final; ++i) {
                final = HasBit(m_SetScratch.data(), i) && prog.states[i].final;
            }
            dfa.finalAtEnd[di] = final ? 1 : 0;
        }
        if (dfa.finalAtEnd[di]) {
            best = end;
        }
    }
    return best;
}

bool RE_MatchContext::Run(std::uint64_t at) {
    if (m_Exhausted) {
        return false;
    }
    StartRun(m_Subject.offset + at);
    // The automaton pays for itself only over many searches: an object
    // used a few times (a pattern matched in a short loop and dropped) goes
    // without.
    const int forTest = g_AutomatonAfterForTest.load(std::memory_order_relaxed);
    const int after = forTest >= 0 && forTest < kDfaAfterSearches ? forTest : kDfaAfterSearches;
    if (m_Searches >= after && m_Program->noBackReferences && m_Start < SubjectEnd()) {
        const std::uint64_t longest = LongestEnd(m_Start);
        // A longest end at the end of the subject tells the walk nothing it
        // would not find out itself: a pattern with groups that keeps ending
        // there (a whole line to "$") stops using the automaton. Without
        // groups there is no walk: the end is the whole answer.
        if (longest == SubjectEnd() && m_Program->captures != 0) {
            if (++m_DfaUseless >= kMaxDfaUseless) {
                m_Dfa[0] = Dfa{};
                m_Dfa[1] = Dfa{};
                m_Dfa[0].disabled = m_Dfa[1].disabled = true;
            }
        } else if (longest != kNoDfa) {
            m_DfaUseless = 0;
        }
        if (longest == SubString::npos) {
            // Nothing matches from here.
            return false;
        }
        if (longest != kNoDfa) {
            if (m_Program->captures == 0) {
                // Without groups the end is the whole answer.
                m_BestLength = longest - m_Start;
                return true;
            }
            m_KnownEnd = longest;
            bool found = false;
            if (m_Memo && m_Program->unanchored && GuidedWalk(found)) {
                return found;
            }
        }
    }
    if (m_Memo) {
        return Walk<true>();
    }
    // Slots of the loop gate stay behind only when the walk stops early.
    m_GateDirty = true;
    const bool found = Walk<false>();
    m_GateDirty = !m_Frames.empty() || m_Exhausted;
    return found;
}

void RE_MatchContext::CloseBackward(std::vector<std::uint64_t>& set) const {
    const RE_Program& prog = *m_Program;
    // Zero-width edges form no cycle here (the walk is memo-safe), so a few
    // sweeps over the edges reach the fixed point.
    for (bool grown = true; grown;) {
        grown = false;
        for (std::uint32_t x = 0; x < prog.states.size(); ++x) {
            if (HasBit(set.data(), x)) {
                continue;
            }
            for (std::uint32_t i = prog.states[x].firstEdge; i < prog.states[x].endEdge; ++i) {
                const RE_Program::Edge& e = prog.edges[i];
                if ((e.op == RE_Program::CaptureStart || e.op == RE_Program::CaptureEnd) &&
                    HasBit(set.data(), e.target)) {
                    set[x >> 6] |= std::uint64_t{1} << (x & 63);
                    grown = true;
                    break;
                }
            }
        }
    }
}

bool RE_MatchContext::GuidedWalk(bool& found) {
    const RE_Program& prog = *m_Program;
    Dfa& dfa = m_Live[m_Mask - 1];
    if (dfa.disabled) {
        return false;
    }
    const std::size_t words = (prog.states.size() + 63) / 64;
    if (dfa.startInside == Dfa::kUnknown) {
        m_SetScratch.assign(words, 0);
        for (std::uint32_t x = 0; x < prog.states.size(); ++x) {
            if (prog.states[x].final) {
                m_SetScratch[x >> 6] |= std::uint64_t{1} << (x & 63);
            }
        }
        CloseBackward(m_SetScratch);
        dfa.startInside = DfaState(dfa, m_SetScratch);
        if (dfa.startInside == Dfa::kUnknown) {
            return false;
        }
    }
    const auto* const text = reinterpret_cast<const unsigned char*>(m_Subject.string->data());
    const std::uint8_t mask = m_Mask;
    const std::uint32_t classes = prog.classCount;
    const std::uint64_t start = m_Start;
    const std::uint64_t end = m_KnownEnd;

    // Backward: the live set at each position from the end down to the start.
    m_LiveAt.resize(end - start + 1);
    std::int32_t d = dfa.startInside;
    m_LiveAt[end - start] = d;
    for (std::uint64_t p = end; p-- > start;) {
        const unsigned char c = text[p];
        const std::size_t slot = static_cast<std::size_t>(d) * classes + prog.byteClass[c];
        std::int32_t n = dfa.next[slot];
        if (n == Dfa::kUnknown) {
            m_SetScratch.assign(words, 0);
            bool any = false;
            const std::uint64_t* to = dfa.sets.data() + static_cast<std::size_t>(d) * words;
            for (std::uint32_t x = 0; x < prog.states.size(); ++x) {
                for (std::uint32_t i = prog.states[x].firstEdge; i < prog.states[x].endEdge; ++i) {
                    const RE_Program::Edge& e = prog.edges[i];
                    if (e.op == RE_Program::Byte && (prog.tables[e.arg][c] & mask) &&
                        HasBit(to, e.target)) {
                        m_SetScratch[x >> 6] |= std::uint64_t{1} << (x & 63);
                        any = true;
                        break;
                    }
                }
            }
            if (any) {
                CloseBackward(m_SetScratch);
                n = DfaState(dfa, m_SetScratch);
                if (n == Dfa::kUnknown) {
                    return false;
                }
            } else {
                n = Dfa::kDead;
            }
            dfa.next[slot] = n;
        }
        if (n == Dfa::kDead) {
            // The forward automaton found a way here: not expected.
            return false;
        }
        d = n;
        m_LiveAt[p - start] = d;
    }
    const std::uint64_t* const sets = dfa.sets.data();
    auto liveAt = [&](std::uint64_t pos) {
        return sets + static_cast<std::size_t>(m_LiveAt[pos - start]) * words;
    };
    if (!HasBit(liveAt(start), prog.start)) {
        return false;
    }

    // Forward: the first edge into a live state, each step. `here` and
    // `next` are the live sets at the position and after its byte.
    const RE_Program::State* const states = prog.states.data();
    const RE_Program::Edge* const edges = prog.edges.data();
    const RE_Program::Table* const tables = prog.tables.data();
    std::uint64_t budget = m_Budget;
    struct SaveBudget {
        std::uint64_t& from;
        std::uint64_t& to;
        ~SaveBudget() { to = from; }
    } saveBudget{budget, m_Budget};
    std::uint32_t x = prog.start;
    std::uint64_t p = start;
    const std::uint64_t* here = liveAt(p);
    const std::uint64_t* next = p < end ? liveAt(p + 1) : nullptr;
    for (;;) {
        const RE_Program::State& st = states[x];
        if (st.final && p == end) {
            found = OfferEnd(p);
            return true;
        }
        const unsigned char c = p < end ? text[p] : 0;
        std::uint32_t i = st.firstEdge;
        for (; i < st.endEdge; ++i) {
            if (budget == 0) {
                m_Exhausted = true;
                found = false;
                return true;
            }
            --budget;
            const RE_Program::Edge& e = edges[i];
            if (e.op == RE_Program::Byte) {
                if (next != nullptr && (tables[e.arg][c] & mask) && HasBit(next, e.target)) {
                    ++p;
                    here = next;
                    next = p < end ? liveAt(p + 1) : nullptr;
                    break;
                }
            } else if (HasBit(here, e.target)) {
                // Only group edges are zero-width here.
                if (e.op == RE_Program::CaptureStart) {
                    OpenSpan(e.arg, p);
                } else {
                    CloseSpan(e.arg, p);
                }
                break;
            }
        }
        if (i == st.endEdge) {
            // A live state always has a way on: not expected. The walk
            // starts over.
            ClearCaptures();
            return false;
        }
        x = edges[i].target;
    }
}

// Depth-first walk from the start state with an explicit stack: each frame is
// a state at a position with the next edge to try; the edge its child was
// entered by is undone when the child is left. Edges are tried in list order
// and the longest end wins, the first found keeping its captures. Shortcuts
// that leave the result unchanged:
// - a step into a state that cannot go on from the next byte is not taken;
// - with kMemo, a (state, position) pair is walked once per search (no
//   zero-width cycles and no back-references, so what is reachable from it
//   does not depend on the way there, and a second visit cannot end longer);
//   without kMemo but also without back-references, the same holds for the
//   pairs entered by consuming a byte;
// - a greedy one-byte loop is run forward in one go and stepped back;
// - taking the last edge of a frame that needs no undo replaces the frame.
template <bool kMemo>
bool RE_MatchContext::Walk() {
    const RE_Program& prog = *m_Program;
    const RE_Program::State* const states = prog.states.data();
    const RE_Program::Edge* const edges = prog.edges.data();
    const RE_Program::Table* const tables = prog.tables.data();
    const std::uint32_t* const straightEdges = prog.straightEdges.data();
    const std::uint32_t straightMode = (m_Mask - 1u) * prog.classCount;
    const std::uint64_t begin = m_Subject.offset;
    const std::uint64_t end = begin + m_Subject.length;
    const auto* const text = reinterpret_cast<const unsigned char*>(m_Subject.string->data());
    const std::uint8_t mask = m_Mask;
    // Pairs entered by consuming a byte (and the start) are remembered in
    // either mode: the walk from such a pair depends only on the pair, as
    // the loop gate holds no position at or beyond it.
    const bool memoConsuming = kMemo || m_MemoConsuming;
    // Kept in locals so the loop does not go through memory for them.
    std::uint64_t budget = m_Budget;
    if (memoConsuming && !m_VisitedClear) {
        const std::uint64_t bits =
            static_cast<std::uint64_t>(m_Program->states.size()) * (m_Subject.length + 1);
        m_Visited.assign((bits + 63) / 64, 0);
        m_VisitedClear = true;
    }
    std::uint64_t* const visitedBits = m_Visited.data();
    const std::uint64_t row = m_Subject.length + 1;
    auto visited = [&](std::uint32_t state, std::uint64_t pos) {
        const std::uint64_t bit = state * row + (pos - begin);
        std::uint64_t& word = visitedBits[bit >> 6];
        const std::uint64_t m = std::uint64_t{1} << (bit & 63);
        const bool was = (word & m) != 0;
        word |= m;
        return was;
    };
    auto outOfBudget = [&] {
        m_Budget = 0;
        m_Exhausted = true;
        return true;
    };
    struct SaveBudget {
        std::uint64_t& from;
        std::uint64_t& to;
        ~SaveBudget() { to = from; }
    } saveBudget{budget, m_Budget};

    auto viable = [&](std::uint32_t state, std::uint64_t pos) {
        const RE_Program::State& st = states[state];
        return pos < end ? (tables[st.viable][text[pos]] & mask) != 0 : st.viableAtEnd;
    };
    auto undoEdge = [&](const RE_Program::Edge& e) {
        if (e.op == RE_Program::CaptureStart) {
            DropSpan(e.arg);
        } else if (e.op == RE_Program::CaptureEnd) {
            ReopenSpan(e.arg);
        }
    };
    // Sets up frame `f` for `state` at `pos` (already entered: final state
    // offered, pair marked). Returns true when the walk is over. Inlined on
    // purpose: as a call it costs the walk a tenth of its instructions.
    auto enter = [&](Frame & f, std::uint32_t state, std::uint64_t pos)
        __attribute__((always_inline)) {
        const RE_Program::State& st = states[state];
        f.state = state;
        f.nextEdge = st.firstEdge;
        f.low = pos;
        f.pos = pos;
        f.savedSlot = kNotGated;
        if (!st.loopFirst) {
            return false;
        }
        const RE_Program::Table& t = tables[edges[st.firstEdge].arg];
        std::uint64_t q = pos;
        for (;;) {
            if (budget == 0) {
                return outOfBudget();
            }
            --budget;
            if (q == end || !(t[text[q]] & mask) || !viable(state, q + 1)) {
                break;
            }
            if (memoConsuming && visited(state, q + 1)) {
                break;
            }
            ++q;
        }
        f.pos = q;
        f.nextEdge = st.firstEdge + 1;
        return q != pos && st.final && OfferEnd(q);
    };

    if (memoConsuming && visited(prog.start, m_Start)) {
        // Walked by an earlier run of this search, which found nothing.
        return false;
    }
    if (states[prog.start].final && OfferEnd(m_Start)) {
        return true;
    }
    m_Frames.clear();
    m_Frames.emplace_back();
    if (enter(m_Frames.back(), prog.start, m_Start)) {
        return !m_Exhausted;
    }

    while (!m_Frames.empty()) {
        Frame& f = m_Frames.back();
        // Straight steps: a state whose one-byte edges no byte can pass two
        // of, with nothing else pending in its frame, hands the frame to
        // the target of the edge the next byte passes (looked up by byte
        // class; the others would fail their tests). The general path below would do the same with
        // more checks; the target's own edge tests stand in for its
        // viability. Each step uses up one test per edge, as there.
        if ((states[f.state].straight & mask) && f.pos == f.low &&
            f.nextEdge == states[f.state].firstEdge) {
            std::uint32_t cur = f.state;
            std::uint64_t p = f.pos;
            bool stuck = false;
            do {
                const RE_Program::State& cs = states[cur];
                const std::uint32_t count = cs.endEdge - cs.firstEdge;
                if (budget < count) {
                    outOfBudget();
                    return false;
                }
                budget -= count;
                if (p == end) {
                    stuck = true;
                    break;
                }
                const std::uint32_t ei =
                    straightEdges[cs.straightRow + straightMode + prog.byteClass[text[p]]];
                if (ei == RE_Program::kNoEdge) {
                    stuck = true;
                    break;
                }
                const RE_Program::Edge& e = edges[ei];
                if (memoConsuming && visited(e.target, p + 1)) {
                    stuck = true;
                    break;
                }
                cur = e.target;
                ++p;
                if (states[cur].final && OfferEnd(p)) {
                    return true;
                }
            } while (states[cur].straight & mask);
            if (stuck) {
                // The frame stands on `cur` with its one edge tried.
                f.state = cur;
                f.low = f.pos = p;
                f.nextEdge = states[cur].endEdge;
            } else if (enter(f, cur, p)) {
                return !m_Exhausted;
            }
        }
        const RE_Program::State& st = states[f.state];
        if (st.loopLast && f.nextEdge == st.firstEdge && f.pos == f.low) {
            // Positions where no edge but the loop can go on are passed
            // over: there every other edge would fail its test. So are those
            // where the other edges can only end the match right there
            // (exitsEnd) and the loop goes on: the end one byte on is
            // longer, and is reached by this walk or was by an earlier one.
            const RE_Program::Table& loop = tables[edges[st.endEdge - 1].arg];
            const RE_Program::Table& exit = tables[st.exit];
            const RE_Program::Table& more = tables[st.exitMore];
            std::uint64_t q = f.pos;
            bool done = false;
            while (q < end && !(more[text[q]] & mask)) {
                if (budget == 0) {
                    outOfBudget();
                    return false;
                }
                --budget;
                if (!(loop[text[q]] & mask) || !viable(f.state, q + 1)) {
                    // The exits are still tried here when they can end.
                    done = !(exit[text[q]] & mask);
                    break;
                }
                if (memoConsuming && visited(f.state, q + 1)) {
                    done = true;
                    break;
                }
                ++q;
            }
            if (q != f.pos) {
                f.low = f.pos = q;
                if (st.final && OfferEnd(q)) {
                    return true;
                }
            }
            if (done) {
                f.nextEdge = st.endEdge;
            }
        }
        if (f.nextEdge == st.endEdge) {
            if (f.pos > f.low) {
                // Back along a greedy loop, to the next position where an
                // edge other than the loop might go on.
                do {
                    --f.pos;
                } while (f.pos > f.low && !(tables[st.exit][text[f.pos]] & mask));
                if (tables[st.exit][text[f.pos]] & mask) {
                    f.nextEdge = st.firstEdge + 1;
                    continue;
                }
            }
            m_Frames.pop_back();
            if (!m_Frames.empty()) {
                Frame& parent = m_Frames.back();
                if constexpr (!kMemo) {
                    if (parent.savedSlot != kNotGated) {
                        (*m_Gate)[parent.taken] = parent.savedSlot;
                    }
                }
                undoEdge(edges[parent.taken]);
            }
            continue;
        }
        if (budget == 0) {
            outOfBudget();
            return false;
        }
        --budget;
        const std::uint32_t ei = f.nextEdge++;
        const RE_Program::Edge& e = edges[ei];
        const std::uint64_t p = f.pos;
        std::uint64_t np = p;
        // Each edge is tested first, then whether its target can go on from
        // the new position; only then does it record anything.
        switch (e.op) {
            case RE_Program::Byte:
                if (p == end || !(tables[e.arg][text[p]] & mask) || !viable(e.target, p + 1)) {
                    continue;
                }
                np = p + 1;
                break;
            case RE_Program::Sol:
                if (p != begin || !viable(e.target, p)) {
                    continue;
                }
                break;
            case RE_Program::Eol:
                if (p != end || !viable(e.target, p)) {
                    continue;
                }
                break;
            case RE_Program::CaptureStart:
                if (!viable(e.target, p)) {
                    continue;
                }
                OpenSpan(e.arg, p);
                break;
            case RE_Program::CaptureEnd: {
                if (!viable(e.target, p)) {
                    continue;
                }
                CloseSpan(e.arg, p);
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
                if (!same || !viable(e.target, p + span->length)) {
                    continue;
                }
                np = p + span->length;
                break;
            }
        }
        std::uint64_t saved = kNotGated;
        if constexpr (kMemo) {
            if (visited(e.target, np)) {
                undoEdge(e);
                continue;
            }
        } else if (np == p) {
            // Loop gate: a zero-width edge is not taken twice at one position
            // on one path.
            std::uint64_t& slot = (*m_Gate)[ei];
            if (slot == p) {
                undoEdge(e);
                continue;
            }
            saved = slot;
            slot = p;
        } else if (memoConsuming && visited(e.target, np)) {
            undoEdge(e);
            continue;
        }
        const bool final = states[e.target].final;
        const bool noUndo = e.op == RE_Program::Byte ||
                            (kMemo && (e.op == RE_Program::Sol || e.op == RE_Program::Eol));
        if (noUndo && f.nextEdge == st.endEdge && f.pos == f.low) {
            // Nothing is left to do in this frame after the child: the child
            // takes its place.
            if ((final && OfferEnd(np)) || enter(f, e.target, np)) {
                return !m_Exhausted;
            }
            continue;
        }
        f.taken = ei;
        f.savedSlot = saved;
        if (final && OfferEnd(np)) {
            return true;
        }
        m_Frames.emplace_back();
        if (enter(m_Frames.back(), e.target, np)) {
            return !m_Exhausted;
        }
    }
    return HasBest();
}

void RE_MatchContext::ResetSearch() {
    if (m_Searches < kDfaAfterSearches) {
        ++m_Searches;
    }
    m_Granted = g_BudgetForTest.load(std::memory_order_relaxed);
    if (m_Granted == 0) {
        m_Granted = kBudget;
    }
    m_Budget = m_Granted;
    m_Exhausted = false;
    // A run that ends without a match unwinds every frame and leaves the loop
    // gate empty; only a call that stopped early leaves slots behind.
    if (!m_Memo && m_GateDirty) {
        m_Gate->Reset();
        m_GateDirty = false;
    }
    // The visited pairs are cleared by the first walk of the search (runs
    // that need no walk leave them alone).
    m_VisitedClear = false;
}

bool RE_MatchContext::MatchAtStart() {
    const RE_Program::State& s0 = m_Program->states[m_Program->start];
    // A walk that cannot go on from the first byte finds nothing: no edge
    // is tested and nothing needs clearing.
    if (m_Subject.length == 0 ? !s0.viableAtEnd
                              : !(m_Program->tables[s0.viable][static_cast<unsigned char>(
                                      (*m_Subject.string)[m_Subject.offset])] &
                                  m_Mask)) {
        m_Budget = m_Granted;
        m_Exhausted = false;
        return false;
    }
    ResetSearch();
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
    // Starting positions whose byte the start state cannot go on with are
    // skipped without a walk.
    const RE_Program::Table& first = prog.tables[prog.states[prog.start].viable];
    for (std::uint64_t a = from; a < len; ++a) {
        while (a < len && !(first[text[a]] & m_Mask)) {
            ++a;
        }
        if (a == len) {
            break;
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

RegExpImpl::RegExpImpl(RE_CompiledRegExpCache::Compiled compiled) {
    SetCompiled(std::move(compiled));
}

void RegExpImpl::SetCompiled(RE_CompiledRegExpCache::Compiled compiled) {
    // The match context points into the pattern it was made for: it goes
    // before that pattern may.
    m_Match.reset();
    m_MatchCurrent = false;
    m_Gate = std::make_unique<RE_MatchLoopGate>(compiled->program.edges.size());
    m_Compiled = std::move(compiled);
}

namespace {

RE_CompiledRegExpCache::Compiled Lookup(const char* pattern) {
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
    RE_CompiledRegExpCache::Compiled compiled = Lookup(pattern);
    if (compiled != m_Impl->m_Compiled) {
        m_Impl->SetCompiled(std::move(compiled));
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
        impl.m_Match = std::make_unique<RE_MatchContext>(impl.m_Compiled.get(), impl.m_Gate.get());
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
