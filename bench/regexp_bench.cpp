// The engine's regular expressions against std::regex (POSIX extended, the
// closest standard dialect) on the lines the SIP and SDP scanners see. Both
// sides use a pattern compiled once, match at the start of the line (or
// search), and read every capture. Named classes are written out as bracket
// lists and non-capturing groups as plain groups for std::regex.
//
// After the usual table the program prints ours/std (CPU time) per case;
// below 1.0 means the engine is faster. The line cases include unanchored
// searches with optional tails ("(;.*)?"), where a match may end anywhere.
//
// Then groups inside repetitions over subjects of 1k, 10k and 100k bytes:
// "(a)*", "(ab|a)*c" and a Via header with 10k parameters, each group pass
// kept as a span. The time per byte should stay flat as the subject grows.
// std::regex recurses once per pass and overflows its stack on long
// subjects: each of its runs is first tried in a child process, and a size
// it does not survive is skipped (the output says so).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "RatioReporter.h"
#include "zor/base/RegExp.h"

namespace {

struct Case {
    const char* name;
    const char* ours;
    const char* std;
    const char* line;
    bool search;  // FindFirst / regex_search instead of a match at the start
};

const Case kCases[] = {
    {"Via", "^Via:[ \t]*SIP/2\\.0/([[:sip-token:]]+)[ \t]+([^;, \t]+)(.*)$",
     "^Via:[ \t]*SIP/2\\.0/([-A-Za-z0-9.!%*_+~'`]+)[ \t]+([^;, \t]+)(.*)$",
     "Via: SIP/2.0/UDP 192.168.1.20:5060;branch=z9hG4bK776asdhds;rport", false},
    {"Via-branch", ";branch=([^;]+)", ";branch=([^;]+)",
     "Via: SIP/2.0/TCP client.atlanta.example.com:5060;rport;received=10.1.1.1;"
     "branch=z9hG4bK74bf9;alias",
     true},
    {"From-tag", "^From:[ \t]*(*\"([^\"]*)\"[ \t]*)?<([^>]+)>[ \t]*;tag=([[:sip-token:]]+)",
     "^From:[ \t]*(\"([^\"]*)\"[ \t]*)?<([^>]+)>[ \t]*;tag=([-A-Za-z0-9.!%*_+~'`]+)",
     "From: \"Alice Smith\" <sip:alice@atlanta.example.com>;tag=1928301774", false},
    {"To-tag", "^(*To|t):[ \t]*<([^>]+)>(*;tag=([[:sip-token:]]+))?",
     "^(To|t):[ \t]*<([^>]+)>(;tag=([-A-Za-z0-9.!%*_+~'`]+))?",
     "To: <sip:bob@biloxi.example.com>;tag=a6c85cf", false},
    {"Contact", "^Contact:[ \t]*<([^>]+)>(.*)$", "^Contact:[ \t]*<([^>]+)>(.*)$",
     "Contact: <sip:alice@192.168.1.20:5060;transport=udp>;expires=3600;"
     "+sip.instance=\"<urn:uuid:00000000-0000-1000-8000-000A95A0E128>\"",
     false},
    {"CSeq", "^CSeq:[ \t]*([0-9]+)[ \t]+([[:sip-token:]]+)[ \t]*$",
     "^CSeq:[ \t]*([0-9]+)[ \t]+([-A-Za-z0-9.!%*_+~'`]+)[ \t]*$", "CSeq: 314159 INVITE", false},
    {"Status", "^SIP/2\\.0 ([0-9][0-9][0-9]) (.*)$", "^SIP/2\\.0 ([0-9][0-9][0-9]) (.*)$",
     "SIP/2.0 180 Ringing", false},
    {"SDP-m", "^m=([a-z]+) ([0-9]+)(*/([0-9]+))? ([A-Z/]+)((*[ ][0-9]+)*)$",
     "^m=([a-z]+) ([0-9]+)(/([0-9]+))? ([A-Z/]+)(([ ][0-9]+)*)$",
     "m=audio 49170 RTP/AVP 0 8 97 101", false},
    {"SDP-rtpmap", "^a=rtpmap:([0-9]+) ([^/]+)/([0-9]+)(*/(.*))?$",
     "^a=rtpmap:([0-9]+) ([^/]+)/([0-9]+)(/(.*))?$", "a=rtpmap:97 opus/48000/2", false},
    {"SDP-candidate",
     "^a=candidate:([^ ]+) ([0-9]+) ([A-Za-z]+) ([0-9]+) ([^ ]+) ([0-9]+) typ ([a-z]+)(.*)$",
     "^a=candidate:([^ ]+) ([0-9]+) ([A-Za-z]+) ([0-9]+) ([^ ]+) ([0-9]+) typ ([a-z]+)(.*)$",
     "a=candidate:842163049 1 udp 1677729535 203.0.113.7 46154 typ srflx raddr 10.0.1.1 "
     "rport 8998 generation 0 network-cost 999",
     false},
    // Unanchored, with optional tails: every byte of the tail may end the
    // match.
    {"Via-tail", "Via:[ \t]*SIP/2\\.0/([[:sip-token:]]+)[ \t]+([^;, \t]+)(;.*)?",
     "Via:[ \t]*SIP/2\\.0/([-A-Za-z0-9.!%*_+~'`]+)[ \t]+([^;, \t]+)(;.*)?",
     "Via: SIP/2.0/UDP 192.168.1.20:5060;branch=z9hG4bK776asdhds;rport", true},
    {"Contact-tail", "<([^>]+)>(;.*)?", "<([^>]+)>(;.*)?",
     "Contact: <sip:alice@192.168.1.20:5060;transport=udp>;expires=3600;"
     "+sip.instance=\"<urn:uuid:00000000-0000-1000-8000-000A95A0E128>\"",
     true},
    {"To-tag-tail", "<([^>]+)>(*;tag=([[:sip-token:]]+))?(;.*)?",
     "<([^>]+)>(;tag=([-A-Za-z0-9.!%*_+~'`]+))?(;.*)?",
     "To: \"Bob\" <sip:bob@biloxi.example.com>;tag=a6c85cf;x-info=1", true},
    {"Header-tail", "([A-Za-z-]+):[ \t]*([^;]*)(;.*)?", "([A-Za-z-]+):[ \t]*([^;]*)(;.*)?",
     "Content-Type: application/sdp;charset=utf-8;x-version=2", true},
};

// Groups inside repetitions over long subjects.
struct Growth {
    const char* name;
    const char* ours;
    const char* std;
    std::string (*subject)(std::size_t bytes);
};

std::string Letters(std::size_t bytes) {
    return std::string(bytes, 'a');
}

std::string Pairs(std::size_t bytes) {
    std::string s;
    while (s.size() + 3 <= bytes) {
        s += "ab";
    }
    return s + "c";
}

std::string ViaParameters(std::size_t bytes) {
    std::string s = "Via: SIP/2.0/UDP 192.0.2.1:5060";
    for (int i = 0; s.size() + 16 <= bytes; ++i) {
        s += ";p" + std::to_string(i) + "=v" + std::to_string(i % 97);
    }
    return s;
}

const Growth kGrowth[] = {
    {"(a)*", "(a)*", "(a)*", Letters},
    {"(ab|a)*c", "(ab|a)*c", "(ab|a)*c", Pairs},
    {"Via-params", "^Via: SIP/2\\.0/([A-Z]+) ([^;]+)(;([^;=]+)(*=([^;]*))?)*$",
     "^Via: SIP/2\\.0/([A-Z]+) ([^;]+)(;([^;=]+)(=([^;]*))?)*$", ViaParameters},
};

const std::size_t kGrowthBytes[] = {1000, 10000, 100000};

std::string GrowthName(const char* side, const Growth& g, std::size_t bytes) {
    return std::string(side) + "/" + g.name + "/" + std::to_string(bytes / 1000) + "k";
}

void Ours(benchmark::State& state, const Case& c) {
    zor::base::RegExp re(c.ours);
    const std::string line = c.line;
    std::size_t sum = 0;
    for (auto _ : state) {
        const bool ok = c.search ? re.FindFirst(line) : re.Match(line);
        if (ok) {
            sum += re.GetMatch().length;
            for (std::size_t g = 0; g < re.CaptureBuffers(); ++g) {
                if (re.CaptureSpans(g) != 0) {
                    sum += re.GetCapture(g, re.CaptureSpans(g) - 1).length;
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Std(benchmark::State& state, const Case& c) {
    const std::regex re(c.std, std::regex::extended);
    const std::string line = c.line;
    std::smatch m;
    std::size_t sum = 0;
    const auto flags =
        c.search ? std::regex_constants::match_default : std::regex_constants::match_continuous;
    for (auto _ : state) {
        if (std::regex_search(line, m, re, flags)) {
            for (std::size_t g = 0; g < m.size(); ++g) {
                sum += static_cast<std::size_t>(m[g].length());
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

// Scanner style: the pattern is assigned before each line, which costs a
// cache lookup.
void OursAssigned(benchmark::State& state, const Case& c) {
    zor::base::RegExp re("");
    const std::string line = c.line;
    std::size_t sum = 0;
    for (auto _ : state) {
        re = c.ours;
        if (c.search ? re.FindFirst(line) : re.Match(line)) {
            sum += re.GetMatch().length;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void OursGrowth(benchmark::State& state, const Growth& g, std::size_t bytes) {
    zor::base::RegExp re(g.ours);
    const std::string subject = g.subject(bytes);
    std::size_t sum = 0;
    for (auto _ : state) {
        if (!re.Match(subject)) {
            state.SkipWithError("no match");
            return;
        }
        for (std::size_t group = 0; group < re.CaptureBuffers(); ++group) {
            sum += re.CaptureSpans(group);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * subject.size()));
}

void StdGrowth(benchmark::State& state, const Growth& g, std::size_t bytes) {
    const std::regex re(g.std, std::regex::extended);
    const std::string subject = g.subject(bytes);
    std::smatch m;
    std::size_t sum = 0;
    for (auto _ : state) {
        if (!std::regex_search(subject, m, re, std::regex_constants::match_continuous)) {
            state.SkipWithError("no match");
            return;
        }
        sum += static_cast<std::size_t>(m[1].length());
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * subject.size()));
}

// Whether std::regex matches the subject without crashing (its recursion
// overflows the stack on long subjects), tried in a child process.
bool StdSurvives(const Growth& g, std::size_t bytes) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const std::regex re(g.std, std::regex::extended);
        const std::string subject = g.subject(bytes);
        std::smatch m;
        const bool ok = std::regex_search(subject, m, re, std::regex_constants::match_continuous) &&
                        static_cast<std::size_t>(m.length(0)) == subject.size();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Both engines must agree on the whole match before their speed means anything.
bool SameResults() {
    bool ok = true;
    for (const Case& c : kCases) {
        zor::base::RegExp ours(c.ours);
        const std::regex theirs(c.std, std::regex::extended);
        const std::string line = c.line;
        std::smatch m;
        const bool a = c.search ? ours.FindFirst(line) : ours.Match(line);
        const bool b = std::regex_search(line, m, theirs,
                                         c.search ? std::regex_constants::match_default
                                                  : std::regex_constants::match_continuous);
        if (!a || !b || ours.GetMatch().offset != static_cast<std::uint64_t>(m.position(0)) ||
            ours.GetMatch().length != static_cast<std::uint64_t>(m.length(0))) {
            std::fprintf(stderr, "%s: engines disagree on \"%s\"\n", c.name, c.line);
            ok = false;
        }
    }
    for (const Growth& g : kGrowth) {
        zor::base::RegExp ours(g.ours);
        const std::string subject = g.subject(kGrowthBytes[0]);
        if (!ours.Match(subject) || ours.GetMatch().length != subject.size()) {
            std::fprintf(stderr, "%s: the engine does not match the whole subject\n", g.name);
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (!SameResults()) {
        return 1;
    }
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("ours/") + c.name).c_str(), Ours, c);
        benchmark::RegisterBenchmark((std::string("std/") + c.name).c_str(), Std, c);
        benchmark::RegisterBenchmark((std::string("ours-assigned/") + c.name).c_str(), OursAssigned,
                                     c);
    }
    std::vector<std::string> stdSkipped;
    for (const Growth& g : kGrowth) {
        for (const std::size_t bytes : kGrowthBytes) {
            benchmark::RegisterBenchmark(GrowthName("ours", g, bytes).c_str(), OursGrowth, g,
                                         bytes);
            if (StdSurvives(g, bytes)) {
                benchmark::RegisterBenchmark(GrowthName("std", g, bytes).c_str(), StdGrowth, g,
                                             bytes);
            } else {
                stdSkipped.push_back(GrowthName("std", g, bytes));
            }
        }
    }
    zor::bench::RatioReporter reporter("ours", "std::regex", zor::bench::RatioReporter::Clock::cpu);
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    double worst = 0;
    for (const Case& c : kCases) {
        const std::string name = c.name;
        worst = std::max(
            worst,
            reporter.PrintRatio(name, "ours/" + name, "std/" + name, std::nullopt).value_or(0));
    }
    reporter.PrintNote("worst ours/std: %.3f\n", worst);
    for (const Growth& g : kGrowth) {
        std::optional<double> previous;
        for (const std::size_t bytes : kGrowthBytes) {
            const std::string ours = GrowthName("ours", g, bytes);
            const std::optional<double> ns = reporter.Nanoseconds(ours);
            if (!ns) {
                reporter.PrintNote("%s: not measured\n", ours.c_str());
                continue;
            }
            reporter.PrintNote("%s: %.2f ns per byte", ours.c_str(),
                               *ns / static_cast<double>(bytes));
            if (previous) {
                reporter.PrintNote(", %.1fx the time of a tenth the size", *ns / *previous);
            }
            reporter.PrintNote("\n");
            previous = ns;
            const std::string theirs = GrowthName("std", g, bytes);
            if (reporter.Nanoseconds(theirs)) {
                reporter.PrintRatio(ours.substr(5), ours, theirs, std::nullopt);
            }
        }
    }
    for (const std::string& name : stdSkipped) {
        reporter.PrintNote("%s: skipped, std::regex overflows its stack there\n", name.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
