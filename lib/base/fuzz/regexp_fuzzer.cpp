// Input: one flags byte (ignore case, slice, automaton from the first
// search), the pattern up to the first NUL, then the subject.
// Compiles the pattern (a bad one must throw RegExpException and nothing
// else), matches and searches with every capture read, checks that all
// slices lie inside the subject, compares small cases with the plain
// recursive walk, and checks that a quoted subject matches itself.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zor/base/RegExp.h"
#include "zor/base/RegExpAutomaton.h"

// The plain walk of the unit tests, built into this target.
#include "../tests/support/RegExpReference.cpp"

namespace {

using zor::base::RE_CompiledRegExp;
using zor::base::RegExp;
using zor::base::RegExpException;
using zor::base::RegExpImpl;
using zor::base::SubString;

constexpr std::size_t kMaxPattern = 512;
constexpr std::size_t kMaxSubject = 4096;
// The recursive walk needs one native frame per edge of a path.
constexpr std::size_t kMaxReferenceSubject = 48;

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void CheckInside(const SubString& s, const SubString& outer) {
    Check(s.string == outer.string);
    Check(s.offset >= outer.offset && s.length <= outer.length &&
          s.offset - outer.offset <= outer.length - s.length);
}

// Reads the current match fully and checks its slices.
void ReadMatch(const RegExp& re, const SubString& subject) {
    Check(re.IsMatchAvailable());
    const SubString m = re.GetMatch();
    CheckInside(m, subject);
    for (std::size_t g = 0; g < re.CaptureBuffers(); ++g) {
        for (std::size_t i = 0; i < re.CaptureSpans(g); ++i) {
            CheckInside(re.GetCapture(g, i), m);
        }
    }
}

void Compare(const RegExp& re, bool ok, const zor::base::testing::ReferenceResult& ref) {
    if (ref.exhausted) {
        return;
    }
    Check(ok == ref.matched);
    if (!ok) {
        return;
    }
    Check(re.GetMatch().offset == ref.offset && re.GetMatch().length == ref.length);
    Check(re.CaptureBuffers() == ref.captures.size());
    for (std::size_t g = 0; g < ref.captures.size(); ++g) {
        Check(re.CaptureSpans(g) == ref.captures[g].size());
        for (std::size_t i = 0; i < ref.captures[g].size(); ++i) {
            Check(re.GetCapture(g, i).offset == ref.captures[g][i].offset);
            Check(re.GetCapture(g, i).length == ref.captures[g][i].length);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Edge tests cost far more here; a tenth of the budget keeps the slowest
    // input at a few seconds.
    zor::base::RE_MatchContext::SetBudgetForTest(1'000'000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const std::size_t restSize = size - 1;
    const char* nul = static_cast<const char*>(std::memchr(rest, 0, restSize));
    const std::size_t patternSize = nul ? static_cast<std::size_t>(nul - rest) : restSize;
    if (patternSize > kMaxPattern) {
        return 0;
    }
    const std::string pattern(rest, patternSize);
    std::string text = nul ? std::string(nul + 1, rest + restSize) : std::string();
    if (text.size() > kMaxSubject) {
        text.resize(kMaxSubject);
    }
    const bool ignoreCase = flags & 1;
    // Bit 3: the automaton and the backward pass from the first search on
    // (objects otherwise use them only from their 16th search).
    zor::base::RE_MatchContext::SetAutomatonAfterForTest((flags & 8) ? 0 : -1);
    // A slice that leaves a few bytes on either side, so reads beyond the
    // subject would show.
    const std::uint64_t cut = (flags >> 1) & 3;
    const SubString subject =
        text.size() >= 2 * cut ? SubString(text, cut, text.size() - 2 * cut) : SubString(text);

    std::unique_ptr<RegExp> re;
    try {
        re = std::make_unique<RegExp>(pattern);
    } catch (const RegExpException& e) {
        Check(e.GetCode() >= 0 && e.GetCode() < 14);
        return 0;
    }
    const auto held = RegExpImpl::getCache().get(pattern);
    const RE_CompiledRegExp& compiled = *held;
    const bool small = subject.length <= kMaxReferenceSubject;

    const bool matched = re->Match(subject, ignoreCase);
    Check(matched == re->IsMatchAvailable());
    if (matched) {
        ReadMatch(*re, subject);
        Check(re->GetMatch().offset == subject.offset);
    }
    if (small) {
        Compare(*re, matched,
                zor::base::testing::ReferenceRun(compiled, subject, ignoreCase, false, 0, 200'000));
    }

    bool found = re->FindFirst(subject, ignoreCase);
    if (small) {
        Compare(*re, found,
                zor::base::testing::ReferenceRun(compiled, subject, ignoreCase, true, 0, 200'000));
    }
    for (int i = 0; found && i < 8; ++i) {
        ReadMatch(*re, subject);
        if (re->GetMatch().length == 0) {
            break;  // FindNext would find the same empty match again
        }
        found = re->FindNext();
    }

    // Quoting gives a pattern that matches the text itself.
    if (std::memchr(text.data(), 0, text.size()) == nullptr && text.size() <= kMaxPattern) {
        RegExp quoted(RegExp::Quote(text));
        Check(quoted.Match(text) && quoted.GetMatch().length == text.size());
    }
    // Every input brings new patterns; the cache keeps them for good.
    re.reset();
    RegExp::ClearCache();
    return 0;
}
