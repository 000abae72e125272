// The engine's regular expressions against std::regex (POSIX extended, the
// closest standard dialect) on the lines the SIP and SDP scanners see. Both
// sides use a pattern compiled once, match at the start of the line (or
// search), and read every capture. Named classes are written out as bracket
// lists and non-capturing groups as plain groups for std::regex.
//
// After the usual table the program prints ours/std (CPU time) per case;
// below 1.0 means the engine is faster.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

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
};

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
    benchmark::Shutdown();
    return 0;
}
