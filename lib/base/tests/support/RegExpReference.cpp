/*
 * Runs a compiled expression by plain recursion and backtracking. ReferenceRun starts the Walker
 * at one position after another until the context holds a match; the Walker follows each state's
 * edges in order and undoes an edge before trying the next. The edge budget is shared by all start
 * positions, and using it up ends the whole run.
 */
#include "RegExpReference.h"

#include <map>
#include <utility>

namespace zor::base::testing {
namespace {

struct Walker {
    RE_MatchContext& ctx;
    std::uint64_t budget;
    bool exhausted = false;
    bool stop = false;
    std::map<std::pair<const RE_State*, std::size_t>, std::uint64_t> gate;

    void Walk(const RE_State* x, std::uint64_t p) {
        if (x->IsFinal() && ctx.OfferEnd(p)) {
            stop = true;
        }
        if (stop) {
            return;
        }
        const auto& edges = x->Edges();
        for (std::size_t i = 0; i < edges.size() && !stop; ++i) {
            if (budget == 0) {
                exhausted = stop = true;
                return;
            }
            --budget;
            const RE_Edge& e = *edges[i];
            const std::int64_t n = e.Match(ctx, p);
            if (n < 0) {
                continue;
            }
            const auto key = std::make_pair(x, i);
            auto it = gate.find(key);
            const std::uint64_t none = ~std::uint64_t{0};
            std::uint64_t saved = none;
            // An edge that consumed nothing may not be taken again from this state at the same
            // position, or an empty loop would recurse without end. With slot 3 and p 3 it is
            // undone and skipped; at p 4 it is taken.
            if (n == 0) {
                const std::uint64_t slot = it == gate.end() ? none : it->second;
                if (slot == p) {
                    e.Unmatch(ctx, p);
                    continue;
                }
                saved = slot;
                gate[key] = p;
            }
            Walk(e.GetTarget(), p + static_cast<std::uint64_t>(n));
            if (stop) {
                return;
            }
            if (n == 0) {
                // Puts back the outer visit's position on backtracking, so other paths find the
                // gate as it was.
                gate[key] = saved;
            }
            e.Unmatch(ctx, p);
        }
    }
};

}  // namespace

ReferenceResult ReferenceRun(const RE_CompiledRegExp& compiled, const SubString& subject,
                             bool ignoreCase, bool find, std::uint64_t from, std::uint64_t budget) {
    RE_MatchLoopGate unused(compiled.program.edges.size());
    RE_MatchContext ctx(&compiled, &unused);
    ctx.Begin(subject, ignoreCase);
    ReferenceResult result;
    Walker w{ctx, budget, false, false, {}};
    // For length 3 and `from` 1, find tries 1 and 2; with `from` 3 it tries nothing, while match
    // still tries 3.
    const std::uint64_t last = find ? subject.length : from + 1;
    for (std::uint64_t a = from; a < last; ++a) {
        ctx.StartRun(subject.offset + a);
        w.stop = false;
        w.gate.clear();
        w.Walk(compiled.nfa->GetStart(), subject.offset + a);
        // Checked before the best match, since a walk cut short may have offered an end that a
        // full walk would replace.
        if (w.exhausted) {
            result.exhausted = true;
            return result;
        }
        if (ctx.HasBest()) {
            result.matched = true;
            const SubString m = ctx.GetMatch();
            result.offset = m.offset;
            result.length = m.length;
            result.captures = ctx.SavedCaptures();
            return result;
        }
    }
    return result;
}

}  // namespace zor::base::testing
