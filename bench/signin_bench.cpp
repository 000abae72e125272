// The sign-in screens' timings. Reply parse: the provisioning client reads a
// service reply (UTF-8 decoding, the six paths, the field checks and derived
// values) beside libxml2's xmlReadMemory with the same six XPath lookups on
// the same bytes. Both must read the same six values first. Targets: ours
// <= 50 us a reply and <= 1.5x libxml2. Then, in a network namespace of its
// own, Register pressed -> registered shown beside baresip (SigninRegister.cpp),
// and program start -> registered over UDP, TCP and TLS (SigninStart.cpp).

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <QString>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Libxml2Reference.h"
#include "NamespaceReexec.h"
#include "RatioReporter.h"
#include "SignIn/ProvisioningReply.h"

namespace {

// A reply as the service writes it: the account of Line1 among the
// endpoint's other settings.
const std::string& Reply() {
    // Built once on the first call, so the benchmark loops reuse the same bytes and the returned
    // reference stays valid. The empty Line2 fields and the H323 and Directory blocks make a
    // lookup that isn't tied to SIP/Line1 show up as a wrong value or wasted work.
    static const std::string reply =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Response>\n"
        "  <APIVersion>1.0</APIVersion>\n"
        "  <Status><Code>0</Code><Text>OK</Text></Status>\n"
        "  <EndpointIdentification><ProductType>QUORIVALLE</ProductType>"
        "<SerialNumber>MACNGY1MzIwYWZhYTQ0MTEzMGYwZjU2YmE5MmMwNjljYTY2YTg0MzI1Zg==</SerialNumber>"
        "</EndpointIdentification>\n"
        "  <Provisioning><Interval>86400</Interval><SyncTime>1345625887</SyncTime></Provisioning>\n"
        "  <SIP>\n"
        "    <Transport>TLS</Transport>\n"
        "    <Line1>\n"
        "      <URI>alice.example@sip.example.org</URI>\n"
        "      <AuthName>alice.example</AuthName>\n"
        "      <Password><![CDATA[s3cr&t-P4ss]]></Password>\n"
        "      <Proxy><AutoMode>off</AutoMode><Proxy1>proxy1.sip.example.org:5061</Proxy1>"
        "<Proxy2>proxy2.sip.example.org:5061</Proxy2></Proxy>\n"
        "      <DisplayName>Alice Example</DisplayName>\n"
        "    </Line1>\n"
        "    <Line2><URI></URI><AuthName></AuthName></Line2>\n"
        "  </SIP>\n"
        "  <H323><Enabled>off</Enabled><Gatekeeper>gk.example.org</Gatekeeper></H323>\n"
        "  <Directory><Server>https://dir.example.org/v1</Server><Page>50</Page></Directory>\n"
        "</Response>\n";
    return reply;
}

// The order is a contract: ReadWithOurs fills its array in the same order, and main relies on
// index 1 being the URI. The leading ".//" makes each path relative, so it needs a context node to
// start from.
constexpr std::array<const char*, 6> kPaths = {
    ".//SIP/Line1/AuthName",       ".//SIP/Line1/URI",          ".//SIP/Line1/Password",
    ".//SIP/Line1/Proxy/AutoMode", ".//SIP/Line1/Proxy/Proxy1", ".//SIP/Line1/DisplayName"};

// libxml2's reading: the document, then each path's first match as text.
std::array<std::string, 6> ReadWithLibxml2(const std::string& text) {
    // A document that fails to parse yields six empty strings, and a path without a match leaves
    // its own slot empty.
    std::array<std::string, 6> values;
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
    if (doc == nullptr) {
        return values;
    }
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    // The paths are relative, and a new context has no current node; without this line they would
    // have nowhere to start. The document node itself serves as the start, so ".//" reaches the
    // whole tree.
    context->node = reinterpret_cast<xmlNodePtr>(doc);
    for (std::size_t i = 0; i < kPaths.size(); ++i) {
        xmlXPathObjectPtr found =
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(kPaths[i]), context);
        // The evaluation may give no object or an empty node set, so both are ruled out before
        // nodeTab[0] is read.
        if (found && found->nodesetval && found->nodesetval->nodeNr > 0) {
            xmlChar* content = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
            // The content is a buffer owned by the caller. The string copies it first, then
            // xmlFree returns it to libxml2's own allocator.
            values[i] = reinterpret_cast<const char*>(content);
            xmlFree(content);
        }
        xmlXPathFreeObject(found);
    }
    // The context refers to the document's nodes, so it goes before the document.
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
    return values;
}

// Reads the same six values through the provisioning client, as plain strings that compare
// directly with libxml2's. When the client gives no result all six stay empty.
std::array<std::string, 6> ReadWithOurs(const std::string& text) {
    std::array<std::string, 6> values;
    const std::optional<orvo::ZVProvisioningResult> result = orvo::provisioningData(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QString());
    if (result) {
        // Same order as kPaths. The auto mode is a flag here, so it is turned back into the
        // reply's own word: the "off" in the reply gives false and then "off" again, which matches
        // libxml2's text.
        values = {result->registerAuthName.toStdString(),
                  result->registerURI.toStdString(),
                  result->registerPassword.toStdString(),
                  result->registerProxyAutoMode.value_or(false) ? "on" : "off",
                  result->registerProxy1Address.toStdString(),
                  result->registerDisplayName.toStdString()};
    }
    return values;
}

// The UTF-8 decoding stays inside the loop because libxml2 also starts from the raw bytes.
void BM_ReplyParse_ours(benchmark::State& state) {
    const std::string& reply = Reply();
    for (auto _ : state) {
        std::optional<orvo::ZVProvisioningResult> result = orvo::provisioningData(
            QString::fromUtf8(reply.data(), static_cast<qsizetype>(reply.size())), QString());
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ReplyParse_ours)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_ReplyParse_libxml2(benchmark::State& state) {
    const std::string& reply = Reply();
    for (auto _ : state) {
        std::array<std::string, 6> values = ReadWithLibxml2(reply);
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_ReplyParse_libxml2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

constexpr const char* kRegisterChild = "SIGNIN_BENCH_REGISTER_CHILD";

}  // namespace

// Declared outside the unnamed namespace because they are defined in other source files; inside it
// they would get internal linkage and fail to link.
int RunRegisterBench(int argc, char** argv);
bool InProfileChild();
int RunProfileChild();
int RunStartBench(int argc, char** argv);

// The program plays three parts, told apart before any other work: a profile child, the copy
// inside the namespaces, and the first process, which times the parsing and then starts that copy.
int main(int argc, char** argv) {
    if (InProfileChild()) {
        return RunProfileChild();
    }
    if (bench::InNamespaceCopy(kRegisterChild)) {
        // Both benches run whatever the first returns. A failing start bench gives 1; otherwise
        // the register bench's own status is passed on, so 3 and 0 give 3.
        const int registered = RunRegisterBench(argc, argv);
        return RunStartBench(argc, argv) != 0 ? 1 : registered;
    }
    zor::bench::libxml2::Parser parser;
    const std::array<std::string, 6> ours = ReadWithOurs(Reply());
    const std::array<std::string, 6> theirs = ReadWithLibxml2(Reply());
    // Two failed reads would both be six empty strings and compare equal, so the URI must also be
    // non-empty before the timings mean anything.
    if (ours != theirs || ours[1].empty()) {
        for (std::size_t i = 0; i < kPaths.size(); ++i) {
            std::fprintf(stderr, "%s: ours \"%s\", libxml2 \"%s\"\n", kPaths[i], ours[i].c_str(),
                         theirs[i].c_str());
        }
        return 1;
    }
    std::printf("reply: %zu bytes, six values read alike\n", Reply().size());
    zor::bench::RatioReporter reporter("provisioning reply", "libxml2 xmlReadMemory + XPath");
    // The register bench's own flags are not the library's.
    std::vector<char*> parseArgs;
    for (int i = 0; i < argc; ++i) {
        // The prefix is 11 characters long. argv[0] passes the filter, and the full argv still
        // goes to the namespace copy below, which is where the register flags are wanted.
        if (std::strncmp(argv[i], "--register-", 11) != 0) {
            parseArgs.push_back(argv[i]);
        }
    }
    if (!reporter.RunInterleaved(static_cast<int>(parseArgs.size()), parseArgs.data())) {
        return 1;
    }
    // The target is in nanoseconds: 50000 is the 50 us named at the top, although the benchmark
    // displays microseconds.
    reporter.PrintTarget("reply parse", "BM_ReplyParse_ours", 50000);
    reporter.PrintRatio("reply parse, six paths", "BM_ReplyParse_ours", "BM_ReplyParse_libxml2",
                        1.5);
    // Text left in stdio's buffer would be lost in an exec or duplicated by a fork, so it is
    // written out before the hand-over.
    std::fflush(stdout);
    return bench::ReexecInNamespaces(argc, argv, "-rn", kRegisterChild,
                                     "register bench skipped: network namespaces are refused here");
}
