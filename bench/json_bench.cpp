// The JSON reader against RapidJSON (DOM parse, default flags) on documents
// of settings size (up to 64 KiB) and of 1 MiB, generated here as plain JSON
// that both read. Ends with summary lines per size: our time over
// RapidJSON's (target: at most 2) and our time per byte relative to the
// 4 KiB document (flat when reading is linear in size).

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "CountingNew.h"
#include "RatioReporter.h"
#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/Reader.h"
#include "zor/base/json/Value.h"

namespace {

// Both parsers read the same cached text for each size, and each iteration builds and destroys a
// whole document tree. This list drives the registered arguments as well as the name lookups in
// main, so a size added here is both measured and reported. The smallest size stays first because
// main takes the first measured one as its base for time per byte.
const std::vector<std::int64_t> kSizes = {4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20};

// A settings-like document: sections of scalars, short arrays and nested
// objects, until the text reaches size bytes.
std::string makeDocument(std::size_t size) {
    // A fixed seed per size gives the same text on every run of the program, so results can be
    // compared between runs.
    std::mt19937 random(static_cast<std::uint32_t>(size));
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string text = "{\n";
    // Only whole sections are added, so the text ends up somewhat longer than size, by less than
    // one section plus the closing brace.
    for (int section = 0; text.size() < size; ++section) {
        // The comma goes before every section but the first, because JSON allows none after the
        // last.
        if (section > 0) {
            text += ",\n";
        }
        text += "  \"section" + std::to_string(section) + "\": {\n";
        text += "    \"Name\": \"Section number " + std::to_string(section) + "\",\n";
        text += "    \"Enabled\": " + std::string(pick(2) ? "true" : "false") + ",\n";
        text += "    \"Port\": " + std::to_string(5000 + pick(1000)) + ",\n";
        text += "    \"Volume\": " + std::to_string(pick(1000) / 7.0) + ",\n";
        text += "    \"Server\": \"sip" + std::to_string(pick(100)) + ".example.org\",\n";
        text += "    \"Codecs\": [\"opus\", \"G722\", \"PCMU\", \"PCMA\"],\n";
        text += "    \"Ports\": [";
        for (int i = 0; i < 8; ++i) {
            text += (i ? ", " : "") + std::to_string(pick(65536));
        }
        text += "],\n";
        // The minus sign is plain text in front of a non-negative number; a pick of 0 gives -0,
        // which is still valid JSON.
        text += "    \"Limits\": {\"min\": -" + std::to_string(pick(100000)) +
                ", \"max\": " + std::to_string(pick(100000)) +
                ", \"scale\": 1.5e-3, \"note\": null},\n";
        text += "    \"Description\": \"A line with \\\"quotes\\\", a tab\\t and \\u00e9.\"\n";
        text += "  }";
    }
    text += "\n}\n";
    return text;
}

const std::string& document(std::size_t size) {
    // References into a std::map stay valid when other entries are added, so callers can keep the
    // returned string. The cache has no lock and relies on benchmarks running on one thread.
    static std::map<std::size_t, std::string> cache;
    auto it = cache.find(size);
    if (it == cache.end()) {
        it = cache.emplace(size, makeDocument(size)).first;
    }
    return it->second;
}

void BM_VelmoraRead(benchmark::State& state) {
    const std::string& text = document(static_cast<std::size_t>(state.range(0)));
    zor::base::json::Reader reader;
    // Taken after the document and the reader exist, so that building them is not counted.
    const long before = zor::bench::AllocationCount();
    for (auto _ : state) {
        zor::base::json::ErrorLog log;
        zor::base::json::Object root = reader.readString(text, log);
        // A failed or empty read stops the run, so that an early exit from parsing is not reported
        // as a fast time.
        if (log.getNumErrors() != 0 || root.getSize() == 0) {
            state.SkipWithError("document did not read");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    // The maximum with 1 avoids dividing by zero when the run was skipped before completing an
    // iteration.
    state.counters["allocs/doc"] =
        static_cast<double>(zor::bench::AllocationCount() - before) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_RapidJsonParse(benchmark::State& state) {
    const std::string& text = document(static_cast<std::size_t>(state.range(0)));
    const long before = zor::bench::AllocationCount();
    for (auto _ : state) {
        rapidjson::Document root;
        root.Parse(text.data(), text.size());
        // The error test has to come first: MemberCount may only be called on an object, which a
        // failed parse does not leave behind.
        if (root.HasParseError() || root.MemberCount() == 0) {
            state.SkipWithError("document did not parse");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.counters["allocs/doc"] =
        static_cast<double>(zor::bench::AllocationCount() - before) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t size : kSizes) {
        b->Arg(size);
    }
}

BENCHMARK(BM_VelmoraRead)->Apply(sizes);
BENCHMARK(BM_RapidJsonParse)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "RapidJSON");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    for (std::int64_t size : kSizes) {
        const std::string arg = std::to_string(size);
        reporter.PrintRatio("json read " + arg + " bytes", "BM_VelmoraRead/" + arg,
                            "BM_RapidJsonParse/" + arg, 2);
    }
    double basePerByte = 0;
    for (std::int64_t size : kSizes) {
        const auto ns = reporter.Nanoseconds("BM_VelmoraRead/" + std::to_string(size));
        if (!ns) {
            continue;
        }
        const double perByte = *ns / static_cast<double>(size);
        // Zero means no base yet. If the 4 KiB run was filtered out, the next measured size
        // becomes the base. For example, 8,000 ns for 4,096 bytes and 33,600 ns for 16,384 bytes
        // give 1.95 and 2.05 ns per byte, printed as 1.00 and 1.05.
        if (basePerByte == 0) {
            basePerByte = perByte;
        }
        reporter.PrintNote("json read %8lld bytes: time per byte vs 4 KiB = %4.2f\n",
                           static_cast<long long>(size), perByte / basePerByte);
    }
    benchmark::Shutdown();
    return 0;
}
