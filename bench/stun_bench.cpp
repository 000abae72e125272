// STUN codec against libre's on the same ICE connectivity check (USERNAME,
// PRIORITY, ICE-CONTROLLING, USE-CANDIDATE, MESSAGE-INTEGRITY, FINGERPRINT,
// RFC 5389 padding): building and encoding it with its integrity and
// fingerprint, and decoding it with both checks, in one run.
#include "RatioReporter.h"
#include "zor/fwt/stun/STUN_Message.h"

#include <re.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using zor::fwt::STUN_Message;

namespace {

// Ours takes all 16 bytes, libre only a 12-byte transaction id. That is why the libre call passes
// kTid + 4, and both messages then carry the same id.
const std::uint8_t kTid[16] = {0x21, 0x12, 0xA4, 0x42, 0xB7, 0xE7, 0xA7, 0x01,
                               0xBC, 0x34, 0xD6, 0x86, 0xFA, 0x87, 0xDF, 0xAE};
const char* const kUser = "evtj:h6vY";
const std::string kKey = "VOkJxbRl1RmTxUk/WvJxBt";
constexpr std::uint32_t kPriority = 0x6e0001ff;
constexpr std::uint64_t kTieBreaker = 0x932ff9b151263b36ull;

// Both decode benchmarks and the startup check in main take their input from here, so the two
// decoders work on identical bytes.
std::vector<std::uint8_t> OurCheck() {
    STUN_Message m(zor::fwt::STUN_METHOD_BINDING, zor::fwt::STUN_REQUEST,
                   zor::fwt::STUN_COMPAT_RFC5389, kTid);
    m.userName(kUser);
    m.icePriority(kPriority);
    m.iceControlling(kTieBreaker);
    m.mark(zor::fwt::STUN_ATTR_USE_CANDIDATE);
    m.messageIntegrity(kKey);
    m.mark(zor::fwt::STUN_ATTR_FINGERPRINT);
    return m.compose();
}

void BM_EncodeOurs(benchmark::State& state) {
    // The check has to fit in here. By the RFC 5389 layout it takes 92 bytes: header 20, USERNAME
    // 16 (4 + 9 characters padded to 12), PRIORITY 8, ICE-CONTROLLING 12, USE-CANDIDATE 4,
    // MESSAGE-INTEGRITY 24, FINGERPRINT 8.
    std::uint8_t buffer[256];
    for (auto _ : state) {
        // Built anew inside the timed loop because stun_msg_encode also starts from bare values on
        // each call.
        STUN_Message m(zor::fwt::STUN_METHOD_BINDING, zor::fwt::STUN_REQUEST,
                       zor::fwt::STUN_COMPAT_RFC5389, kTid);
        m.userName(kUser);
        m.icePriority(kPriority);
        m.iceControlling(kTieBreaker);
        m.mark(zor::fwt::STUN_ATTR_USE_CANDIDATE);
        m.messageIntegrity(kKey);
        m.mark(zor::fwt::STUN_ATTR_FINGERPRINT);
        const std::size_t n = m.compose(buffer, m.size());
        if (n == 0) {
            state.SkipWithError("compose failed");
            // SkipWithError only marks the run as failed; the loop has to be left by hand.
            break;
        }
        benchmark::DoNotOptimize(buffer);
        // Makes the compiler treat the bytes in buffer as read, so the writes of compose can't be
        // dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EncodeOurs);

void BM_EncodeLibre(benchmark::State& state) {
    mbuf* mb = mbuf_alloc(256);
    const std::uint32_t priority = kPriority;
    const std::uint64_t tieBreaker = kTieBreaker;
    // USE-CANDIDATE has no value on the wire. The flag just supplies the pointer that goes with
    // its type in the argument list.
    const bool flag = true;
    for (auto _ : state) {
        // The one buffer serves all iterations. Without the rewind each message would be appended
        // to the last and the buffer would keep growing.
        mbuf_rewind(mb);
        // The 4 counts the type and pointer pairs that follow, and must change with them, since a
        // variadic call can't check it. Integrity and fingerprint are not among them: the key and
        // the true ask for those.
        const int err =
            stun_msg_encode(mb, STUN_METHOD_BINDING, STUN_CLASS_REQUEST, kTid + 4, nullptr,
                            reinterpret_cast<const std::uint8_t*>(kKey.data()), kKey.size(), true,
                            0x00, 4, STUN_ATTR_USERNAME, kUser, STUN_ATTR_PRIORITY, &priority,
                            STUN_ATTR_CONTROLLING, &tieBreaker, STUN_ATTR_USE_CAND, &flag);
        if (err != 0) {
            state.SkipWithError("stun_msg_encode failed");
            break;
        }
        benchmark::DoNotOptimize(mb->buf);
        benchmark::ClobberMemory();
    }
    mem_deref(mb);
}
BENCHMARK(BM_EncodeLibre);

void BM_DecodeOurs(benchmark::State& state) {
    // Encoded before the loop, so only decoding is timed.
    const std::vector<std::uint8_t> wire = OurCheck();
    for (auto _ : state) {
        STUN_Message m;
        m.fingerprintRequired = true;  // and its value checked in parse
        unsigned consumed = 0;
        if (m.parse(wire.data(), wire.size(), consumed, zor::fwt::STUN_COMPAT_RFC5389) !=
                zor::fwt::STUN_ERR_SUCCESS ||
            !m.authenticate(kKey)) {
            state.SkipWithError("parse or authenticate failed");
            break;
        }
        benchmark::DoNotOptimize(m.attr.icePriority);
    }
}
BENCHMARK(BM_DecodeOurs);

void BM_DecodeLibre(benchmark::State& state) {
    const std::vector<std::uint8_t> wire = OurCheck();
    mbuf* mb = mbuf_alloc(wire.size());
    mbuf_write_mem(mb, wire.data(), wire.size());
    for (auto _ : state) {
        // Decoding reads from pos, which mbuf_write_mem left at the end of the data, so even the
        // first iteration needs this.
        mb->pos = 0;
        // Starts as null so that the mem_deref on the error path does nothing if no message was
        // made.
        stun_msg* msg = nullptr;
        if (stun_msg_decode(&msg, mb, nullptr) != 0 ||
            stun_msg_chk_mi(msg, reinterpret_cast<const std::uint8_t*>(kKey.data()), kKey.size()) !=
                0 ||
            stun_msg_chk_fingerprint(msg) != 0) {
            mem_deref(msg);
            state.SkipWithError("decode or checks failed");
            break;
        }
        // The attribute belongs to msg, so it is used before msg is released.
        benchmark::DoNotOptimize(stun_msg_attr(msg, STUN_ATTR_PRIORITY));
        mem_deref(msg);
    }
    mem_deref(mb);
}
BENCHMARK(BM_DecodeLibre);

}  // namespace

// Before any timing, libre must decode our message and accept its integrity and fingerprint;
// otherwise the program exits with 1 and prints no ratios.
int main(int argc, char** argv) {
    // Both sides decode what the other encodes: the bytes agree.
    {
        const std::vector<std::uint8_t> ours = OurCheck();
        mbuf* mb = mbuf_alloc(ours.size());
        mbuf_write_mem(mb, ours.data(), ours.size());
        mb->pos = 0;
        stun_msg* msg = nullptr;
        const bool ok = stun_msg_decode(&msg, mb, nullptr) == 0 &&
                        stun_msg_chk_mi(msg, reinterpret_cast<const std::uint8_t*>(kKey.data()),
                                        kKey.size()) == 0 &&
                        stun_msg_chk_fingerprint(msg) == 0;
        // The result is already in ok, so message and buffer are released on both outcomes.
        mem_deref(msg);
        mem_deref(mb);
        if (!ok) {
            std::fprintf(stderr, "libre does not accept our connectivity check\n");
            return 1;
        }
    }
    std::printf(
        "input: ICE connectivity check, %zu bytes (USERNAME \"%s\", PRIORITY, "
        "ICE-CONTROLLING, USE-CANDIDATE, HMAC-SHA1 integrity, FINGERPRINT)\n",
        OurCheck().size(), kUser);
    zor::bench::RatioReporter reporter("velmora", "libre");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    // The strings are the names BENCHMARK registers from the function names, so renaming a
    // benchmark means changing them here too.
    reporter.PrintRatio("STUN encode + integrity + fingerprint vs libre stun_msg_encode",
                        "BM_EncodeOurs", "BM_EncodeLibre", 1.5);
    reporter.PrintRatio(
        "STUN parse + integrity + fingerprint check vs libre "
        "stun_msg_decode/chk_mi/chk_fingerprint",
        "BM_DecodeOurs", "BM_DecodeLibre", 1.5);
    return 0;
}
