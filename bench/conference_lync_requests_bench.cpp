// The Lync conference's C3P requests: the largest one (a dial-out addUser
// replacing a call) and an addConference built and written (target: at most
// 50 us each), beside libxml2 building and dumping the dial-out document.

#include <benchmark/benchmark.h>
#include <libxml/tree.h>

#include <string>

#include "Libxml2Reference.h"
#include "RatioReporter.h"
#include "conference/lync/requests/C3PRequest.h"
#include "zor/webapi/lync/Cccp.h"
#include "zor/webapi/lync/ConferenceInfo.h"

namespace {

using namespace conference::lync::requests;
namespace cccp_ns = urn::ietf::params::xml::ns::cccp;
namespace ci_ns = urn::ietf::params::xml::ns::conferenceInfo;

// These strings feed both the request benchmarks and the libxml2 one, so the two dial-out
// documents carry the same participants and lengths. The focus is the user's own URI with
// parameters appended; change one and the other must follow.
const std::string kMe = "sip:alice.andersson@example.com";
const std::string kFocus = "sip:alice.andersson@example.com;gruu;opaque=app:conf:focus:id:K7Q2ZX4B";
const std::string kUser = "sip:+15551234@example.com;user=phone";
const std::string kCallId = "c7d1e0a4-5b2f-4c3e-9a61-0d8f2b7e4c19@10.0.0.7";

// The request is constructed inside the loop, so its construction is timed together with the
// writing.
void BM_DialOutRequest(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        AddUserDialOutRequest request("", kMe, kFocus, kUser, kCallId, "AcF9sL0qQ3uJ7w", kUser,
                                      "a73kszlfl", "8842f0c1");
        // Only the length is kept. The string itself is a temporary that dies at the end of this
        // statement, so its release is timed too.
        bytes = request.ToString().size();
        benchmark::DoNotOptimize(bytes);
    }
    // Set once after the loop: this is the size of the last document written, not a sum over the
    // iterations.
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Like the dial-out case, every iteration builds a fresh request; the written string goes straight
// to DoNotOptimize so that the compiler cannot drop the work.
void BM_AddConferenceRequest(benchmark::State& state) {
    for (auto _ : state) {
        AddConferenceRequest request(kMe, kFocus, "K7Q2ZX4B", true);
        benchmark::DoNotOptimize(request.ToString());
    }
}

// Adds a text element under parent. xmlNewTextChild escapes characters such as & and < in the
// content, where xmlNewChild would read & as the start of an entity reference. libxml2 copies the
// content, so a temporary string made from a literal may die on return.
xmlNodePtr Text(xmlNodePtr parent, xmlNsPtr ns, const char* name, const std::string& text) {
    return xmlNewTextChild(parent, ns, BAD_CAST name, BAD_CAST text.c_str());
}

// The same dial-out document through libxml2's tree and dump.
void BM_Libxml2DialOut(benchmark::State& state) {
    // Computed once before the loop, so the libxml2 time does not include composing this URI, only
    // copying it into the tree and dumping it.
    const std::string referTo = AddUserDialOutRequest::ReferToUri(kUser, kCallId, "a73kszlfl",
                                                                  "8842f0c1", "AcF9sL0qQ3uJ7w");
    for (auto _ : state) {
        xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
        // The root starts without a namespace because a declaration needs a node to hang on;
        // xmlSetNs puts the root into it once it exists.
        xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "request");
        xmlDocSetRootElement(doc, root);
        // A null prefix makes this the default namespace, so elements created with cccp are
        // written without a prefix.
        xmlNsPtr cccp = xmlNewNs(root, BAD_CAST cccp_ns::kNamespace, nullptr);
        xmlSetNs(root, cccp);
        // The prefixed namespaces are declared once on the root and the descendants point to them,
        // so the dump writes each URI once and only prefixes below. The root owns these
        // declarations and they go away with the document.
        xmlNsPtr ci = xmlNewNs(root, BAD_CAST ci_ns::kNamespace, BAD_CAST "ci");
        xmlNsPtr msci = xmlNewNs(root, BAD_CAST ci_ns::kMsciNamespace, BAD_CAST "msci");
        xmlNsPtr mscp = xmlNewNs(root, BAD_CAST cccp_ns::kMscpNamespace, BAD_CAST "mscp");
        xmlNsPtr sep = xmlNewNs(root, BAD_CAST ci_ns::kSepNamespace, BAD_CAST "sep");
        xmlNewProp(root, BAD_CAST "to", BAD_CAST kFocus.c_str());
        xmlNewProp(root, BAD_CAST "from", BAD_CAST kMe.c_str());
        xmlNewProp(root, BAD_CAST "requestId", BAD_CAST "0123456789abcdef");
        xmlNewProp(root, BAD_CAST "C3PVersion", BAD_CAST "1");
        xmlNodePtr addUser = xmlNewChild(root, cccp, BAD_CAST "addUser", nullptr);
        // The attribute is written with its prefix, as mscp:mcuUri, because a default namespace
        // never applies to attributes. The temporary from McuUri lives until the call ends, by
        // which time libxml2 has its own copy. Unlike referTo, this URI is composed in every
        // iteration.
        xmlNewNsProp(addUser, mscp, BAD_CAST "mcuUri",
                     BAD_CAST AddUserDialOutRequest::McuUri(kFocus, AudioVideoConfKey).c_str());
        xmlNodePtr keys = xmlNewChild(addUser, cccp, BAD_CAST "conferenceKeys", nullptr);
        xmlNewProp(keys, BAD_CAST "confEntity", BAD_CAST kFocus.c_str());
        xmlNodePtr user = xmlNewChild(addUser, ci, BAD_CAST "user", nullptr);
        xmlNewProp(user, BAD_CAST "entity", BAD_CAST kUser.c_str());
        Text(user, ci, "display-text", kUser);
        // With null content xmlNewChild returns an empty element, which serves at once as the
        // parent here: roles ends up holding one entry with the text attendee.
        Text(xmlNewChild(user, ci, BAD_CAST "roles", nullptr), ci, "entry", "attendee");
        xmlNodePtr endpoint = xmlNewChild(user, ci, BAD_CAST "endpoint", nullptr);
        xmlNewProp(endpoint, BAD_CAST "entity", BAD_CAST "fedcba9876543210");
        Text(endpoint, msci, "endpoint-uri", kUser);
        Text(endpoint, ci, "joining-method", "dialed-out");
        xmlNodePtr media = xmlNewChild(endpoint, ci, BAD_CAST "media", nullptr);
        xmlNewProp(media, BAD_CAST "id", BAD_CAST "audio");
        Text(media, ci, "type", "audio");
        Text(media, ci, "status", "sendrecv");
        Text(endpoint, msci, "refer-to-uri", referTo);
        Text(xmlNewChild(endpoint, msci, BAD_CAST "clientInfo", nullptr), msci, "conversation-id",
             "AcF9sL0qQ3uJ7w");
        xmlNewChild(endpoint, sep, BAD_CAST "separator", nullptr);
        Text(endpoint, msci, "languages", "en-US");
        zor::bench::libxml2::Dump(doc);
        // Frees the nodes, attributes and namespace declarations in one call, so no node pointer
        // from this iteration may be used afterwards. Without it each iteration would leak a whole
        // document.
        xmlFreeDoc(doc);
    }
}

// The function names double as the benchmark names that main passes to the reporter as strings, so
// renaming one means changing both.
BENCHMARK(BM_DialOutRequest)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Libxml2DialOut)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AddConferenceRequest)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    const zor::bench::libxml2::Parser parser;
    zor::bench::RatioReporter reporter("velmora", "libxml2");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    // The limit is in nanoseconds, 50e3 being 50 us; the microsecond unit set at registration only
    // affects how the benchmark output is displayed.
    reporter.PrintTarget("dial-out addUser built and written", "BM_DialOutRequest", 50e3);
    reporter.PrintTarget("addConference built and written", "BM_AddConferenceRequest", 50e3);
    // No limit is passed for this ratio, unlike the two absolute targets above.
    reporter.PrintRatio("dial-out addUser built and written vs libxml2 tree and dump",
                        "BM_DialOutRequest", "BM_Libxml2DialOut", std::nullopt);
    return 0;
}
