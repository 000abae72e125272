// BFCP codec against libre's on one 30-attribute message (every attribute
// type, groups nested two deep, padded strings and lists): parsing and
// composing it, in one run.
#include "RatioReporter.h"
#include "bfcp/BfcpMessage.h"
#include "bfcp/NetMessage.h"

#include <stdint.h>
// libre after everything else: it defines short macros.
#include <re.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// Or-ed into an attribute type to set its mandatory bit. FLOOR-REQUEST-ID is encoded without it,
// so the message has attributes of both kinds.
constexpr int M = BFCP_MANDATORY;
// Top-level attributes of the message; with the 12 nested ones, 30.
constexpr unsigned kTopLevel = 18;

// These go to libre's variadic encoder by address, so their types have to be exactly the ones it
// reads. Another integer width would compile and still be misread.
const uint16_t kBeneficiary = 0x1234, kFloor = 7, kRequest = 9, kGroup = 5, kBy = 3;
const bfcp_priority kPriority = BFCP_PRIO_HIGH;
const bfcp_reqstatus kGranted = {BFCP_GRANTED, 2};
const bfcp_reqstatus kPending = {BFCP_PENDING, 1};
// The type sits in the upper seven bits of the octet, so 40 is stored as 80 with the lowest bit
// clear.
uint8_t g_unknownType = 40 << 1;
const bfcp_errcode kError = {BFCP_UNKNOWN_MAND_ATTR, &g_unknownType, 1};
bfcp_attrib g_attrs[] = {BFCP_FLOOR_ID, BFCP_USER_URI, BFCP_OVERALL_REQ_STATUS};
// The count must match the array. Three one-octet entries after the two-octet attribute header
// make 5 octets, so the list needs 3 octets of padding to reach a multiple of four.
const bfcp_supattr kSupAttr = {g_attrs, 3};
bfcp_prim g_prims[] = {BFCP_FLOOR_REQUEST, BFCP_HELLO, BFCP_HELLO_ACK};
const bfcp_supprim kSupPrim = {g_prims, 3};

// Every type once at the top level, the five groups holding 12 more,
// FLOOR-REQUEST-INFORMATION two deep.
int LibreEncode(mbuf* mb) {
    // Each attribute is a triple: type, number of attributes nested in it, and pointer to its
    // value. A group's members follow it directly, and kTopLevel leaves them out. The counts must
    // agree with the list, because a variadic call has no other way to know where a group or the
    // message ends.
    return bfcp_msg_encode(
        mb, 1, false, BFCP_FLOOR_REQUEST_STATUS, 0x01020304, 0xABCD, 2, kTopLevel,
        BFCP_BENEFICIARY_ID | M, 0, &kBeneficiary, BFCP_FLOOR_ID | M, 0, &kFloor,
        BFCP_FLOOR_REQUEST_ID, 0, &kRequest, BFCP_PRIORITY | M, 0, &kPriority,
        BFCP_REQUEST_STATUS | M, 0, &kGranted, BFCP_ERROR_CODE | M, 0, &kError, BFCP_ERROR_INFO | M,
        0, "error info", BFCP_PART_PROV_INFO | M, 0, "provided", BFCP_STATUS_INFO | M, 0, "status",
        BFCP_SUPPORTED_ATTRS | M, 0, &kSupAttr, BFCP_SUPPORTED_PRIMS | M, 0, &kSupPrim,
        BFCP_USER_DISP_NAME | M, 0, "Alice", BFCP_USER_URI | M, 0, "sip:alice@example.org",
        BFCP_BENEFICIARY_INFO | M, 2, &kGroup, BFCP_USER_DISP_NAME | M, 0, "Bob", BFCP_USER_URI | M,
        0, "sip:bob@example.org", BFCP_REQUESTED_BY_INFO | M, 2, &kBy, BFCP_USER_DISP_NAME | M, 0,
        "Carol", BFCP_USER_URI | M, 0, "sip:carol@example.org", BFCP_FLOOR_REQ_STATUS | M, 2,
        &kFloor, BFCP_REQUEST_STATUS | M, 0, &kPending, BFCP_STATUS_INFO | M, 0, "floor",
        BFCP_OVERALL_REQ_STATUS | M, 2, &kRequest, BFCP_REQUEST_STATUS | M, 0, &kGranted,
        BFCP_STATUS_INFO | M, 0, "overall", BFCP_FLOOR_REQ_INFO | M, 3, &kRequest,
        BFCP_OVERALL_REQ_STATUS | M, 1, &kRequest, BFCP_REQUEST_STATUS | M, 0, &kGranted,
        BFCP_FLOOR_REQ_STATUS | M, 0, &kFloor, BFCP_PRIORITY | M, 0, &kPriority);
}

// The message as libre encodes it.
const bfcp::NetMessage& Wire() {
    // Encoded once, on first use, and shared by the check in `main` and the benchmarks, so both
    // parsers read the same octets.
    static const bfcp::NetMessage wire = [] {
        mbuf* mb = mbuf_alloc(1024);
        if (LibreEncode(mb) != 0) {
            std::fprintf(stderr, "libre could not encode the message\n");
            std::abort();
        }
        // The buffer was written from its start, so `end` is the length of the message. The buffer
        // is released before the return, so the NetMessage needs its own copy of the bytes.
        bfcp::NetMessage out(mb->buf, mb->end);
        mem_deref(mb);
        return out;
    }();
    return wire;
}

void BM_ParseOurs(benchmark::State& state) {
    const bfcp::NetMessage& wire = Wire();
    for (auto _ : state) {
        // A fresh message per iteration puts construction and destruction inside the time, as
        // allocation and release are for libre's decoder.
        bfcp::BfcpMessage m;
        m.Parse(wire);
        benchmark::DoNotOptimize(m.GetTransactionId());
    }
}
BENCHMARK(BM_ParseOurs);

void BM_ParseLibre(benchmark::State& state) {
    const bfcp::NetMessage& wire = Wire();
    mbuf* mb = mbuf_alloc(wire.size());
    mbuf_write_mem(mb, wire.data(), wire.size());
    for (auto _ : state) {
        // Writing left the position at the end, and decoding moves it too. Without the rewind the
        // decoder would find no message to read.
        mb->pos = 0;
        bfcp_msg* msg = nullptr;
        if (bfcp_msg_decode(&msg, mb) != 0) {
            state.SkipWithError("libre decode failed");
            // Leaves by `break` and not by `return`, so the buffer is still released after the
            // loop.
            break;
        }
        benchmark::DoNotOptimize(msg);
        // The decoder allocates a message on each call, so it is released within the iteration and
        // its cost counts.
        mem_deref(msg);
    }
    mem_deref(mb);
}
BENCHMARK(BM_ParseLibre);

void BM_ComposeOurs(benchmark::State& state) {
    bfcp::BfcpMessage m;
    // Parsing happens once, ahead of the loop, so just Compose is timed. The libre side has no
    // parsed message and encodes straight from the constants.
    m.Parse(Wire());
    for (auto _ : state) {
        auto out = m.Compose();
        benchmark::DoNotOptimize(out->data());
    }
}
BENCHMARK(BM_ComposeOurs);

void BM_ComposeLibre(benchmark::State& state) {
    mbuf* mb = mbuf_alloc(1024);
    for (auto _ : state) {
        // The rewind lets one buffer serve all iterations, so its allocation stays outside the
        // time.
        mbuf_rewind(mb);
        if (LibreEncode(mb) != 0) {
            state.SkipWithError("libre encode failed");
            break;
        }
        benchmark::DoNotOptimize(mb->buf);
    }
    mem_deref(mb);
}
BENCHMARK(BM_ComposeLibre);

}  // namespace

int main(int argc, char** argv) {
    // Our parse and compose give back libre's octets.
    {
        bfcp::BfcpMessage m;
        m.Parse(Wire());
        auto out = m.Compose();
        // The null and size tests come first, so memcmp runs only on two buffers of equal length.
        // Any difference ends the program before timing, since two encoders with different output
        // would not be doing comparable work.
        if (!out || out->size() != Wire().size() ||
            std::memcmp(out->data(), Wire().data(), Wire().size()) != 0) {
            std::fprintf(stderr, "our compose differs from libre's encoding\n");
            return 1;
        }
        std::printf("input: FLOOR-REQUEST-STATUS, %zu bytes, 30 attributes (18 top level)\n",
                    Wire().size());
    }
    zor::bench::RatioReporter reporter("velmora", "libre");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    // Only these two runs have an absolute target, 5000 ns each. A run without a result is
    // skipped.
    for (const char* run : {"BM_ParseOurs", "BM_ComposeOurs"}) {
        if (auto ns = reporter.Nanoseconds(run)) {
            reporter.PrintNote("%s: %.0f ns (target < 5000 ns) %s\n", run, *ns,
                               *ns < 5000 ? "met" : "MISSED");
        }
    }
    reporter.PrintRatio("BFCP parse vs libre bfcp_msg_decode", "BM_ParseOurs", "BM_ParseLibre",
                        std::nullopt);
    reporter.PrintRatio("BFCP compose vs libre bfcp_msg_encode", "BM_ComposeOurs",
                        "BM_ComposeLibre", std::nullopt);
    return 0;
}
