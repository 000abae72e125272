#pragma once

// libxml2 as the reference our XML code is timed against: its parser set up
// for the program's life, a document read with xmlReadMemory (no network) or
// a tree dumped as one iteration does it, and the comparison line against
// the read.

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RatioReporter.h"

namespace zor::bench::libxml2 {

// xmlInitParser now, xmlCleanupParser when it goes (main's first object).
class Parser {
public:
    Parser() { xmlInitParser(); }
    ~Parser() { xmlCleanupParser(); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
};

// One read of `text` as a document, freed again; false when refused.
inline bool Read(const std::string& text, const char* url = nullptr) {
    xmlDocPtr doc =
        xmlReadMemory(text.data(), static_cast<int>(text.size()), url, nullptr, XML_PARSE_NONET);
    if (doc == nullptr) {
        return false;
    }
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
    return true;
}

// A benchmark's loop: each iteration reads every text once; a refused one
// ends the run with `refusal` as its error. With `countBytes` the bytes
// read are the run's throughput.
inline void ReadLoop(benchmark::State& state, const std::vector<std::string>& texts,
                     const char* url, const char* refusal, bool countBytes = false) {
    std::size_t bytes = 0;
    for (const std::string& text : texts) {
        bytes += text.size();
    }
    for (auto _ : state) {
        for (const std::string& text : texts) {
            if (!Read(text, url)) {
                state.SkipWithError(refusal);
                return;
            }
        }
    }
    if (countBytes) {
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    }
}

inline void ReadLoop(benchmark::State& state, const std::string& text, const char* url,
                     const char* refusal, bool countBytes = false) {
    ReadLoop(state, std::vector<std::string>{text}, url, refusal, countBytes);
}

// The tree written to memory (indented with `format`), the text freed; its
// size in bytes.
inline int Dump(xmlDocPtr doc, bool format = false) {
    xmlChar* text = nullptr;
    int size = 0;
    if (format) {
        xmlDocDumpFormatMemory(doc, &text, &size, 1);
    } else {
        xmlDocDumpMemory(doc, &text, &size);
    }
    benchmark::DoNotOptimize(text);
    xmlFree(text);
    return size;
}

// "<what> vs libxml2 xmlReadMemory: ..." for run `ours` against the read
// run `theirs` (see RatioReporter::PrintRatio).
inline std::optional<double> PrintRatioToRead(const RatioReporter& reporter,
                                              const std::string& what, const std::string& ours,
                                              const std::string& theirs,
                                              std::optional<double> target,
                                              const Items& items = {}) {
    return reporter.PrintRatio(what + " vs libxml2 xmlReadMemory", ours, theirs, target, items);
}

}  // namespace zor::bench::libxml2
