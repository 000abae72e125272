// Automaton construction from the syntax tree, its optimisation and the flat
// program the matcher runs.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_set>

#include "RegExpChars.h"
#include "zor/base/RegExpAutomaton.h"

namespace zor::base {

// ------------------------------------------------------------------------ edges

std::unique_ptr<RE_Edge> RE_EdgeEpsilon::Clone(RE_State* target) const {
    // A null target means "keep the edge's own target". RemoveEpsilonEdges copies edges that way,
    // while MergeEqualStates passes the surviving state to redirect them. The other Clone methods
    // follow the same rule and carry their payload along.
    return std::make_unique<RE_EdgeEpsilon>(target ? target : m_Target);
}
std::unique_ptr<RE_Edge> RE_EdgeBack::Clone(RE_State* target) const {
    return std::make_unique<RE_EdgeBack>(target ? target : m_Target, m_Number);
}
std::unique_ptr<RE_Edge> RE_EdgeSpecial::Clone(RE_State* target) const {
    return std::make_unique<RE_EdgeSpecial>(target ? target : m_Target, m_Type);
}
std::unique_ptr<RE_Edge> RE_EdgeChar::Clone(RE_State* target) const {
    return std::make_unique<RE_EdgeChar>(target ? target : m_Target, m_Char);
}
std::unique_ptr<RE_Edge> RE_EdgeCClass::Clone(RE_State* target) const {
    return std::make_unique<RE_EdgeCClass>(target ? target : m_Target, m_Class);
}
std::unique_ptr<RE_Edge> RE_EdgeCapture::Clone(RE_State* target) const {
    return std::make_unique<RE_EdgeCapture>(target ? target : m_Target, m_Number, m_Start);
}

void RE_EdgeEpsilon::Print() const {
    std::fputs("epsilon", stdout);
}
void RE_EdgeBack::Print() const {
    std::printf("back(%d)", m_Number);
}
void RE_EdgeSpecial::Print() const {
    std::printf("special(%s)", RE_Constants::SpecialName(m_Type).c_str());
}
void RE_EdgeChar::Print() const {
    std::printf("char<%c>", m_Char);
}
void RE_EdgeCClass::Print() const {
    std::printf("cclass(%s%s)", m_Class.IsNegated() ? "^" : "", m_Class.SetText().c_str());
}
void RE_EdgeCapture::Print() const {
    std::printf("capture[%d] %s", m_Number, m_Start ? "start" : "end");
}

namespace {

// The two anchors, sol and eol, fall into the default branch because they consume no byte. Both
// callers, RE_EdgeSpecial::Match and RE_Program::Build, pick them out before they get here.
bool SpecialAccepts(RE_Constants::SpecialType type, unsigned char c) {
    switch (type) {
        case RE_Constants::any:
            return true;
        case RE_Constants::word:
            return re::IsWord(c);
        case RE_Constants::nword:
            return !re::IsWord(c);
        case RE_Constants::wsp:
            return re::IsSpace(c);
        case RE_Constants::nwsp:
            return !re::IsSpace(c);
        case RE_Constants::digit:
            return re::IsDigit(c);
        case RE_Constants::ndigit:
            return !re::IsDigit(c);
        default:
            return false;
    }
}

}  // namespace

// Returns the number of bytes consumed, or -1 for no match, as the other Match methods do. A
// satisfied anchor yields 0, which is success without progress, so a caller must compare with -1
// and not test for zero. The anchors come before the end check because eol holds exactly where no
// byte is left.
std::int64_t RE_EdgeSpecial::Match(RE_MatchContext& ctx, std::uint64_t pos) const {
    switch (m_Type) {
        case RE_Constants::sol:
            return pos == ctx.SubjectBegin() ? 0 : -1;
        case RE_Constants::eol:
            return pos == ctx.SubjectEnd() ? 0 : -1;
        default:
            break;
    }
    if (pos >= ctx.SubjectEnd()) {
        return -1;
    }
    return SpecialAccepts(m_Type, static_cast<unsigned char>(ctx.Text()[pos])) ? 1 : -1;
}

std::int64_t RE_EdgeChar::Match(RE_MatchContext& ctx, std::uint64_t pos) const {
    if (pos >= ctx.SubjectEnd()) {
        return -1;
    }
    const auto c = static_cast<unsigned char>(ctx.Text()[pos]);
    if (ctx.IgnoreCase()) {
        return re::Lower(c) == re::Lower(m_Char) ? 1 : -1;
    }
    return c == m_Char ? 1 : -1;
}

std::int64_t RE_EdgeCClass::Match(RE_MatchContext& ctx, std::uint64_t pos) const {
    if (pos >= ctx.SubjectEnd()) {
        return -1;
    }
    return m_Class.Accepts(static_cast<unsigned char>(ctx.Text()[pos]), ctx.IgnoreCase()) ? 1 : -1;
}

// Consumes nothing and cannot fail, but changes the spans held in the context. Whoever backs out
// of this edge has to call Unmatch, or a span from an abandoned path would stay visible to
// RE_EdgeBack::Match.
std::int64_t RE_EdgeCapture::Match(RE_MatchContext& ctx, std::uint64_t pos) const {
    const auto group = static_cast<std::uint32_t>(m_Number);
    if (m_Start) {
        ctx.OpenSpan(group, pos);
    } else {
        ctx.CloseSpan(group, pos);
    }
    return 0;
}

// Exact inverse of Match: a start edge drops the span it opened, an end edge opens again the span
// it closed. Neither call names a position, so edges must be undone in the reverse order of their
// matching.
void RE_EdgeCapture::Unmatch(RE_MatchContext& ctx, std::uint64_t) const {
    const auto group = static_cast<std::uint32_t>(m_Number);
    if (m_Start) {
        ctx.DropSpan(group);
    } else {
        ctx.ReopenSpan(group);
    }
}

// Fails when LastClosed has no span for the group. The length test subtracts unsigned values and
// so needs pos to be no greater than SubjectEnd. A span of length 0 matches anywhere and returns
// 0, so this edge can succeed without moving on.
std::int64_t RE_EdgeBack::Match(RE_MatchContext& ctx, std::uint64_t pos) const {
    const RE_Span* span = ctx.LastClosed(m_Number);
    if (span == nullptr || ctx.SubjectEnd() - pos < span->length) {
        return -1;
    }
    const char* text = ctx.Text().data();
    for (std::uint64_t i = 0; i < span->length; ++i) {
        auto a = static_cast<unsigned char>(text[span->offset + i]);
        auto b = static_cast<unsigned char>(text[pos + i]);
        if (ctx.IgnoreCase() ? re::Lower(a) != re::Lower(b) : a != b) {
            return -1;
        }
    }
    return static_cast<std::int64_t>(span->length);
}

// ----------------------------------------------------------------------- states

bool RE_State::AddEdge(std::unique_ptr<RE_Edge> edge) {
    // The duplicate search below is linear, so its cost is charged first. On a duplicate the new
    // edge is destroyed and false is returned. The edge is counted before it is stored, so a throw
    // at the limit leaves the list as it was.
    m_Owner->Spend(m_Edges.size());
    for (const auto& e : m_Edges) {
        if (e->SameAs(*edge)) {
            return false;
        }
    }
    m_Owner->CountEdges(1);
    m_Edges.push_back(std::move(edge));
    return true;
}

// Keeps the total number of edges in the automaton current; each place that adds or drops edges
// has to report it here. The sum is done in signed arithmetic so that a negative delta works, and
// passing kMaxEdges aborts the construction with an exception.
void RE_NFA::CountEdges(std::ptrdiff_t delta) {
    m_EdgeCount = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(m_EdgeCount) + delta);
    if (m_EdgeCount > kMaxEdges) {
        throw RegExpException(RegExpException::GeneralError);
    }
}

// Work adds up over the whole life of the automaton and is not reset between passes. It bounds the
// quadratic steps, such as the duplicate search in AddEdge and the state comparison in
// MergeEqualStates, which the limits on states and edges alone would leave slow.
void RE_NFA::Spend(std::uint64_t work) {
    m_Work += work;
    if (m_Work > kMaxWork) {
        throw RegExpException(RegExpException::GeneralError);
    }
}

// The automaton owns the state through a unique_ptr, so the raw pointer returned here, and those
// held by edges and fragments, stay valid while m_States grows or is compacted. They end when the
// state itself is erased.
RE_State* RE_NFA::NewState() {
    if (m_States.size() >= kMaxStates) {
        throw RegExpException(RegExpException::GeneralError);
    }
    m_States.push_back(std::make_unique<RE_State>(this));
    // Creation order until Optimize numbers the remaining states.
    m_States.back()->SetIndex(static_cast<std::uint32_t>(m_States.size() - 1));
    return m_States.back().get();
}

void RE_NFA::AddEpsilon(RE_State* from, RE_State* to) {
    from->AddEdge(std::make_unique<RE_EdgeEpsilon>(to));
}

void RE_NFA::Print() const {
    for (const auto& s : m_States) {
        // The number shown is the creation order before Optimize and the final position in the
        // list after it, so dumps from the two stages do not use the same numbers.
        std::printf("    %03u: ", s->GetIndex());
        if (s.get() == m_Start) {
            std::fputs("(start) ", stdout);
        }
        if (s->IsFinal()) {
            std::fputs("(final) ", stdout);
        }
        if (s->IsMarked()) {
            std::fputs("(marked) ", stdout);
        }
        bool first = true;
        for (const auto& e : s->Edges()) {
            if (!first) {
                std::fputs(", ", stdout);
            }
            first = false;
            e->Print();
            std::printf(" -> %03u", e->GetTarget()->GetIndex());
        }
        std::fputs("\n", stdout);
    }
}

// ------------------------------------------------------------------ construction

namespace {

// A fragment is a pair of entry and exit state. Here the two are new and joined by one edge built
// from the arguments. Larger fragments are made by linking an exit to an entry with epsilon edges.
template <class EdgeT, class... Args>
RE_Fragment OneEdge(RE_NFA& nfa, Args... args) {
    RE_State* s = nfa.NewState();
    RE_State* e = nfa.NewState();
    s->AddEdge(std::make_unique<EdgeT>(e, args...));
    return {s, e};
}

}  // namespace

RE_Fragment RE_MatchChar::MakeNFA(RE_NFA& nfa) const {
    return OneEdge<RE_EdgeChar>(nfa, m_Char);
}
RE_Fragment RE_MatchCClass::MakeNFA(RE_NFA& nfa) const {
    return OneEdge<RE_EdgeCClass>(nfa, m_Class);
}
RE_Fragment RE_MatchSpecial::MakeNFA(RE_NFA& nfa) const {
    return OneEdge<RE_EdgeSpecial>(nfa, m_Type);
}
RE_Fragment RE_MatchBack::MakeNFA(RE_NFA& nfa) const {
    return OneEdge<RE_EdgeBack>(nfa, m_Number);
}
RE_Fragment RE_MatchNull::MakeNFA(RE_NFA& nfa) const {
    return OneEdge<RE_EdgeEpsilon>(nfa);
}

RE_Fragment RE_MatchSub::MakeNFA(RE_NFA& nfa) const {
    // A non-capturing group leaves no trace in the automaton. This matters for repeats: without
    // capture edges, an operand that can be empty closes a loop made of epsilon edges alone, which
    // CheckEpsilonLoops rejects.
    if (m_NonCapturing) {
        return m_Operand->MakeNFA(nfa);
    }
    RE_State* s = nfa.NewState();
    RE_State* e = nfa.NewState();
    const RE_Fragment inner = m_Operand->MakeNFA(nfa);
    // The group wraps the operand as s, start edge, operand, end edge, e. The capture edges are
    // not epsilon edges, so they survive RemoveEpsilonEdges and also break what would otherwise be
    // an epsilon loop.
    s->AddEdge(std::make_unique<RE_EdgeCapture>(inner.first, m_Number, true));
    inner.second->AddEdge(std::make_unique<RE_EdgeCapture>(e, m_Number, false));
    return {s, e};
}

RE_Fragment RE_MatchOr::MakeNFA(RE_NFA& nfa) const {
    RE_State* s = nfa.NewState();
    RE_State* e = nfa.NewState();
    // Epsilon edges leave s in the order of the alternatives. RemoveEpsilonEdges takes its pending
    // targets first in, first out, so the order written in the pattern carries over to the edges
    // found at the same depth.
    for (const auto& item : m_Items) {
        const RE_Fragment alt = item->MakeNFA(nfa);
        nfa.AddEpsilon(s, alt.first);
        nfa.AddEpsilon(alt.second, e);
    }
    return {s, e};
}

RE_Fragment RE_MatchCat::MakeNFA(RE_NFA& nfa) const {
    // Needs at least one item, since front() on an empty list is undefined. Each further item is
    // hooked to the current exit, which then moves on, so for abc the entry stays that of a and
    // the exit ends as that of c.
    RE_Fragment whole = m_Items.front()->MakeNFA(nfa);
    for (std::size_t i = 1; i < m_Items.size(); ++i) {
        const RE_Fragment next = m_Items[i]->MakeNFA(nfa);
        nfa.AddEpsilon(whole.second, next.first);
        whole.second = next.second;
    }
    return whole;
}

RE_Fragment RE_MatchRepeat::MakeNFA(RE_NFA& nfa) const {
    switch (m_Kind) {
        case ZeroOrOne: {
            const RE_Fragment op = m_Operand->MakeNFA(nfa);
            RE_State* s = nfa.NewState();
            RE_State* e = nfa.NewState();
            // The way past the operand is added before the way into it, and AddEdge keeps that
            // order.
            nfa.AddEpsilon(s, e);
            nfa.AddEpsilon(s, op.first);
            nfa.AddEpsilon(op.second, e);
            return {s, e};
        }
        case ZeroOrMore: {
            RE_State* s = nfa.NewState();
            RE_State* e = nfa.NewState();
            const RE_Fragment op = m_Operand->MakeNFA(nfa);
            // The loop runs s, e, operand, s. The edge from e into the operand exists before a
            // caller can attach anything to e, so another round comes ahead of what follows the
            // repeat. An operand with an epsilon path through it, as in (?:a?)*, closes this into
            // an epsilon loop and the pattern is rejected.
            nfa.AddEpsilon(s, e);
            nfa.AddEpsilon(e, op.first);
            nfa.AddEpsilon(op.second, s);
            return {s, e};
        }
        case OneOrMore: {
            const RE_Fragment op = m_Operand->MakeNFA(nfa);
            // No new states are needed: the exit leads back to the entry, and as this edge is the
            // first one added from here on, it precedes the continuation that a caller attaches
            // later.
            nfa.AddEpsilon(op.second, op.first);
            return op;
        }
        case Counted:
            break;
    }
    RE_State* s = nfa.NewState();
    RE_State* e = nfa.NewState();
    RE_State* cur = s;
    RE_State* lastStart = nullptr;
    // Each mandatory pass gets its own copy of the operand, because an automaton cannot count. For
    // {2,4} this loop builds two copies and the one for the optional part two more, with exits
    // after the second, third and fourth. The limits in NewState and CountEdges stop large or
    // nested counts.
    for (std::int32_t i = 0; i < m_Min; ++i) {
        const RE_Fragment op = m_Operand->MakeNFA(nfa);
        nfa.AddEpsilon(cur, op.first);
        cur = op.second;
        lastStart = op.first;
    }
    nfa.AddEpsilon(cur, e);
    if (m_Max < 0) {
        // An open upper bound repeats the last mandatory copy: {2,} builds two copies, and the
        // exit of the second leads to e and back to the second's entry.
        if (m_Min >= 1) {
            nfa.AddEpsilon(cur, lastStart);
        } else {
            // With a minimum of 0 cur is still s, so the edge from s to e was already added above
            // and AddEdge drops this second one. What results has the same shape as ZeroOrMore.
            const RE_Fragment op = m_Operand->MakeNFA(nfa);
            nfa.AddEpsilon(s, e);
            nfa.AddEpsilon(e, op.first);
            nfa.AddEpsilon(op.second, s);
        }
    } else {
        // After the mandatory copies the way out comes before the way into a
        // further copy.
        for (std::int32_t i = m_Min; i < m_Max; ++i) {
            const RE_Fragment op = m_Operand->MakeNFA(nfa);
            nfa.AddEpsilon(cur, op.first);
            nfa.AddEpsilon(op.second, e);
            cur = op.second;
        }
    }
    return {s, e};
}

// ------------------------------------------------------------------ optimisation

void RE_NFA::Optimize() {
    // A cycle of empty moves anywhere makes the pattern invalid. Removing the
    // empty moves of one state never adds any elsewhere, so checking the
    // initial graph once finds exactly the loops a check per state would.
    CheckEpsilonLoops();
    // States may be treated in any order: a target that has lost its epsilon edges already
    // contributes the edges and the final flag gathered from behind them, and one that still has
    // them is expanded through the queue.
    for (std::size_t i = 0; i < m_States.size(); ++i) {
        RemoveEpsilonEdges(m_States[i].get());
    }
    // States entered only through epsilon edges have lost their incoming edges by now. Dropping
    // them first spares MergeEqualStates the comparisons, which grow with the square of the number
    // of states.
    RemoveUnreachable();
    MergeEqualStates();
    bool anyFinal = false;
    for (std::size_t i = 0; i < m_States.size(); ++i) {
        // Numbering comes last because both passes above remove states. RE_Program::Build uses the
        // index as the position in its state array, so the two must agree.
        m_States[i]->SetIndex(static_cast<std::uint32_t>(i));
        anyFinal = anyFinal || m_States[i]->IsFinal();
    }
    if (!anyFinal) {
        throw RegExpException(RegExpException::NoFinalNFAStates);
    }
}

void RE_NFA::CheckEpsilonLoops() {
    // Iterative three-colour depth-first search over epsilon edges.
    std::vector<std::uint8_t> colour(m_States.size(), 0);  // 0 new, 1 on path, 2 done
    // One step of the path being searched: a state and the position of its next edge to look at.
    struct Item {
        RE_State* state;
        std::size_t edge;
    };
    std::vector<Item> stack;
    for (const auto& root : m_States) {
        // Colours are looked up by state index, which relies on the creation order set by
        // NewState. This check therefore has to run before any state is removed.
        if (colour[root->GetIndex()] != 0) {
            continue;
        }
        colour[root->GetIndex()] = 1;
        stack.push_back({root.get(), 0});
        while (!stack.empty()) {
            Item& top = stack.back();
            const auto& edges = top.state->Edges();
            if (top.edge == edges.size()) {
                colour[top.state->GetIndex()] = 2;
                stack.pop_back();
                continue;
            }
            // The position is advanced before anything is pushed: push_back can move the stack's
            // storage and leave top dangling, so top is not touched again in this round.
            const RE_Edge& e = *edges[top.edge++];
            if (e.GetType() != RE_EdgeType::Epsilon) {
                continue;
            }
            std::uint8_t& c = colour[e.GetTarget()->GetIndex()];
            // The target lies on the current path, so the epsilon edges from it to here and this
            // edge form a cycle. An epsilon edge from a state to itself is caught as well, since
            // the state has colour 1 while its edges are walked.
            if (c == 1) {
                throw RegExpException(RegExpException::EpsilonLoopDetected);
            }
            if (c == 0) {
                c = 1;
                stack.push_back({e.GetTarget(), 0});
            }
        }
    }
}

namespace {

// Edges that SameAs treats as equal must get equal hashes, or keptSet would overlook a duplicate.
// Whoever adds a field to an edge's comparison may add it here too, but must not hash anything the
// comparison ignores.
std::size_t EdgeHash(const RE_Edge& e) {
    std::size_t h =
        std::hash<const void*>()(e.GetTarget()) * 31 + static_cast<std::size_t>(e.GetType());
    switch (e.GetType()) {
        case RE_EdgeType::Back:
            h = h * 31 + static_cast<const RE_EdgeBack&>(e).GetNumber();
            break;
        case RE_EdgeType::Special:
            h = h * 31 + static_cast<const RE_EdgeSpecial&>(e).GetSpecialType();
            break;
        case RE_EdgeType::Char:
            h = h * 31 + static_cast<const RE_EdgeChar&>(e).GetChar();
            break;
        case RE_EdgeType::CClass:
            h = h * 31 + static_cast<const RE_EdgeCClass&>(e).GetClass().Hash();
            break;
        case RE_EdgeType::Capture: {
            const auto& c = static_cast<const RE_EdgeCapture&>(e);
            // Number and direction share one value without clashes: the start of group 3 gives 7,
            // its end 6.
            h = h * 31 + static_cast<std::size_t>(c.GetNumber()) * 2 + (c.IsStart() ? 1 : 0);
            break;
        }
        case RE_EdgeType::Epsilon:
            break;
    }
    return h;
}

// Hash and comparison look through the pointer, so the set finds an edge with the same content at
// a different address.
struct EdgePtrHash {
    std::size_t operator()(const RE_Edge* e) const { return EdgeHash(*e); }
};
struct EdgePtrEqual {
    bool operator()(const RE_Edge* a, const RE_Edge* b) const { return a->SameAs(*b); }
};

}  // namespace

// The list is walked in order: a non-epsilon edge stays, an epsilon edge to T
// is deleted and T's edges are appended (unless an equal edge is in the list),
// and copied epsilon edges are expanded when the walk reaches them. Kept here
// as the equivalent queue: edges keep the order they entered the list, and
// epsilon edges waiting in the list are the pending queue. A state expanded a
// second time in the same walk would add nothing new (its own edges and
// everything behind its epsilon edges are already in the list or pending),
// so it is expanded once.
void RE_NFA::RemoveEpsilonEdges(RE_State* state) {
    auto& edges = state->MutableEdges();
    if (std::none_of(edges.begin(), edges.end(),
                     [](const auto& e) { return e->GetType() == RE_EdgeType::Epsilon; })) {
        return;
    }
    std::vector<std::unique_ptr<RE_Edge>> kept;
    // Holds plain pointers to edges that kept owns. They stay valid when kept grows, because only
    // the unique_ptrs move and not the edges.
    std::unordered_set<const RE_Edge*, EdgePtrHash, EdgePtrEqual> keptSet;
    std::deque<RE_State*> pending;
    std::unordered_set<const RE_State*> pendingSet;
    std::unordered_set<const RE_State*> expanded;
    // The state's own consuming and capture edges keep their places at the front, and inherited
    // ones follow. With the edges [epsilon to T, a] and T holding [b], the result is [a, b],
    // although the epsilon edge came first.
    for (auto& e : edges) {
        if (e->GetType() == RE_EdgeType::Epsilon) {
            pending.push_back(e->GetTarget());
            pendingSet.insert(e->GetTarget());
        } else {
            keptSet.insert(e.get());
            kept.push_back(std::move(e));
        }
    }
    while (!pending.empty()) {
        RE_State* target = pending.front();
        pending.pop_front();
        pendingSet.erase(target);
        // An epsilon edge counts as one edge for as long as it waits in the queue. Taking it out
        // gives that back, so the total stays right even when the target turns out to be expanded
        // already.
        CountEdges(-1);
        if (!expanded.insert(target).second) {
            continue;
        }
        // The target cannot be the state being processed, whose list now holds moved-out null
        // pointers. CheckEpsilonLoops guarantees this, as a way back to the state over epsilon
        // edges would be a cycle; without that check this loop would dereference null.
        for (const auto& te : target->Edges()) {
            Spend(1);
            if (te->GetType() == RE_EdgeType::Epsilon) {
                if (pendingSet.insert(te->GetTarget()).second) {
                    pending.push_back(te->GetTarget());
                    CountEdges(1);
                }
            } else if (keptSet.find(te.get()) == keptSet.end()) {
                kept.push_back(te->Clone());
                keptSet.insert(kept.back().get());
                CountEdges(1);
            }
        }
        // If a final state can be reached by empty moves alone, matching may end here too, so the
        // flag has to be taken over along with the edges.
        if (target->IsFinal()) {
            state->SetFinal(true);
        }
    }
    edges = std::move(kept);
}

// Marks what can be reached from the start and keeps just that. A marked state has marked targets,
// so no surviving edge points to a state destroyed here. Marks are cleared again because
// MergeEqualStates gives them another meaning.
void RE_NFA::RemoveUnreachable() {
    std::vector<RE_State*> stack{m_Start};
    m_Start->SetMark(true);
    while (!stack.empty()) {
        RE_State* s = stack.back();
        stack.pop_back();
        for (const auto& e : s->Edges()) {
            if (!e->GetTarget()->IsMarked()) {
                e->GetTarget()->SetMark(true);
                stack.push_back(e->GetTarget());
            }
        }
    }
    std::vector<std::unique_ptr<RE_State>> kept;
    kept.reserve(m_States.size());
    for (auto& s : m_States) {
        if (s->IsMarked()) {
            s->SetMark(false);
            kept.push_back(std::move(s));
        } else {
            CountEdges(-static_cast<std::ptrdiff_t>(s->Edges().size()));
        }
    }
    m_States = std::move(kept);
}

namespace {

// Equal sizes plus finding each edge of x in y is enough for equality, because AddEdge and
// RemoveEpsilonEdges keep duplicates out of the lists. The order of the edges is ignored. The
// comparisons made are added to work for the caller to charge.
bool EqualStates(const RE_State& x, const RE_State& y, std::uint64_t& work) {
    if (x.IsFinal() != y.IsFinal() || x.Edges().size() != y.Edges().size()) {
        return false;
    }
    for (const auto& ex : x.Edges()) {
        bool found = false;
        for (const auto& ey : y.Edges()) {
            ++work;
            if (ex->SameAs(*ey)) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Repeats until a full round merges nothing, since redirecting edges can make further states
// equal. A mark means that the state has been compared with all others since its own edges last
// changed; marked states are skipped as x but still take part as y.
void RE_NFA::MergeEqualStates() {
    bool changed = true;
    while (changed) {
        changed = false;
        for (std::size_t xi = 0; xi < m_States.size(); ++xi) {
            RE_State* x = m_States[xi].get();
            if (x->IsMarked()) {
                continue;
            }
            x->SetMark(true);
            std::size_t yi = 0;
            while (yi < m_States.size()) {
                RE_State* y = m_States[yi].get();
                std::uint64_t work = 1;
                const bool equal = y != x && EqualStates(*x, *y, work);
                Spend(work);
                if (!equal) {
                    ++yi;
                    continue;
                }
                // Merge y into x: edges aimed at y move to the end of their
                // list, aimed at x.
                for (auto& holder : m_States) {
                    RE_State* s = holder.get();
                    if (s == y) {
                        continue;
                    }
                    auto& edges = s->MutableEdges();
                    bool touched = false;
                    std::size_t i = 0;
                    Spend(edges.size());
                    while (i < edges.size()) {
                        if (edges[i]->GetTarget() != y) {
                            ++i;
                            continue;
                        }
                        // The copy is made before erase destroys the original. The position i
                        // stays put, because the next edge slides into it, and the loop ends
                        // because the copies aim at x, which is not y.
                        std::unique_ptr<RE_Edge> moved = edges[i]->Clone(x);
                        edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(i));
                        CountEdges(-1);
                        // Adding at the end changes the edge order, and an equal edge already
                        // present absorbs the copy. For a*b the start has [a to the loop state, b
                        // to the end]; once the loop state is merged into it, the list is [b, a to
                        // itself], which Build then sees as a loop in last place.
                        s->AddEdge(std::move(moved));
                        touched = true;
                    }
                    if (touched) {
                        // This state's edges differ from those it was compared with, so it has to
                        // be compared again.
                        s->SetMark(false);
                    }
                }
                if (m_Start == y) {
                    m_Start = x;
                }
                // The loop above left y's own edges alone; they vanish with y and are taken off
                // the total here. The erase must come last, after the edges and m_Start no longer
                // refer to y.
                CountEdges(-static_cast<std::ptrdiff_t>(y->Edges().size()));
                m_States.erase(m_States.begin() + static_cast<std::ptrdiff_t>(yi));
                // Erasing a state in front of x shifts x down by one. With x at 5 and y at 2, x is
                // now at 4 and xi has to follow. The position yi needs no change, since it already
                // names the next candidate.
                if (yi < xi) {
                    --xi;
                }
                changed = true;
            }
        }
    }
    for (auto& s : m_States) {
        s->SetMark(false);
    }
}

// ----------------------------------------------------------------------- program

void RE_Program::Build(const RE_NFA& nfa) {
    // The tables below are all filled by appending, so a program that is built again has to start
    // empty.
    states.clear();
    edges.clear();
    tables.clear();
    straightEdges.clear();
    captures = static_cast<std::uint32_t>(nfa.GetCaptureCount());
    start = nfa.GetStart()->GetIndex();

    std::map<Table, std::uint32_t> tableIndex;
    // Equal byte tables share one index. That saves memory and keeps the number of tables small
    // for the loops over all of them further down.
    auto intern = [&](const Table& t) {
        auto [it, added] = tableIndex.emplace(t, static_cast<std::uint32_t>(tables.size()));
        if (added) {
            tables.push_back(t);
        }
        return it->second;
    };

    bool hasBack = false;
    for (const auto& s : nfa.States()) {
        // The edges of a state lie next to each other in the flat array, from firstEdge up to but
        // not including endEdge. The end is set once the loop below has appended them.
        State st{static_cast<std::uint32_t>(edges.size()),
                 0,
                 0,
                 true,
                 s->IsFinal(),
                 false,
                 false,
                 false,
                 0,
                 0,
                 0};
        for (const auto& e : s->Edges()) {
            Edge out{Byte, 0, e->GetTarget()->GetIndex()};
            Table t{};
            switch (e->GetType()) {
                case RE_EdgeType::Char: {
                    // In a table, bit 1 says that the byte matches as is and bit 2 that it matches
                    // when case is ignored. For the character a, the entry of 'a' becomes 3, that
                    // of 'A' becomes 2 and the others stay 0.
                    const unsigned char c = static_cast<const RE_EdgeChar&>(*e).GetChar();
                    t[c] |= 1;
                    for (unsigned b = 0; b < 256; ++b) {
                        if (re::Lower(static_cast<unsigned char>(b)) == re::Lower(c)) {
                            t[b] |= 2;
                        }
                    }
                    out.arg = intern(t);
                    break;
                }
                case RE_EdgeType::CClass: {
                    const RE_CharClass& cls = static_cast<const RE_EdgeCClass&>(*e).GetClass();
                    for (unsigned b = 0; b < 256; ++b) {
                        const auto c = static_cast<unsigned char>(b);
                        t[b] = static_cast<std::uint8_t>((cls.Accepts(c, false) ? 1 : 0) |
                                                         (cls.Accepts(c, true) ? 2 : 0));
                    }
                    out.arg = intern(t);
                    break;
                }
                case RE_EdgeType::Special: {
                    const auto type = static_cast<const RE_EdgeSpecial&>(*e).GetSpecialType();
                    // Anchors get an operation of their own because they test the position and not
                    // a byte. The remaining special types become plain byte tables, with 3 for
                    // accepted bytes since case makes no difference to them.
                    if (type == RE_Constants::sol) {
                        out.op = Sol;
                    } else if (type == RE_Constants::eol) {
                        out.op = Eol;
                    } else {
                        for (unsigned b = 0; b < 256; ++b) {
                            if (SpecialAccepts(type, static_cast<unsigned char>(b))) {
                                t[b] = 3;
                            }
                        }
                        out.arg = intern(t);
                    }
                    break;
                }
                case RE_EdgeType::Capture: {
                    const auto& cap = static_cast<const RE_EdgeCapture&>(*e);
                    out.op = cap.IsStart() ? CaptureStart : CaptureEnd;
                    out.arg = static_cast<std::uint32_t>(cap.GetNumber());
                    break;
                }
                case RE_EdgeType::Back: {
                    out.op = Back;
                    out.arg =
                        static_cast<std::uint32_t>(static_cast<const RE_EdgeBack&>(*e).GetNumber());
                    hasBack = true;
                    break;
                }
                case RE_EdgeType::Epsilon:
                    // Optimisation leaves none.
                    continue;
            }
            edges.push_back(out);
        }
        st.endEdge = static_cast<std::uint32_t>(edges.size());
        states.push_back(st);
    }

    // Back is left out although it can match an empty span; a program that contains one loses
    // memoSafe through hasBack anyway.
    auto zeroWidth = [](Op op) { return op != Byte && op != Back; };

    // Cycles of zero-width edges (where the loop gate matters).
    bool zeroWidthCycle = false;
    {
        std::vector<std::uint8_t> colour(states.size(), 0);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
        for (std::uint32_t root = 0; root < states.size() && !zeroWidthCycle; ++root) {
            if (colour[root] != 0) {
                continue;
            }
            colour[root] = 1;
            stack.push_back({root, states[root].firstEdge});
            while (!stack.empty() && !zeroWidthCycle) {
                auto& [s, next] = stack.back();
                if (next == states[s].endEdge) {
                    colour[s] = 2;
                    stack.pop_back();
                    continue;
                }
                // The advance goes through the reference into the stack before push_back may move
                // it. Such a cycle arises from (a?)*, where the capture edges of the group can be
                // passed round and round without consuming a byte.
                const Edge& e = edges[next++];
                if (!zeroWidth(e.op)) {
                    continue;
                }
                if (colour[e.target] == 1) {
                    zeroWidthCycle = true;
                } else if (colour[e.target] == 0) {
                    colour[e.target] = 1;
                    stack.push_back({e.target, states[e.target].firstEdge});
                }
            }
        }
    }
    // What a back-reference matches depends on the captured text and not just on state and
    // position, so either condition rules out reusing a result for the same state and position.
    memoSafe = !hasBack && !zeroWidthCycle;
    noBackReferences = !hasBack;
    // Bytes that every table treats alike (in both case modes) form one
    // class for the matcher's lazily built deterministic automaton.
    {
        // The key is a byte's column through all tables. For the pattern a alone there is one
        // table and three classes: 'a', 'A' and the rest. The tables added later are unions of
        // these or full, so they too are constant within a class.
        std::map<std::string, std::uint8_t> classOf;
        classCount = 0;
        for (unsigned b = 0; b < 256; ++b) {
            std::string column(tables.size(), '\0');
            for (std::size_t t = 0; t < tables.size(); ++t) {
                column[t] = static_cast<char>(tables[t][b]);
            }
            auto [it, added] = classOf.emplace(std::move(column), 0);
            if (added) {
                // There are at most 256 classes, so the highest number, 255, still fits.
                it->second = static_cast<std::uint8_t>(classCount++);
            }
            byteClass[b] = it->second;
        }
    }

    // What a walk from each state can go on with. Zero-width edges are
    // followed ("^" passes, as it may; "$" only for the end of the subject);
    // a final state or a back-reference in reach allows anything. Large
    // closures give up early and allow anything.
    constexpr std::size_t kClosureLimit = 512;
    // A state counts as visited when its entry equals the current stamp. Raising the stamp starts
    // a new walk without clearing the vector.
    std::vector<std::uint32_t> seen(states.size(), 0);
    std::uint32_t stamp = 0;
    std::vector<std::uint32_t> work;
    Table all;
    all.fill(3);
    const std::uint32_t allIndex = intern(all);
    // Tables as two 256-bit sets (as is, ignoring case), for cheap unions.
    using Packed = std::array<std::uint64_t, 8>;
    auto pack = [](const Table& t) {
        Packed p{};
        for (unsigned b = 0; b < 256; ++b) {
            // The upper bits of the byte select the word, the lower six the bit. 'a' is 97, so it
            // sits in word 1 at bit 33, and in word 5 for the case-ignoring half.
            p[b >> 6] |= std::uint64_t{t[b] & 1u} << (b & 63);
            p[4 + (b >> 6)] |= std::uint64_t{(t[b] >> 1) & 1u} << (b & 63);
        }
        return p;
    };
    auto unpack = [](const Packed& p) {
        Table t{};
        for (unsigned b = 0; b < 256; ++b) {
            t[b] = static_cast<std::uint8_t>(((p[b >> 6] >> (b & 63)) & 1) |
                                             (((p[4 + (b >> 6)] >> (b & 63)) & 1) << 1));
        }
        return t;
    };
    auto unite = [](Packed& into, const Packed& from) {
        for (std::size_t i = 0; i < into.size(); ++i) {
            into[i] |= from[i];
        }
    };
    std::vector<Packed> packed;
    // Positions match those in tables as it stands now. Tables interned later have no packed form,
    // which is fine because edge arguments refer to earlier ones.
    packed.reserve(tables.size());
    for (const Table& t : tables) {
        packed.push_back(pack(t));
    }
    std::vector<Packed> viablePacked(states.size());
    for (std::uint32_t s = 0; s < states.size(); ++s) {
        Packed viable{};
        bool any = false;
        // The first pass assumes that a byte follows: it gathers acceptable bytes and does not
        // pass "$". The second assumes the end of the subject: it passes "$", ignores byte edges
        // and asks only whether a final state can be reached, or might be.
        for (int pass = 0; pass < 2; ++pass) {
            const bool atEnd = pass == 1;
            bool result = false;
            ++stamp;
            work.assign(1, s);
            seen[s] = stamp;
            std::size_t visited = 0;
            while (!work.empty() && !result) {
                const std::uint32_t x = work.back();
                work.pop_back();
                // Giving up errs on the permissive side: a state wrongly called viable costs a
                // useless attempt, one wrongly called dead would lose a match.
                if (states[x].final || ++visited > kClosureLimit) {
                    result = true;
                    break;
                }
                for (std::uint32_t i = states[x].firstEdge; i < states[x].endEdge; ++i) {
                    const Edge& e = edges[i];
                    if (e.op == Back) {
                        result = true;
                        break;
                    }
                    if (e.op == Byte) {
                        if (!atEnd) {
                            unite(viable, packed[e.arg]);
                        }
                        continue;
                    }
                    if (e.op == Eol && !atEnd) {
                        continue;
                    }
                    if (seen[e.target] != stamp) {
                        seen[e.target] = stamp;
                        work.push_back(e.target);
                    }
                }
            }
            if (atEnd) {
                states[s].viableAtEnd = result;
            } else {
                any = result;
            }
        }
        // The bytes gathered so far are incomplete if the walk broke off early, so the set is
        // widened to all bytes in both case modes.
        if (any) {
            viable.fill(~std::uint64_t{0});
        }
        viablePacked[s] = viable;
        states[s].viable = any ? allIndex : intern(unpack(viable));
        const std::uint32_t f = states[s].firstEdge;
        states[s].loopFirst = f < states[s].endEdge && edges[f].op == Byte && edges[f].target == s;
        states[s].single =
            f + 1 == states[s].endEdge && edges[f].op == Byte && edges[f].target != s;
        // At most one edge can take any byte (per case mode): the walk
        // follows it without keeping a frame.
        std::uint8_t straight = f < states[s].endEdge ? 3 : 0;
        // From here to the end of this round the name hides the vector of stamps: it records which
        // bytes earlier edges of this state accept, per case mode.
        Table seen{};
        for (std::uint32_t i = f; i < states[s].endEdge && straight != 0; ++i) {
            if (edges[i].op != Byte) {
                straight = 0;
                break;
            }
            const Table& t = tables[edges[i].arg];
            for (unsigned b = 0; b < 256; ++b) {
                // A byte accepted twice in a mode clears that mode's bit. With edges for a and A
                // both overlap only when case is ignored, so straight drops from 3 to 1 and the
                // shortcut remains for exact matching.
                straight &= static_cast<std::uint8_t>(~(seen[b] & t[b]));
                seen[b] |= t[b];
            }
        }
        // Rows cost memory per byte class: past a bound (a huge pattern with
        // many classes) states go the general way.
        constexpr std::size_t kMaxStraightEdges = std::size_t{1} << 17;
        // A row takes two slots per class, one for each case mode. With 256 classes that is 512
        // slots, so the bound is reached after 256 states.
        if (straightEdges.size() + 2 * classCount > kMaxStraightEdges) {
            straight = 0;
        }
        states[s].straight = straight;
        if (straight != 0) {
            states[s].straightRow = static_cast<std::uint32_t>(straightEdges.size());
            straightEdges.resize(straightEdges.size() + 2 * classCount, kNoEdge);
            for (unsigned b = 0; b < 256; ++b) {
                for (std::uint8_t mode = 1; mode <= 2; ++mode) {
                    if (!(straight & mode)) {
                        continue;
                    }
                    // The row holds the exact mode first and the case-ignoring mode behind it,
                    // each indexed by byte class. Bytes of one class lead to the same edge, so a
                    // filled slot is left alone; kNoEdge remains where no edge accepts the byte.
                    std::uint32_t& slot = straightEdges[states[s].straightRow +
                                                        (mode - 1u) * classCount + byteClass[b]];
                    for (std::uint32_t i = f; i < states[s].endEdge && slot == kNoEdge; ++i) {
                        if (tables[edges[i].arg][b] & mode) {
                            slot = i;
                        }
                    }
                }
            }
        }
        // For a program whose first state has no edges this wraps around to the largest value. The
        // test of f against endEdge below comes before edges[l] is read, and must stay in front of
        // it.
        const std::uint32_t l = states[s].endEdge - 1;
        states[s].loopLast = !states[s].loopFirst && f < states[s].endEdge && edges[l].op == Byte &&
                             edges[l].target == s;
    }
    // Exit tables need the viability of every state.
    for (std::uint32_t s = 0; s < states.size(); ++s) {
        State& st = states[s];
        if (!st.loopFirst && !st.loopLast) {
            continue;
        }
        const std::uint32_t loop = st.loopFirst ? st.firstEdge : st.endEdge - 1;
        // Collects the bytes with which the walk can leave the loop, provided a byte is left; "$"
        // therefore adds nothing. For a loop on a followed by b this is just b. Group edges and
        // "^" contribute what their target can go on with.
        Packed exit{};
        for (std::uint32_t i = st.firstEdge; i < st.endEdge; ++i) {
            const Edge& e = edges[i];
            if (i == loop || e.op == Eol) {
                continue;
            }
            if (e.op == Back) {
                exit.fill(~std::uint64_t{0});
            } else {
                unite(exit, e.op == Byte ? packed[e.arg] : viablePacked[e.target]);
            }
        }
        st.exit = intern(unpack(exit));
        st.exitsEnd = false;
        if (!st.loopLast) {
            continue;
        }
        // The bytes with which the final states behind group edges can go on
        // consuming; their closure over group edges only ("^" and a
        // back-reference could go on anywhere; "$" nowhere before the end).
        bool exitsEnd = true;
        Packed more{};
        ++stamp;
        work.clear();
        // Leaves out the last edge, which is the loop itself. At least one other edge exists,
        // since a lone self-loop would have been loopFirst, so exitsEnd cannot stay true for want
        // of exits. One exit that is not a group edge to a final state settles it as false.
        for (std::uint32_t i = st.firstEdge; i + 1 < st.endEdge && exitsEnd; ++i) {
            const Edge& e = edges[i];
            exitsEnd = (e.op == CaptureStart || e.op == CaptureEnd) && states[e.target].final;
            if (exitsEnd && seen[e.target] != stamp) {
                seen[e.target] = stamp;
                work.push_back(e.target);
            }
        }
        while (!work.empty() && exitsEnd) {
            const std::uint32_t x = work.back();
            work.pop_back();
            for (std::uint32_t i = states[x].firstEdge; i < states[x].endEdge; ++i) {
                const Edge& e = edges[i];
                if (e.op == Byte) {
                    unite(more, packed[e.arg]);
                } else if (e.op == Sol || e.op == Back) {
                    more.fill(~std::uint64_t{0});
                } else if (e.op != Eol && seen[e.target] != stamp) {
                    seen[e.target] = stamp;
                    work.push_back(e.target);
                }
            }
        }
        st.exitsEnd = exitsEnd;
        // Without the property exitMore simply repeats exit, so the field still names a table that
        // was computed for this state.
        st.exitMore = exitsEnd ? intern(unpack(more)) : st.exit;
    }

    unanchored = std::none_of(edges.begin(), edges.end(),
                              [](const Edge& e) { return e.op == Sol || e.op == Eol; });
    // Anchored: no way from the start consumes a byte or ends without first
    // passing "^".
    anchored = true;
    // Walks from the start without passing "^" edges; what lies behind them is anchored by
    // definition. For ^a the walk ends at once and anchored stays true, while in ^a|b the edge for
    // b turns it false.
    ++stamp;
    work.assign(1, start);
    seen[start] = stamp;
    while (!work.empty() && anchored) {
        const std::uint32_t x = work.back();
        work.pop_back();
        // A final state reached here means that the pattern can match the empty string at any
        // position its other conditions allow, so it is not tied to the beginning.
        if (states[x].final) {
            anchored = false;
        }
        for (std::uint32_t i = states[x].firstEdge; i < states[x].endEdge && anchored; ++i) {
            const Edge& e = edges[i];
            if (e.op == Byte || e.op == Back) {
                anchored = false;
            } else if (e.op != Sol && seen[e.target] != stamp) {
                seen[e.target] = stamp;
                work.push_back(e.target);
            }
        }
    }
}

}  // namespace zor::base
