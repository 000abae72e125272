// Automaton construction from the syntax tree, its optimisation and the flat
// program the matcher runs.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "RegExpChars.h"
#include "zor/base/RegExpAutomaton.h"

namespace zor::base {

// ------------------------------------------------------------------------ edges

std::unique_ptr<RE_Edge> RE_EdgeEpsilon::Clone(RE_State* target) const {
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

std::int64_t RE_EdgeCapture::Match(RE_MatchContext& ctx, std::uint64_t pos) const {
    auto& stack = ctx.Captures()[static_cast<std::size_t>(m_Number)];
    if (m_Start) {
        stack.push_back(RE_Span{pos, SubString::npos});
    } else if (!stack.empty()) {
        stack.back().length = pos - stack.back().offset;
    }
    return 0;
}

void RE_EdgeCapture::Unmatch(RE_MatchContext& ctx, std::uint64_t) const {
    auto& stack = ctx.Captures()[static_cast<std::size_t>(m_Number)];
    if (stack.empty()) {
        return;
    }
    if (m_Start) {
        stack.pop_back();
    } else {
        stack.back().length = SubString::npos;
    }
}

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
    for (const auto& e : m_Edges) {
        if (e->SameAs(*edge)) {
            return false;
        }
    }
    if (++m_Owner->m_EdgeCount > RE_NFA::kMaxEdges) {
        throw RegExpException(RegExpException::GeneralError);
    }
    m_Edges.push_back(std::move(edge));
    return true;
}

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
    if (m_NonCapturing) {
        return m_Operand->MakeNFA(nfa);
    }
    RE_State* s = nfa.NewState();
    RE_State* e = nfa.NewState();
    const RE_Fragment inner = m_Operand->MakeNFA(nfa);
    s->AddEdge(std::make_unique<RE_EdgeCapture>(inner.first, m_Number, true));
    inner.second->AddEdge(std::make_unique<RE_EdgeCapture>(e, m_Number, false));
    return {s, e};
}

RE_Fragment RE_MatchOr::MakeNFA(RE_NFA& nfa) const {
    RE_State* s = nfa.NewState();
    RE_State* e = nfa.NewState();
    for (const auto& item : m_Items) {
        const RE_Fragment alt = item->MakeNFA(nfa);
        nfa.AddEpsilon(s, alt.first);
        nfa.AddEpsilon(alt.second, e);
    }
    return {s, e};
}

RE_Fragment RE_MatchCat::MakeNFA(RE_NFA& nfa) const {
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
            nfa.AddEpsilon(s, e);
            nfa.AddEpsilon(s, op.first);
            nfa.AddEpsilon(op.second, e);
            return {s, e};
        }
        case ZeroOrMore: {
            RE_State* s = nfa.NewState();
            RE_State* e = nfa.NewState();
            const RE_Fragment op = m_Operand->MakeNFA(nfa);
            nfa.AddEpsilon(s, e);
            nfa.AddEpsilon(e, op.first);
            nfa.AddEpsilon(op.second, s);
            return {s, e};
        }
        case OneOrMore: {
            const RE_Fragment op = m_Operand->MakeNFA(nfa);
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
    for (std::int32_t i = 0; i < m_Min; ++i) {
        const RE_Fragment op = m_Operand->MakeNFA(nfa);
        nfa.AddEpsilon(cur, op.first);
        cur = op.second;
        lastStart = op.first;
    }
    nfa.AddEpsilon(cur, e);
    if (m_Max < 0) {
        if (m_Min >= 1) {
            nfa.AddEpsilon(cur, lastStart);
        } else {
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
    for (std::size_t i = 0; i < m_States.size(); ++i) {
        RemoveEpsilonEdges(m_States[i].get());
    }
    RemoveUnreachable();
    MergeEqualStates();
    bool anyFinal = false;
    for (std::size_t i = 0; i < m_States.size(); ++i) {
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
    struct Item {
        RE_State* state;
        std::size_t edge;
    };
    std::vector<Item> stack;
    for (const auto& root : m_States) {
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
            const RE_Edge& e = *edges[top.edge++];
            if (e.GetType() != RE_EdgeType::Epsilon) {
                continue;
            }
            std::uint8_t& c = colour[e.GetTarget()->GetIndex()];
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

void RE_NFA::RemoveEpsilonEdges(RE_State* state) {
    auto& edges = state->MutableEdges();
    std::size_t i = 0;
    while (i < edges.size()) {
        if (edges[i]->GetType() != RE_EdgeType::Epsilon) {
            ++i;
            continue;
        }
        RE_State* target = edges[i]->GetTarget();
        edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(i));
        --m_EdgeCount;
        // Epsilon edges copied here are expanded when the walk reaches them;
        // the graph is free of epsilon loops, so this ends.
        const std::size_t n = target->Edges().size();
        for (std::size_t k = 0; k < n; ++k) {
            state->AddEdge(target->Edges()[k]->Clone());
        }
        if (target->IsFinal()) {
            state->SetFinal(true);
        }
    }
}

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
            m_EdgeCount -= s->Edges().size();
        }
    }
    m_States = std::move(kept);
}

namespace {

bool EqualStates(const RE_State& x, const RE_State& y) {
    if (x.IsFinal() != y.IsFinal() || x.Edges().size() != y.Edges().size()) {
        return false;
    }
    for (const auto& ex : x.Edges()) {
        bool found = false;
        for (const auto& ey : y.Edges()) {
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
                if (y == x || !EqualStates(*x, *y)) {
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
                    while (i < edges.size()) {
                        if (edges[i]->GetTarget() != y) {
                            ++i;
                            continue;
                        }
                        std::unique_ptr<RE_Edge> moved = edges[i]->Clone(x);
                        edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(i));
                        --m_EdgeCount;
                        s->AddEdge(std::move(moved));
                        touched = true;
                    }
                    if (touched) {
                        s->SetMark(false);
                    }
                }
                if (m_Start == y) {
                    m_Start = x;
                }
                m_EdgeCount -= y->Edges().size();
                m_States.erase(m_States.begin() + static_cast<std::ptrdiff_t>(yi));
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
    states.clear();
    edges.clear();
    tables.clear();
    captures = static_cast<std::uint32_t>(nfa.GetCaptureCount());
    start = nfa.GetStart()->GetIndex();

    std::map<Table, std::uint32_t> tableIndex;
    auto intern = [&](const Table& t) {
        auto [it, added] = tableIndex.emplace(t, static_cast<std::uint32_t>(tables.size()));
        if (added) {
            tables.push_back(t);
        }
        return it->second;
    };

    bool hasBack = false;
    for (const auto& s : nfa.States()) {
        State st{static_cast<std::uint32_t>(edges.size()), 0, s->IsFinal()};
        for (const auto& e : s->Edges()) {
            Edge out{Byte, 0, e->GetTarget()->GetIndex()};
            Table t{};
            switch (e->GetType()) {
                case RE_EdgeType::Char: {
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
    memoSafe = !hasBack && !zeroWidthCycle;

    // What a match can begin with: follow zero-width edges from the start.
    first.fill(0);
    firstAny = false;
    bool unanchored = false;
    std::vector<std::uint8_t> seen(states.size(), 0);  // bit 0: any way, bit 1: without "^"
    std::vector<std::pair<std::uint32_t, bool>> work{{start, false}};
    while (!work.empty()) {
        auto [s, viaSol] = work.back();
        work.pop_back();
        const std::uint8_t bit = viaSol ? 1 : 3;
        if ((seen[s] & bit) == bit) {
            continue;
        }
        seen[s] |= bit;
        if (states[s].final) {
            firstAny = true;
            unanchored = unanchored || !viaSol;
        }
        for (std::uint32_t i = states[s].firstEdge; i < states[s].endEdge; ++i) {
            const Edge& e = edges[i];
            switch (e.op) {
                case Byte:
                    for (unsigned b = 0; b < 256; ++b) {
                        first[b] |= tables[e.arg][b];
                    }
                    unanchored = unanchored || !viaSol;
                    break;
                case Back:
                    firstAny = true;
                    unanchored = unanchored || !viaSol;
                    break;
                case Sol:
                    work.push_back({e.target, true});
                    break;
                default:
                    work.push_back({e.target, viaSol});
                    break;
            }
        }
    }
    anchored = !unanchored;
}

}  // namespace zor::base
