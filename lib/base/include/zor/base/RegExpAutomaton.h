#pragma once

// The compiled form behind zor::base::RegExp: syntax tree, automaton (NFA),
// the flat program the matcher runs, the process-wide cache and the run
// context. Included by the RegExp sources, by tests and by debugging tools;
// users of regular expressions include only RegExp.h.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


#include "zor/base/RegExp.h"

namespace zor::base {

struct RE_Constants {
    // Zero-width and one-byte tests.
    enum SpecialType { any = 0, word, nword, wsp, nwsp, digit, ndigit, sol, eol };
    // "any", "word", ... or "unknown type %d".
    static std::string SpecialName(int type);
};

// A set of the 256 byte values with a negation flag.
class RE_CharClass {
public:
    void Add(unsigned char c) { m_Bits[c >> 6] |= std::uint64_t{1} << (c & 63); }
    bool Has(unsigned char c) const { return (m_Bits[c >> 6] >> (c & 63)) & 1; }
    void SetNegated(bool negated) { m_Negated = negated; }
    bool IsNegated() const { return m_Negated; }
    // Whether the class accepts the byte; with ignoreCase either case form of
    // an ASCII letter being in the set is enough.
    bool Accepts(unsigned char c, bool ignoreCase) const;
    // Members as runs ("a-z"), control bytes as "^A", 0x7F as "\b", high
    // bytes as "\xNN".
    std::string SetText() const;
    std::size_t Hash() const {
        return std::hash<std::uint64_t>()(m_Bits[0] ^ (m_Bits[1] * 3) ^ (m_Bits[2] * 5) ^
                                          (m_Bits[3] * 7)) ^
               (m_Negated ? 1 : 0);
    }
    bool operator==(const RE_CharClass& o) const {
        return m_Bits == o.m_Bits && m_Negated == o.m_Negated;
    }

private:
    std::array<std::uint64_t, 4> m_Bits{};
    bool m_Negated = false;
};

class RE_NFA;
class RE_State;
class RE_MatchContext;
// Start and end state of an automaton fragment.
using RE_Fragment = std::pair<RE_State*, RE_State*>;

// ---------------------------------------------------------------- syntax tree

enum class RE_NodeType { Or, Cat, Repeat, Null, Back, Special, Sub, Char, CClass };

class RE_MatchBase {
public:
    virtual ~RE_MatchBase() = default;
    virtual RE_NodeType GetType() const = 0;
    virtual RE_Fragment MakeNFA(RE_NFA& nfa) const = 0;
    // One line per node on standard output, four spaces per level.
    virtual void Print(int depth) const = 0;
    virtual void PrintIndent(int depth) const;
};
using RE_MatchPtr = std::shared_ptr<RE_MatchBase>;

class RE_MatchMultiple : public RE_MatchBase {
public:
    void Add(RE_MatchPtr item) { m_Items.push_back(std::move(item)); }
    const std::vector<RE_MatchPtr>& Items() const { return m_Items; }
    void Print(int depth) const override;
    virtual void PrintSelf() const = 0;

protected:
    std::vector<RE_MatchPtr> m_Items;
};

class RE_MatchOr : public RE_MatchMultiple {
public:
    RE_NodeType GetType() const override { return RE_NodeType::Or; }
    RE_Fragment MakeNFA(RE_NFA& nfa) const override;
    void PrintSelf() const override;
};

class RE_MatchCat : public RE_MatchMultiple {
public:
    RE_NodeType GetType() const override { return RE_NodeType::Cat; }
    RE_Fragment MakeNFA(RE_NFA& nfa) const override;
    void PrintSelf() const override;
};

class RE_MatchRepeat : public RE_MatchBase {
public:
    enum Kind { ZeroOrOne = 0, ZeroOrMore = 1, OneOrMore = 2, Counted = 3 };
    RE_MatchRepeat(Kind kind, std::int32_t min, std::int32_t max, RE_MatchPtr operand)
        : m_Kind(kind), m_Min(min), m_Max(max), m_Operand(std::move(operand)) {}
    RE_NodeType GetType() const override { return RE_NodeType::Repeat; }
    RE_Fragment MakeNFA(RE_NFA& nfa) const override;
    void Print(int depth) const override;

    Kind GetKind() const { return m_Kind; }
    std::int32_t GetMin() const { return m_Min; }
    // -1: no upper bound.
    std::int32_t GetMax() const { return m_Max; }

private:
    Kind m_Kind;
    std::int32_t m_Min;
    std::int32_t m_Max;
    RE_MatchPtr m_Operand;
};

class RE_MatchNull : public RE_MatchBase {
public:
    RE_NodeType GetType() const override { return RE_NodeType::Null; }
    RE_Fragment MakeNFA(RE_NFA& nfa) const override;
    void Print(int depth) const override;
};

class RE_MatchBack : public RE_MatchBase {
public:
    explicit RE_MatchBack(int number) : m_Number(number) {}
    RE_NodeType GetType() const override { return RE_NodeType::Back; }
    RE_Fragment MakeNFA(RE_NFA& nfa) const override;
    void Print(int depth) const override;

private:
    int m_Number;
};

class RE_MatchSpecial : public RE_MatchBase {
public:
    explicit RE_MatchSpecial(RE_Constants::SpecialType type) : m_Type(type) {}
    RE_NodeType GetType() const override { return RE_NodeType::Special; }
    RE_Fragment MakeNFA(RE_NFA& nfa) const override;
    void Print(int depth) const override;

private:
    RE_Constants::SpecialType m_Type;
};

class RE_MatchSub : public RE_MatchBase {
public:
    RE_MatchSub(bool nonCapturing, int number, RE_MatchPtr operand)
        : m_NonCapturing(nonCapturing), m_Number(number), m_Operand(std::move(operand)) {}
    RE_NodeType GetType() const override { return RE_NodeType::Sub; }
    RE_Fragment MakeNFA(RE_NFA& nfa) const override;
    void Print(int depth) const override;

private:
    bool m_NonCapturing;
    int m_Number;
    RE_MatchPtr m_Operand;
};

class RE_MatchChar : public RE_MatchBase {
public:
    explicit RE_MatchChar(unsigned char c) : m_Char(c) {}
    RE_NodeType GetType() const override { return RE_NodeType::Char; }
    RE_Fragment MakeNFA(RE_NFA& nfa) const override;
    void Print(int depth) const override;

private:
    unsigned char m_Char;
};

class RE_MatchCClass : public RE_MatchBase {
public:
    explicit RE_MatchCClass(const RE_CharClass& cls) : m_Class(cls) {}
    RE_NodeType GetType() const override { return RE_NodeType::CClass; }
    RE_Fragment MakeNFA(RE_NFA& nfa) const override;
    void Print(int depth) const override;

private:
    RE_CharClass m_Class;
};

// ------------------------------------------------------------------ automaton

enum class RE_EdgeType { Epsilon, Back, Special, Char, CClass, Capture };

class RE_Edge {
public:
    explicit RE_Edge(RE_State* target) : m_Target(target) {}
    virtual ~RE_Edge() = default;
    virtual RE_EdgeType GetType() const = 0;
    // Same kind and payload, aimed at `target` (the own target when null).
    virtual std::unique_ptr<RE_Edge> Clone(RE_State* target = nullptr) const = 0;
    // Same payload as `other`, which has the same kind.
    virtual bool IsEqual(const RE_Edge& other) const = 0;
    // Tests the edge at text position `pos`: bytes consumed, or -1. Capture
    // edges record their span in the context.
    virtual std::int64_t Match(RE_MatchContext& ctx, std::uint64_t pos) const = 0;
    // Undoes what Match recorded (captures only).
    virtual void Unmatch(RE_MatchContext& /*ctx*/, std::uint64_t /*pos*/) const {}
    // "char<a>", "capture[0] start", ... (without the target).
    virtual void Print() const = 0;

    RE_State* GetTarget() const { return m_Target; }
    // Same kind, same target and same payload.
    bool SameAs(const RE_Edge& other) const {
        return GetType() == other.GetType() && m_Target == other.m_Target && IsEqual(other);
    }

protected:
    RE_State* m_Target;
};

class RE_EdgeEpsilon : public RE_Edge {
public:
    using RE_Edge::RE_Edge;
    RE_EdgeType GetType() const override { return RE_EdgeType::Epsilon; }
    std::unique_ptr<RE_Edge> Clone(RE_State* target) const override;
    bool IsEqual(const RE_Edge&) const override { return true; }
    std::int64_t Match(RE_MatchContext&, std::uint64_t) const override { return 0; }
    void Print() const override;
};

class RE_EdgeBack : public RE_Edge {
public:
    RE_EdgeBack(RE_State* target, int number) : RE_Edge(target), m_Number(number) {}
    RE_EdgeType GetType() const override { return RE_EdgeType::Back; }
    std::unique_ptr<RE_Edge> Clone(RE_State* target) const override;
    bool IsEqual(const RE_Edge& o) const override {
        return m_Number == static_cast<const RE_EdgeBack&>(o).m_Number;
    }
    std::int64_t Match(RE_MatchContext& ctx, std::uint64_t pos) const override;
    void Print() const override;
    int GetNumber() const { return m_Number; }

private:
    int m_Number;
};

class RE_EdgeSpecial : public RE_Edge {
public:
    RE_EdgeSpecial(RE_State* target, RE_Constants::SpecialType type)
        : RE_Edge(target), m_Type(type) {}
    RE_EdgeType GetType() const override { return RE_EdgeType::Special; }
    std::unique_ptr<RE_Edge> Clone(RE_State* target) const override;
    bool IsEqual(const RE_Edge& o) const override {
        return m_Type == static_cast<const RE_EdgeSpecial&>(o).m_Type;
    }
    std::int64_t Match(RE_MatchContext& ctx, std::uint64_t pos) const override;
    void Print() const override;
    RE_Constants::SpecialType GetSpecialType() const { return m_Type; }

private:
    RE_Constants::SpecialType m_Type;
};

class RE_EdgeChar : public RE_Edge {
public:
    RE_EdgeChar(RE_State* target, unsigned char c) : RE_Edge(target), m_Char(c) {}
    RE_EdgeType GetType() const override { return RE_EdgeType::Char; }
    std::unique_ptr<RE_Edge> Clone(RE_State* target) const override;
    bool IsEqual(const RE_Edge& o) const override {
        return m_Char == static_cast<const RE_EdgeChar&>(o).m_Char;
    }
    std::int64_t Match(RE_MatchContext& ctx, std::uint64_t pos) const override;
    void Print() const override;
    unsigned char GetChar() const { return m_Char; }

private:
    unsigned char m_Char;
};

class RE_EdgeCClass : public RE_Edge {
public:
    RE_EdgeCClass(RE_State* target, const RE_CharClass& cls) : RE_Edge(target), m_Class(cls) {}
    RE_EdgeType GetType() const override { return RE_EdgeType::CClass; }
    std::unique_ptr<RE_Edge> Clone(RE_State* target) const override;
    bool IsEqual(const RE_Edge& o) const override {
        return m_Class == static_cast<const RE_EdgeCClass&>(o).m_Class;
    }
    std::int64_t Match(RE_MatchContext& ctx, std::uint64_t pos) const override;
    void Print() const override;
    const RE_CharClass& GetClass() const { return m_Class; }

private:
    RE_CharClass m_Class;
};

class RE_EdgeCapture : public RE_Edge {
public:
    RE_EdgeCapture(RE_State* target, int number, bool isStart)
        : RE_Edge(target), m_Number(number), m_Start(isStart) {}
    RE_EdgeType GetType() const override { return RE_EdgeType::Capture; }
    std::unique_ptr<RE_Edge> Clone(RE_State* target) const override;
    bool IsEqual(const RE_Edge& o) const override {
        const auto& e = static_cast<const RE_EdgeCapture&>(o);
        return m_Number == e.m_Number && m_Start == e.m_Start;
    }
    std::int64_t Match(RE_MatchContext& ctx, std::uint64_t pos) const override;
    void Unmatch(RE_MatchContext& ctx, std::uint64_t pos) const override;
    void Print() const override;
    int GetNumber() const { return m_Number; }
    bool IsStart() const { return m_Start; }

private:
    int m_Number;
    bool m_Start;
};

class RE_State {
public:
    explicit RE_State(RE_NFA* owner) : m_Owner(owner) {}

    // Appends the edge unless an equal one is already there; true if added.
    bool AddEdge(std::unique_ptr<RE_Edge> edge);

    RE_NFA* GetOwner() const { return m_Owner; }
    const std::vector<std::unique_ptr<RE_Edge>>& Edges() const { return m_Edges; }
    std::vector<std::unique_ptr<RE_Edge>>& MutableEdges() { return m_Edges; }
    bool IsFinal() const { return m_Final; }
    void SetFinal(bool f) { m_Final = f; }
    bool IsMarked() const { return m_Mark; }
    void SetMark(bool m) { m_Mark = m; }
    std::uint32_t GetIndex() const { return m_Index; }
    void SetIndex(std::uint32_t i) { m_Index = i; }

private:
    RE_NFA* m_Owner;
    std::vector<std::unique_ptr<RE_Edge>> m_Edges;
    bool m_Final = false;
    bool m_Mark = false;
    std::uint32_t m_Index = 0;
};

class RE_NFA {
public:
    // Compilation stops with RegExpException GeneralError beyond these sizes
    // and this much optimisation work (edge copies and comparisons), so a
    // pattern such as "((a{255}){255}){255}" cannot exhaust memory or time.
    static constexpr std::size_t kMaxStates = 4000;
    static constexpr std::size_t kMaxEdges = 100000;
    static constexpr std::uint64_t kMaxWork = 20'000'000;

    // Appends a new state.
    RE_State* NewState();
    // Connects `from` to `to` by an epsilon edge (unless one is there).
    void AddEpsilon(RE_State* from, RE_State* to);

    // Removes epsilon edges and unreachable states, merges equal states and
    // numbers the states. Throws for epsilon loops and a lack of final states.
    void Optimize();
    // The states, one line each, on standard output.
    void Print() const;

    const std::vector<std::unique_ptr<RE_State>>& States() const { return m_States; }
    RE_State* GetStart() const { return m_Start; }
    void SetStart(RE_State* s) { m_Start = s; }
    int GetCaptureCount() const { return m_Captures; }
    void SetCaptureCount(int n) { m_Captures = n; }

private:
    friend class RE_State;
    void CheckEpsilonLoops();
    void RemoveEpsilonEdges(RE_State* state);
    void RemoveUnreachable();
    void MergeEqualStates();
    void CountEdges(std::ptrdiff_t delta);
    void Spend(std::uint64_t work);

    std::vector<std::unique_ptr<RE_State>> m_States;
    RE_State* m_Start = nullptr;
    int m_Captures = 0;
    std::size_t m_EdgeCount = 0;
    std::uint64_t m_Work = 0;
};

// The automaton flattened for the matcher: edges of a state are contiguous
// and kept in the automaton's order, which decides the captures reported.
struct RE_Program {
    enum Op : std::uint8_t { Byte, Sol, Eol, CaptureStart, CaptureEnd, Back };
    struct Edge {
        Op op;
        // Byte: index into `tables`; captures and Back: capture number.
        std::uint32_t arg;
        std::uint32_t target;
    };
    struct State {
        std::uint32_t firstEdge;
        std::uint32_t endEdge;
        // Table of the bytes a walk from this state can go on with (through
        // zero-width edges; every byte when a final state or a
        // back-reference is within reach), and whether it can still end at
        // the end of the subject. Walking into a state that cannot go on
        // is skipped: it would end without reaching a final state.
        std::uint32_t viable;
        bool viableAtEnd;
        bool final;
        // The first edge is a one-byte edge back to this state: a greedy
        // loop, walked forward in one go.
        bool loopFirst;
        // The last edge is such a loop (and the first is not): the walk
        // steps forward while no other edge can go on.
        bool loopLast;
        // The only edge is a one-byte edge to another state.
        bool single;
        // For loop states: bytes at which an edge other than the loop might
        // go on (before the end of the subject).
        std::uint32_t exit;
        // Bit 0 (as is) and bit 1 (ignoring case): every edge is a one-byte
        // edge and no byte passes two of them.
        std::uint8_t straight;
        // Straight states: where their row of `straightEdges` starts.
        std::uint32_t straightRow;
        // Loop-last states whose other edges are all group edges into final
        // states (a tail such as "(;.*)?"): `exitMore` holds the bytes at
        // which those edges can lead to more than an end right there. At
        // any other byte that the loop also takes, they only end the match
        // where it stands, and the loop's next step ends it later: the walk
        // steps over such positions as over those where no exit goes on.
        bool exitsEnd = false;
        std::uint32_t exitMore = 0;
    };
    // Bit 0: accepted as is; bit 1: accepted when ignoring case.
    using Table = std::array<std::uint8_t, 256>;

    std::vector<State> states;
    std::vector<Edge> edges;
    std::vector<Table> tables;
    std::uint32_t start = 0;
    std::uint32_t captures = 0;

    // No back-references and no cycle of zero-width edges: the set of ends
    // reachable from (state, position) is then independent of the path, so a
    // visited pair need not be walked again.
    bool memoSafe = false;
    // Without back-references, the walk from a pair entered by consuming a
    // byte does not depend on the way there either (the loop gate holds only
    // earlier positions), so such pairs are walked once even when memoSafe
    // is false.
    bool noBackReferences = false;
    // Every way from the start passes "^" before it consumes or ends.
    bool anchored = false;
    // No "^" and no "$" edge: what a walk can do at a position does not
    // depend on where the position lies in the subject.
    bool unanchored = false;
    // Bytes grouped by how every table treats them (in both case modes):
    // class numbers 0 .. classCount-1.
    std::array<std::uint8_t, 256> byteClass{};
    std::uint32_t classCount = 0;
    // Rows of straight states: for each case mode (as is, then ignoring
    // case) and byte class, the one edge the byte passes, or kNoEdge.
    static constexpr std::uint32_t kNoEdge = ~std::uint32_t{0};
    std::vector<std::uint32_t> straightEdges;

    void Build(const RE_NFA& nfa);
};

struct RE_CompiledRegExp {
    // Parses, builds and optimises; throws RegExpException.
    explicit RE_CompiledRegExp(std::string_view pattern);

    std::string pattern;
    RE_MatchPtr root;
    std::unique_ptr<RE_NFA> nfa;
    RE_Program program;
};

// Compiled patterns by text, at most `capacity` of them: a miss beyond it
// drops the least recently used one. Holders share ownership, so a dropped
// pattern lives on until its last RegExp lets go. Thread-safe; a hit takes a
// shared lock only.
class RE_CompiledRegExpCache {
public:
    using Compiled = std::shared_ptr<const RE_CompiledRegExp>;
    static constexpr std::size_t kDefaultCapacity = 1024;

    explicit RE_CompiledRegExpCache(std::size_t capacity = kDefaultCapacity);
    ~RE_CompiledRegExpCache();
    // The compiled form of `pattern`, compiled and kept on a miss; throws
    // RegExpException (and keeps nothing) for a bad pattern.
    Compiled get(std::string_view pattern);
    void clear_cache();
    std::size_t size();
    std::size_t capacity() const { return m_Capacity; }

private:
    struct Entry {
        Compiled compiled;
        // Value of m_Clock at the last use; the clock moves on each insertion.
        std::atomic<std::uint64_t> lastUse{0};
    };

    const std::size_t m_Capacity;
    std::shared_mutex m_Lock;
    std::atomic<std::uint64_t> m_Clock{0};
    std::map<std::string, Entry, std::less<>> m_Map;
};

// ------------------------------------------------------------------- matching

// Per-object guard against taking one zero-width edge twice at the same
// position on one path: one slot per edge of the program.
class RE_MatchLoopGate {
public:
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    explicit RE_MatchLoopGate(std::size_t edgeCount);
    std::uint64_t& operator[](std::size_t edge) { return m_Slots[edge]; }
    void Reset();

private:
    std::uint64_t m_Inline[16];
    std::unique_ptr<std::uint64_t[]> m_Heap;
    std::uint64_t* m_Slots;
    std::size_t m_Count;
};

// One span of a capture stack; length SubString::npos while open.
struct RE_Span {
    std::uint64_t offset;
    std::uint64_t length;
};

// State of one matching call; owned by the RegExp object as its current match
// and reused by the next call, so matching allocates only while its stacks
// grow.
class RE_MatchContext {
public:
    // Edge tests allowed per Match, FindFirst or FindNext call.
    static constexpr std::uint64_t kBudget = 10'000'000;
    // A smaller budget for every later call in the process (fuzzing, where
    // each edge test costs far more); 0 restores kBudget.
    static void SetBudgetForTest(std::uint64_t budget);
    // The automaton (and the backward pass) for every later search from the
    // `searches`-th search of a context on, instead of from the 16th, so
    // tests and fuzzing reach it with fresh objects; negative restores 16.
    static void SetAutomatonAfterForTest(int searches);

    RE_MatchContext(const RE_CompiledRegExp* compiled, RE_MatchLoopGate* gate);
    virtual ~RE_MatchContext() = default;

    // Sets the subject of the following calls.
    void Begin(const SubString& subject, bool ignoreCase);
    // The longest match at the subject's first position.
    bool MatchAtStart();
    // The first match starting at subject-relative position `from` or later
    // (below the subject length).
    bool Find(std::uint64_t from);
    // Whether the last call gave up for lack of budget.
    bool BudgetExhausted() const { return m_Exhausted; }
    // Edge tests the last call used.
    std::uint64_t EdgeTests() const { return m_Granted - m_Budget; }

    const std::string& Text() const { return *m_Subject.string; }
    std::uint64_t SubjectBegin() const { return m_Subject.offset; }
    std::uint64_t SubjectEnd() const { return m_Subject.offset + m_Subject.length; }
    bool IgnoreCase() const { return m_IgnoreCase; }
    const SubString& Subject() const { return m_Subject; }
    SubString GetMatch() const { return SubString(Text(), m_Start, m_BestLength); }
    int CaptureCount() const { return static_cast<int>(m_Captures.size()); }
    // Captures as saved with the best match.
    const std::vector<std::vector<RE_Span>>& SavedCaptures() const { return m_Saved; }

    // Capture stacks of the path being explored. The edges change them
    // only through the four calls below, which note how much of each stack
    // the copy saved with the best match still shares, so that saving a
    // longer match copies only what changed since (a repeated group would
    // otherwise be copied whole at each step: quadratic time).
    const std::vector<std::vector<RE_Span>>& Captures() const { return m_Captures; }
    // A new open span of `group` at `pos`.
    void OpenSpan(std::uint32_t group, std::uint64_t pos) {
        m_Captures[group].push_back(RE_Span{pos, SubString::npos});
    }
    // Closes the newest span of `group` at `pos` (nothing when it has none).
    void CloseSpan(std::uint32_t group, std::uint64_t pos) {
        auto& stack = m_Captures[group];
        if (!stack.empty()) {
            Touch(group, stack.size() - 1);
            stack.back().length = pos - stack.back().offset;
        }
    }
    // Undoes OpenSpan.
    void DropSpan(std::uint32_t group) {
        auto& stack = m_Captures[group];
        if (!stack.empty()) {
            Touch(group, stack.size() - 1);
            stack.pop_back();
        }
    }
    // Undoes CloseSpan.
    void ReopenSpan(std::uint32_t group) {
        auto& stack = m_Captures[group];
        if (!stack.empty()) {
            Touch(group, stack.size() - 1);
            stack.back().length = SubString::npos;
        }
    }
    // Newest closed span of group `n`, or null.
    const RE_Span* LastClosed(int n) const;
    // For walkers over the automaton itself (diagnostics, tests): starts a
    // run at absolute position `start`; OfferEnd reports a final state
    // reached at `pos` and returns true once nothing longer is possible.
    void StartRun(std::uint64_t start);
    bool OfferEnd(std::uint64_t pos);
    bool HasBest() const { return m_BestLength != SubString::npos; }

private:
    static constexpr std::uint64_t kNotGated = ~std::uint64_t{0} - 1;
    struct Frame {
        std::uint32_t state;
        std::uint32_t nextEdge;
        // Edge the child frame was entered by, and the loop-gate slot value
        // it replaced (kNotGated when the gate was not used).
        std::uint32_t taken;
        // A greedy loop stands at every position from `low` to `pos`; when
        // the edges at `pos` are exhausted the frame steps back one byte.
        std::uint64_t low;
        std::uint64_t pos;
        std::uint64_t savedSlot;
    };

    // A deterministic automaton over sets of program states, built as the
    // subjects need it (programs without back-references only), one per
    // case mode. It finds the longest end from a start position in one
    // pass; the walk then stops as soon as it reaches that end, which keeps
    // its result (the first path to the longest end) and skips the rest.
    struct Dfa {
        static constexpr std::int32_t kUnknown = -1;
        static constexpr std::int32_t kDead = -2;
        // Words of each state's set, one after the other.
        std::vector<std::uint64_t> sets;
        // Per state and byte class: the next state, kUnknown or kDead.
        std::vector<std::int32_t> next;
        // Whether the set holds a final state; and (-1 unknown) whether it
        // does once "$" edges may be taken at the end of the subject.
        std::vector<std::int8_t> final;
        std::vector<std::int8_t> finalAtEnd;
        std::map<std::vector<std::uint64_t>, std::int32_t> index;
        // Start states at the subject's first byte ("^" may be passed) and
        // elsewhere.
        std::int32_t startAtBegin = kUnknown;
        std::int32_t startInside = kUnknown;
        bool disabled = false;
    };
    // States a Dfa may grow to before it is given up for this object.
    static constexpr std::size_t kMaxDfaStates = 256;
    // Longest end (absolute) of a match starting at absolute `start` (below
    // the subject end), npos when there is none, npos - 1 when the
    // automaton was given up.
    std::uint64_t LongestEnd(std::uint64_t start);
    // The state for `set`, added when new; kUnknown once given up.
    std::int32_t DfaState(Dfa& dfa, const std::vector<std::uint64_t>& set);
    // Adds what zero-width edges reach ("^" and "$" only where allowed).
    void Close(std::vector<std::uint64_t>& set, bool atBegin, bool atEnd) const;

    // Span `index` of `group` changes: the saved copy shares less.
    void Touch(std::uint32_t group, std::size_t index) {
        if (index < m_SavedShared[group]) {
            m_SavedShared[group] = index;
        }
    }
    // Empties the capture stacks of the path.
    void ClearCaptures();

    void ResetSearch();
    bool Run(std::uint64_t at);
    // The walk's result without searching, once the automaton gave the
    // longest end: a backward pass from that end finds, per position, the
    // states from which it can still be reached (the live states); the walk
    // then takes at each step the first edge, in list order, into a live
    // state, which is the path the depth-first walk would find first. False
    // when the pass is not available (the walk runs instead); otherwise
    // `found` is the walk's answer.
    bool GuidedWalk(bool& found);
    // Adds the states that reach the set's by zero-width edges.
    void CloseBackward(std::vector<std::uint64_t>& set) const;
    template <bool kMemo>
    bool Walk();

    const RE_Program* m_Program;
    RE_MatchLoopGate* m_Gate;
    SubString m_Subject;
    bool m_IgnoreCase = false;
    std::uint8_t m_Mask = 1;
    // Absolute position the current run started at.
    std::uint64_t m_Start = 0;
    std::vector<std::vector<RE_Span>> m_Captures;
    std::uint64_t m_BestLength = SubString::npos;
    std::vector<std::vector<RE_Span>> m_Saved;
    // Per group: how many of the first spans of m_Captures and m_Saved are
    // known to be equal.
    std::vector<std::size_t> m_SavedShared;
    std::uint64_t m_Budget = kBudget;
    std::uint64_t m_Granted = kBudget;
    bool m_Exhausted = false;

    std::vector<Frame> m_Frames;
    // Visited (state, position) pairs, one bit each, when the program allows.
    bool m_Memo = false;
    bool m_MemoConsuming = false;
    std::vector<std::uint64_t> m_Visited;
    // m_Visited is sized and cleared for the current search.
    bool m_VisitedClear = false;
    // The loop gate may hold slots of an unfinished walk.
    bool m_GateDirty = true;
    Dfa m_Dfa[2];
    // Searches started on this context, counted up to the number from
    // which on the automaton is used.
    static constexpr int kDfaAfterSearches = 16;
    int m_Searches = 0;
    // Runs in a row whose longest end was the subject's end; at the limit
    // the automaton is given up.
    static constexpr int kMaxDfaUseless = 4;
    int m_DfaUseless = 0;
    // Where the current run's longest match ends (absolute), or npos.
    std::uint64_t m_KnownEnd = SubString::npos;
    std::vector<std::uint64_t> m_SetScratch;
    // The backward pass's automaton over sets of live states, one per case
    // mode (startInside: the live states at the end itself), and the live
    // set of each position of the current run.
    Dfa m_Live[2];
    std::vector<std::int32_t> m_LiveAt;
};

class RE_ParseContext;

class RegExpImpl {
public:
    explicit RegExpImpl(RE_CompiledRegExpCache::Compiled compiled);

    static RE_CompiledRegExpCache& getCache();
    static void clearCache();
    static RE_CompiledRegExpCache& m_Cache;

    // Recursive descent over the pattern.
    static RE_MatchPtr CompileMatch(RE_ParseContext& ctx);
    static RE_MatchPtr CompileFactors(RE_ParseContext& ctx);
    static RE_MatchPtr CompileFactor(RE_ParseContext& ctx);
    static RE_MatchPtr CompileTerm(RE_ParseContext& ctx);
    static RE_MatchPtr CompileCClass(RE_ParseContext& ctx);
    // Adds the members of the named class; an unknown name adds nothing.
    static void AddPosixClass(RE_CharClass& cls, std::string_view name);

    void SetCompiled(RE_CompiledRegExpCache::Compiled compiled);

    // Kept alive here while the cache may drop it.
    RE_CompiledRegExpCache::Compiled m_Compiled;
    std::unique_ptr<RE_MatchLoopGate> m_Gate;
    std::unique_ptr<RE_MatchContext> m_Match;
    bool m_MatchCurrent = false;
};

}  // namespace zor::base
