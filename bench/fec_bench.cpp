// x-ulpfecuc cost at FEC level 7: the encoder filter on whole video frames
// of 12 and 50 Mbit/s at 30 fps (1200-byte payloads), and the decoder filter
// repairing the same frames with every group missing as many media packets
// as it has FEC packets (the most it can rebuild). Both are set against
// isa-l coding the same groups with the same generator rows (ec_encode_data;
// for repair gf_invert_matrix first), the library a user would take for the
// Reed-Solomon part alone. Target: encoding at 12 Mbit/s takes under 2 % of
// one core.
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/XULPFECDecoderFilter.h"
#include "zor/medialib/XULPFECEncoderFilter.h"
#include "zor/medialib/galois.h"
#include "zor/medialib/mem_block.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <isa-l/erasure_code.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace zor::medialib;

// The filters take this level through set_fec_level and the isa-l baselines through
// xulpfec_fec_packets, so a change here moves both sides of each ratio together.
constexpr unsigned kLevel = 7;
constexpr std::uint32_t kPayload = 1200;
// Enters twice: it sets how many bytes one frame holds, and main turns time per frame into a share
// of one second with it.
constexpr unsigned kFps = 30;

std::uint32_t FrameBytes(std::int64_t mbps) {
    // Integer division drops the fraction: 12 Mbit/s gives 50000 bytes a frame, 50 Mbit/s gives
    // 208333.
    return static_cast<std::uint32_t>(mbps * 1000000 / 8 / kFps);
}

std::vector<std::uint32_t> PayloadLengths(std::int64_t mbps) {
    std::vector<std::uint32_t> lengths;
    // Cuts full payloads until the rest fits in one, so only the last length can be short. 50000
    // bytes become 41 packets of 1200 and one of 800; 208333 become 173 of 1200 and one of 733.
    // Zero bytes would give an empty list.
    for (std::uint32_t left = FrameBytes(mbps); left > 0;) {
        const std::uint32_t n = std::min(left, kPayload);
        lengths.push_back(n);
        left -= n;
    }
    return lengths;
}

// Media blocks over one buffer; the last carries the marker.
struct Frame {
    explicit Frame(const std::vector<std::uint32_t>& lengths) {
        std::uint32_t total = 0;
        for (std::uint32_t l : lengths) {
            total += l;
        }
        // The buffer gets its final size before any block points into it; growing it later would
        // leave the data pointers dangling.
        bytes.resize(total);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // A fixed pattern keeps runs comparable; the shifted term changes every 512 bytes, so
            // the 256-byte cycle of the product does not simply repeat through the frame.
            bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
        }
        std::uint32_t at = 0;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            auto b = std::make_unique<mem_block>();
            b->data = bytes.data() + at;
            b->length = lengths[i];
            b->payload_type = 96;
            b->sequence_number = static_cast<std::uint16_t>(i);
            b->flags = i + 1 == lengths.size() ? MEMBLK_FLAG_MARKER : 0u;
            at += lengths[i];
            if (!blocks.empty()) {
                // Links the chain through raw pointers. They stay valid while the vector grows
                // because each block is its own heap object, and the Frame must outlive every use
                // of the chain.
                blocks.back()->next = b.get();
            }
            blocks.push_back(std::move(b));
        }
    }
    // Needs at least one block, so the lengths given to the constructor must not be empty.
    mem_block* head() { return blocks.front().get(); }

    std::vector<std::uint8_t> bytes;
    std::vector<std::unique_ptr<mem_block>> blocks;
};

// Calls back with each frame that reaches it.
class Sink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "Sink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        // Copying is off unless asked for, so the timed loops pay almost nothing here. When on,
        // bytes are copied out because the source buffers may be gone by the time the caller reads
        // them.
        if (keep) {
            // Each call replaces the previous packets, so Received depends on the encoder
            // delivering media and FEC packets in one chain.
            kept.clear();
            for (const mem_block* b = block; b != nullptr; b = b->next) {
                kept.emplace_back(b->data, b->data + b->length);
                flags.push_back(b->flags);
            }
        }
        benchmark::DoNotOptimize(block);
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }

    bool keep = false;
    std::vector<std::vector<std::uint8_t>> kept;
    std::vector<std::uint32_t> flags;
};

// Group sizes as the encoder forms them: 16, then the rest.
std::vector<unsigned> Groups(std::size_t packets) {
    std::vector<unsigned> groups;
    for (std::size_t left = packets; left > 0;) {
        // For 42 packets this yields 16, 16, 10. The split has to match the encoder's, or the
        // isa-l runs measure different work and Received drops the wrong packets.
        const auto k = static_cast<unsigned>(std::min<std::size_t>(left, XULPFEC_MAX_GROUP_SIZE));
        groups.push_back(k);
        left -= k;
    }
    return groups;
}

void BM_FecEncode(benchmark::State& state) {
    Frame frame(PayloadLengths(state.range(0)));
    XULPFECEncoderFilter encoder;
    Sink sink;
    encoder.find_pin(OUT_PIN_NAME)->connect(&sink.input());
    encoder.set_ptype(120);
    encoder.set_fec_level(kLevel);
    mem_block* last = frame.blocks.back().get();
    for (auto _ : state) {
        // Sets the marker afresh on every pass, since the same blocks are sent again and again and
        // each pass must present a complete frame, whatever the previous one left in the flags.
        last->flags |= MEMBLK_FLAG_MARKER;
        encoder.OnFrame(nullptr, frame.head());
    }
    // Counts media bytes only, as the isa-l run does; FEC output is not part of the throughput.
    state.SetBytesProcessed(state.iterations() * frame.bytes.size());
}
// The argument becomes the rate in state.range(0) and part of the benchmark's name, which main
// uses to look up results, so its list of rates must agree with these.
BENCHMARK(BM_FecEncode)->Arg(12)->Arg(50)->Repetitions(5)->ReportAggregatesOnly(true);

// isa-l over the same groups: parity of each group's payloads (padded to the
// longest) with the scaled Cauchy rows.
struct IsalCode {
    // isa-l expands every coefficient into 32 bytes, so a group of 16 with 8 parity rows would
    // need 4096.
    explicit IsalCode(unsigned k, unsigned m) : k(k), m(m), tables(32 * k * m) {
        const galois::Matrix g = galois::RSCodesCreateSfBEncodingMatrix(k, m);
        std::vector<std::uint8_t> rows(m * k);
        for (unsigned i = 0; i < m; ++i) {
            // The generator's first k rows stand for the media packets themselves, so parity row i
            // sits at k + i. Only the parity rows are copied, packed k bytes apart as isa-l
            // expects.
            std::memcpy(rows.data() + i * k, g.getRow(k + i), k);
        }
        ec_init_tables(static_cast<int>(k), static_cast<int>(m), rows.data(), tables.data());
    }
    unsigned k;
    unsigned m;
    std::vector<std::uint8_t> tables;
};

void BM_IsalEncode(benchmark::State& state) {
    galois::RSCodesInit();
    const auto lengths = PayloadLengths(state.range(0));
    Frame frame(lengths);
    std::vector<IsalCode> codes;
    // Tables are made before the timed loop, one set per group, so the loop measures coding alone.
    for (unsigned k : Groups(lengths.size())) {
        codes.emplace_back(k, xulpfec_fec_packets(kLevel, k));
    }
    // Room for 8 parity packets, shared by all groups and overwritten by each; xulpfec_fec_packets
    // must not return more at this level.
    std::vector<std::vector<std::uint8_t>> parity(8, std::vector<std::uint8_t>(kPayload));
    for (auto _ : state) {
        std::size_t at = 0;
        for (const IsalCode& code : codes) {
            std::uint8_t* data[XULPFEC_MAX_GROUP_SIZE];
            std::uint8_t* out[8];
            for (unsigned i = 0; i < code.k; ++i) {
                data[i] = frame.blocks[at + i]->data;
            }
            for (unsigned i = 0; i < code.m; ++i) {
                out[i] = parity[i].data();
            }
            ec_encode_data(static_cast<int>(frame.blocks[at]->length), static_cast<int>(code.k),
                           static_cast<int>(code.m), const_cast<std::uint8_t*>(code.tables.data()),
                           data, out);
            benchmark::DoNotOptimize(out[0][0]);
            at += code.k;
        }
    }
    state.SetBytesProcessed(state.iterations() * frame.bytes.size());
}
BENCHMARK(BM_IsalEncode)->Arg(12)->Arg(50)->Repetitions(5)->ReportAggregatesOnly(true);

// The encoder's frame as received with the first m media packets of every
// group lost.
struct Received {
    explicit Received(std::int64_t mbps) {
        const auto lengths = PayloadLengths(mbps);
        Frame frame(lengths);
        XULPFECEncoderFilter encoder;
        Sink sink;
        sink.keep = true;
        encoder.find_pin(OUT_PIN_NAME)->connect(&sink.input());
        encoder.set_ptype(120);
        encoder.set_fec_level(kLevel);
        encoder.OnFrame(nullptr, frame.head());
        std::vector<bool> lost(sink.kept.size(), false);
        std::size_t at = 0;
        for (unsigned k : Groups(lengths.size())) {
            const unsigned m = xulpfec_fec_packets(kLevel, k);
            for (unsigned i = 0; i < m && i < k; ++i) {
                // The index counts media packets only, which is right as long as all media packets
                // come before the FEC packets in the encoder's output.
                lost[at + i] = true;
            }
            at += k;
            repaired += std::min(m, k);
        }
        // Reserving the upper bound keeps the outer vector from reallocating while blocks hold
        // pointers to its contents.
        payload.reserve(sink.kept.size());
        for (std::size_t i = 0; i < sink.kept.size(); ++i) {
            if (lost[i]) {
                continue;
            }
            payload.push_back(sink.kept[i]);
            auto b = std::make_unique<mem_block>();
            b->data = payload.back().data();
            b->length = static_cast<std::uint32_t>(payload.back().size());
            b->flags = sink.flags[i];
            b->payload_type = (sink.flags[i] & MEMBLK_FLAG_PROTECTION) ? 120 : 96;
            // Numbered by position before the loss, so dropped packets leave gaps in the sequence.
            b->sequence_number = static_cast<std::uint16_t>(i);
            if (!blocks.empty()) {
                blocks.back()->next = b.get();
            }
            blocks.push_back(std::move(b));
        }
        bytes = FrameBytes(mbps);
    }
    std::vector<std::vector<std::uint8_t>> payload;
    std::vector<std::unique_ptr<mem_block>> blocks;
    std::uint32_t bytes = 0;
    unsigned repaired = 0;
};

void BM_FecRepair(benchmark::State& state) {
    Received received(state.range(0));
    XULPFECDecoderFilter decoder;
    Sink sink;
    decoder.find_pin(OUT_PIN_NAME)->connect(&sink.input());
    for (auto _ : state) {
        decoder.OnFrame(nullptr, received.blocks.front().get());
    }
    // The decoder is created for each run and its count covers all passes, so it must equal the
    // losses per frame times the iterations. A run that skipped repairs would look fast, hence it
    // is reported as an error.
    if (decoder.get_statistics().restored != received.repaired * state.iterations()) {
        state.SkipWithError("not every lost packet was rebuilt");
    }
    state.SetBytesProcessed(state.iterations() * received.bytes);
}
BENCHMARK(BM_FecRepair)->Arg(12)->Arg(50)->Repetitions(5)->ReportAggregatesOnly(true);

// isa-l rebuilding the same rows: invert the surviving rows, then code.
void BM_IsalRepair(benchmark::State& state) {
    galois::RSCodesInit();
    const auto lengths = PayloadLengths(state.range(0));
    Frame frame(lengths);
    const auto groups = Groups(lengths.size());
    // Parity stays zero-filled, so the output is not the lost payload; the run measures only the
    // work, which does not depend on the byte values.
    std::vector<std::vector<std::uint8_t>> parity(8, std::vector<std::uint8_t>(kPayload));
    std::vector<std::vector<std::uint8_t>> rebuilt(8, std::vector<std::uint8_t>(kPayload));
    std::vector<std::uint8_t> tables(32 * 16 * 8);
    for (auto _ : state) {
        std::size_t at = 0;
        for (unsigned k : groups) {
            const unsigned m = std::min(xulpfec_fec_packets(kLevel, k), k);
            // Built inside the timed loop, so the matrix, its inversion and the table setup all
            // count towards repair time, unlike the setup in BM_IsalEncode.
            const galois::Matrix g = galois::RSCodesCreateSfBEncodingMatrix(k, m);
            // Rows m..k-1 of the data survive; parity 0..m-1 stand in for 0..m-1.
            std::uint8_t rows[16 * 16];
            std::uint8_t inverse[16 * 16];
            for (unsigned r = 0; r < k; ++r) {
                // With k = 10 and m = 3, rows 0 to 2 come from generator rows 10 to 12 and rows 3
                // to 9 from the same-numbered data rows.
                std::memcpy(rows + r * k, g.getRow(r < m ? k + r : r), k);
            }
            // The inversion destroys its input, which is why rows is filled again for each group.
            gf_invert_matrix(rows, inverse, static_cast<int>(k));
            // Row i of the inverse yields data packet i, and packets 0 to m-1 are the lost ones,
            // so the first m rows suffice.
            ec_init_tables(static_cast<int>(k), static_cast<int>(m), inverse, tables.data());
            std::uint8_t* sources[16];
            std::uint8_t* out[8];
            for (unsigned r = 0; r < k; ++r) {
                // Must follow the order in which rows was filled, since column r of the inverse
                // multiplies source r.
                sources[r] = r < m ? parity[r].data() : frame.blocks[at + r]->data;
            }
            for (unsigned i = 0; i < m; ++i) {
                out[i] = rebuilt[i].data();
            }
            ec_encode_data(static_cast<int>(kPayload), static_cast<int>(k), static_cast<int>(m),
                           tables.data(), sources, out);
            benchmark::DoNotOptimize(out[0][0]);
            at += k;
        }
    }
    state.SetBytesProcessed(state.iterations() * frame.bytes.size());
}
BENCHMARK(BM_IsalRepair)->Arg(12)->Arg(50)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("x-ulpfecuc filter", "isa-l");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    for (int mbps : {12, 50}) {
        const std::string arg = "/" + std::to_string(mbps);
        const zor::bench::Items items{1, "frame", static_cast<double>(FrameBytes(mbps))};
        reporter.PrintRatio("level-7 encode at " + std::to_string(mbps) + " Mbit/s",
                            "BM_FecEncode" + arg, "BM_IsalEncode" + arg, std::nullopt, items);
        reporter.PrintRatio("level-7 repair at " + std::to_string(mbps) + " Mbit/s",
                            "BM_FecRepair" + arg, "BM_IsalRepair" + arg, std::nullopt, items);
    }
    // Yields nothing when the benchmark has no result, and then the note is left out.
    if (auto ns = reporter.Nanoseconds("BM_FecEncode/12")) {
        // One iteration is one frame: 100000 ns times 30 is 3 ms per second, or 0.3 %. The 2 %
        // limit is reached at about 667 microseconds a frame. A missed target is only printed; the
        // exit code stays 0.
        const double share = *ns * kFps / 1e9 * 100;
        reporter.PrintNote(
            "level-7 encode at 12 Mbit/s, 30 fps: %.2f %% of one core (target < 2) %s\n", share,
            share < 2 ? "met" : "MISSED");
    }
    return 0;
}
