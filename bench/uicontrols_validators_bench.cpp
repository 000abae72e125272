// The screens' field validators over 10,000 mixed inputs, beside ICU's
// uregex_matches with the same patterns compiled once. Each input goes to
// every validator; the ICU side keeps the validators' own length rules.
// Before timing, both sides must answer alike on every input. Target: ours
// not slower (ratio <= 1).

#include <benchmark/benchmark.h>

#include <unicode/uregex.h>

#include <QString>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "UIControls/EmailAddress.h"
#include "UIControls/StringHelpers.h"

namespace {

// Size of the input set that makeInputs fills. The same cached set feeds the agreement check and
// both benchmarks, and the count also scales the items reported, so changing it here keeps them
// all in step.
constexpr int kInputs = 10000;
// Compared with QString::size(), which counts UTF-16 units. A text of exactly 255 still goes to
// the pattern; 256 is refused.
constexpr qsizetype kMaxValidatedLength = 255;

// One row pairs a validator with the pattern and rules that should give the same answer.
// IcuValidators keeps its compiled patterns in row order, so a row's index selects both.
struct Validator {
    const char* name;
    bool (*ours)(const QString&);
    const char* pattern;
    bool caseInsensitive;
    // The validator's own rule before its pattern: over 255 characters, or
    // empty, answers false without matching.
    bool lengthLimited;
    bool emptyInvalid;
};

// The validators' patterns as their callers know them.
const Validator kValidators[] = {
    {"isEmailAddressValid", orvo::isEmailAddressValid,
     R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,63})", false, true, false},
    {"isRegisterSignInAddressValid", orvo::isRegisterSignInAddressValid,
     R"((sip:)*[A-Za-z0-9.-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,63}\b)", false, true, false},
    {"isRegisterProxyAddressValid", orvo::isRegisterProxyAddressValid,
     R"(((sip:)*((([A-Za-z0-9.-]*\.)*[A-Za-z0-9.-]+\.[A-Za-z]{2,4}:*[0-9]{0,5})|)"
     R"(([0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}:*[0-9]{0,5})))\b)",
     false, true, false},
    {"isValidPortNumber", orvo::isValidPortNumber,
     R"(^([0-9]{1,4}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])$)",
     false, true, false},
    {"isValidSip", orvo::isValidSip,
     R"((sip:)?(sips:)?((\+?[a-zA-Z0-9_\-^]+)@)?([a-zA-Z0-9_\-.]+)(:[0-9]{2,5})?)", false, true,
     false},
    {"isValidIP", orvo::isValidIP,
     R"(([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])(\.([0-9]|[1-9][0-9]|1[0-9][0-9]|)"
     R"(2[0-4][0-9]|25[0-5])){3}(:[0-9]+)?)",
     false, true, false},
    {"IsValidEmailAddress", orvo::IsValidEmailAddress,
     R"(^(?=[A-Z0-9][A-Z0-9@._%+-]{5,253}+$)[A-Z0-9_%+-]{0,63}+([\.][A-Z0-9_%+-]{1,63}){0,8}+)"
     R"(@(?:(?=[A-Z0-9-]{1,63}+\.)[A-Z0-9]++(?:-[A-Z0-9]++)*+\.){1,8}+[A-Z]{2,63}+$)",
     true, false, true},
};

// What a user types into the account and contact fields: addresses, hosts,
// ports and URIs, valid and near-valid, plus junk, non-ASCII and over-long
// text; drawn from a fixed seed.
std::vector<QString> makeInputs() {
    // The fixed seed gives the same sequence of numbers on every run, so timings and accepted
    // counts can be compared between runs.
    std::mt19937 random(20270103);
    // Returns 0 to n - 1. Calls that index a table pass its length as a literal, so adding or
    // removing an entry in users, domains, ports, schemes or junk means changing the matching
    // pick() calls too.
    auto pick = [&](int n) { return static_cast<int>(random() % n); };
    const char* const users[] = {"alice",       "bob.smith", "j_doe+sip", "1001",
                                 "+4930123456", "Office-7",  "x"};
    const char* const domains[] = {"example.com",       "sip.zelvane.net", "a-b.c.example.org",
                                   "localhost",         "example",         "EXAMPLE.MUSEUM",
                                   "voip.example.co.uk"};
    const char* const ports[] = {"", ":5060", ":5061", ":65535", ":65536", ":0", ":80"};
    const char* const schemes[] = {"", "sip:", "sips:", "sip:sip:", "tel:"};
    const char* const junk[] = {"",
                                " ",
                                "hello world",
                                "@@",
                                "..",
                                "a@b",
                                "256.1.1.1",
                                "10.0.0",
                                "::1",
                                "[2001:db8::1]:5060",
                                "fe\xC3\xA4nd@beispiel.de",
                                "\xE2\x98\x8E 100",
                                "alice@example.com\n",
                                "\t1.2.3.4"};
    std::vector<QString> inputs;
    inputs.reserve(kInputs);
    while (inputs.size() < kInputs) {
        std::string text;
        // Eight equally likely draws. Plain addresses hold two of them, about a quarter of the
        // inputs, and each other kind about an eighth.
        switch (pick(8)) {
            case 0:
            case 1:
                text = std::string(users[pick(7)]) + "@" + domains[pick(7)];
                break;
            case 2:
                text = std::string(schemes[pick(5)]) + users[pick(7)] + "@" + domains[pick(7)] +
                       ports[pick(7)];
                break;
            case 3:
                text = std::string(schemes[pick(5)]) + domains[pick(7)] + ports[pick(7)];
                break;
            case 4:
                text = std::to_string(pick(300)) + "." + std::to_string(pick(256)) + "." +
                       std::to_string(pick(256)) + "." + std::to_string(pick(300)) + ports[pick(7)];
                break;
            case 5:
                // Runs to 69999, so some numbers lie above 65535, the highest the port pattern
                // accepts.
                text = std::to_string(pick(70000));
                break;
            case 6:
                text = junk[pick(14)];
                break;
            default:
                // Over the validators' 255 characters, or just under.
                text = std::string(pick(2) ? 250 : 260, 'a') + "@example.com";
                break;
        }
        // Decodes the escaped bytes in the junk table as UTF-8, so a two-byte letter there becomes
        // one UTF-16 unit.
        inputs.push_back(QString::fromUtf8(text.c_str()));
    }
    return inputs;
}

const std::vector<QString>& Inputs() {
    static const std::vector<QString> inputs = makeInputs();
    return inputs;
}

// Owns one compiled expression per row of kValidators, opened in the constructor and closed in the
// destructor. Copying is deleted because two copies would close the same handles. matches() is
// const but sets the text inside the shared expression, so one instance must not be used from two
// threads at once.
class IcuValidators {
public:
    IcuValidators() {
        for (const Validator& v : kValidators) {
            // ICU calls do nothing when the status passed in already holds a failure, so each
            // pattern starts with a fresh one.
            UErrorCode status = U_ZERO_ERROR;
            URegularExpression* re = uregex_openC(
                v.pattern, v.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, nullptr, &status);
            if (U_FAILURE(status)) {
                std::fprintf(stderr, "%s: %s\n", v.name, u_errorName(status));
                // Without its pattern a row has nothing to be compared with, and skipping it would
                // shift the later indexes, so the run stops here.
                std::abort();
            }
            m_compiled.push_back(re);
        }
    }
    ~IcuValidators() {
        for (URegularExpression* re : m_compiled) {
            uregex_close(re);
        }
    }
    IcuValidators(const IcuValidators&) = delete;
    IcuValidators& operator=(const IcuValidators&) = delete;

    bool matches(size_t index, const QString& text) const {
        const Validator& v = kValidators[index];
        // These rules come before the match so that refused texts cost no regex work. The last row
        // has no length limit but refuses empty text; the others are the reverse, so an empty text
        // reaches their patterns.
        if ((v.lengthLimited && text.size() > kMaxValidatedLength) ||
            (v.emptyInvalid && text.isEmpty())) {
            return false;
        }
        UErrorCode status = U_ZERO_ERROR;
        URegularExpression* re = m_compiled[index];
        // uregex_setText keeps the pointer and does not copy the characters, so `text` must stay
        // alive and unchanged until the match below is done.
        uregex_setText(re, reinterpret_cast<const UChar*>(text.utf16()),
                       static_cast<int32_t>(text.size()), &status);
        return uregex_matches(re, -1, &status) && U_SUCCESS(status);
    }

private:
    std::vector<URegularExpression*> m_compiled;
};

constexpr size_t kValidatorCount = std::size(kValidators);

void BM_Validators_ours(benchmark::State& state) {
    // Fetched before the loop, so building the inputs can't fall into the measured time.
    const auto& inputs = Inputs();
    for (auto _ : state) {
        int valid = 0;
        for (const QString& text : inputs) {
            for (const Validator& v : kValidators) {
                // Adding up the answers gives every call a visible result, which DoNotOptimize
                // then keeps the compiler from discarding.
                valid += v.ours(text);
            }
        }
        benchmark::DoNotOptimize(valid);
    }
    // An item is one validator on one text: 10,000 inputs through 7 validators make 70,000 items
    // per iteration.
    state.SetItemsProcessed(state.iterations() * kInputs * kValidatorCount);
}
BENCHMARK(BM_Validators_ours)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_Validators_icu(benchmark::State& state) {
    const auto& inputs = Inputs();
    // The patterns are compiled here, outside the timed loop, so only setting the text and
    // matching are measured.
    IcuValidators icu;
    for (auto _ : state) {
        int valid = 0;
        for (const QString& text : inputs) {
            for (size_t i = 0; i < kValidatorCount; ++i) {
                valid += icu.matches(i, text);
            }
        }
        benchmark::DoNotOptimize(valid);
    }
    state.SetItemsProcessed(state.iterations() * kInputs * kValidatorCount);
}
BENCHMARK(BM_Validators_icu)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Both sides answer alike on every input; prints how many each validator
// accepts, and each disagreement.
bool SameAnswers() {
    IcuValidators icu;
    bool same = true;
    std::printf("inputs: %d mixed texts, %zu validators each\n", kInputs, kValidatorCount);
    // Goes validator by validator, unlike the timed loops, so that each accepted count can be
    // printed when its row is finished.
    for (size_t i = 0; i < kValidatorCount; ++i) {
        int accepted = 0;
        for (const QString& text : Inputs()) {
            const bool ours = kValidators[i].ours(text);
            accepted += ours;
            if (ours != icu.matches(i, text)) {
                std::fprintf(stderr, "%s differs from ICU on \"%s\"\n", kValidators[i].name,
                             text.toUtf8().constData());
                // Records the disagreement and goes on, so a single run lists them all.
                same = false;
            }
        }
        std::printf("  %s accepts %d\n", kValidators[i].name, accepted);
    }
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    // Runs before any timing, because a ratio between two sides that answer differently would mean
    // nothing. It also builds the shared inputs ahead of the benchmarks.
    if (!SameAnswers()) {
        return 1;
    }
    zor::bench::RatioReporter reporter("validators", "ICU uregex_matches");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    reporter.PrintRatio("10,000 mixed inputs through every validator", "BM_Validators_ours",
                        "BM_Validators_icu", 1.0,
                        {kInputs * static_cast<double>(kValidatorCount), "check"});
    return 0;
}
