// The H.224 camera-control decoder (FECCDecoderFilter) and the state keeper
// behind it.
//
// Input: records of one length byte (capped at what is left) and that many
// frame bytes; each frame goes through the decoder into the state keeper.
// Checks: every message passed on is in range (actions, source numbers,
// names, presets), the keeper answers only what a list said, and a decoded
// message written again by the encoder decodes to the same message.
#include "zor/medialib/FECCDecoderFilter.h"
#include "zor/medialib/FECCEncoderFilter.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/FECCStateKeeperFilter.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/mem_block.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

using namespace zor::medialib;

namespace {

// Larger inputs are skipped, not cut, which bounds the time and memory of one run.
constexpr std::size_t kMaxInput = 65536;

// Aborting is what the fuzzer reports as a crash; unlike assert, this also works in builds with
// NDEBUG.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The message fields of a block by value, so they can be kept and compared after OnFrame has
// returned and the block is gone.
struct Copy {
    FECCMemBlock::Action action;
    std::uint8_t direction;
    std::int32_t number;
    std::int32_t timeout;
    FECCVideoQuality quality;
    std::int32_t presets;
    FECCMemBlock::VideoSources sources;

    explicit Copy(const FECCMemBlock& b)
        : action(b.action),
          direction(b.direction),
          number(b.number),
          timeout(b.timeout),
          quality(b.quality),
          presets(b.presetsCount),
          sources(b.videoSources) {}
    // Compares every member. A new message field takes part in the round trip only when it is
    // added here and to the rebuilt block below.
    bool operator==(const Copy&) const = default;
};

// Records the messages that reach it and checks each.
class CheckingSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "CheckingSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        auto* fecc = dynamic_cast<FECCMemBlock*>(block);
        // Decoded messages travel in the block's own fields, so the raw buffer has to be empty.
        Check(fecc != nullptr && fecc->data == nullptr && fecc->length == 0);
        CheckMessage(*fecc);
        messages.emplace_back(*fecc);
        return Error::Success;
    }

    static void CheckMessage(const FECCMemBlock& b) {
        switch (b.action) {
            case FECCMemBlock::Start:
                // Allows the 16 steps 50, 100, up to 800, so 0 and 75 both fail.
                Check(b.timeout >= 50 && b.timeout <= 800 && b.timeout % 50 == 0);
                break;
            case FECCMemBlock::Continue:
            case FECCMemBlock::Stop:
                break;
            case FECCMemBlock::SelectVideoSource:
            case FECCMemBlock::VideoSourceSwitched:
                // Source numbers start at 1, while the preset numbers below may also be 0.
                Check(b.number >= 1 && b.number <= 15);
                Check(b.quality == FECCVideoQuality::MotionVideo ||
                      b.quality == FECCVideoQuality::NormalResolutionSI ||
                      b.quality == FECCVideoQuality::DoubleResolutionSI);
                break;
            case FECCMemBlock::StorePreset:
            case FECCMemBlock::ActivatePreset:
                Check(b.number >= 0 && b.number <= 15);
                break;
            case FECCMemBlock::ExtraCapabilities:
                Check(b.presetsCount >= 0 && b.presetsCount <= 15);
                for (const auto& [id, source] : b.videoSources) {
                    // The map key and the id inside the entry must agree, since the keeper is
                    // later asked by key.
                    Check(id >= 1 && id <= 15 && source.id == id);
                    // Sources 1 to 5 have fixed names; only 6 to 15 bring their own, of 1 to 16
                    // bytes without a zero byte.
                    if (id <= 5) {
                        Check(source.name == FECCFixedVideoSourceName(id));
                    } else {
                        Check(!source.name.empty() && source.name.size() <= 16);
                        Check(source.name.find('\0') == std::string::npos);
                    }
                }
                break;
            default:
                // An action without a case above is a failure, so a new one needs its own checks
                // here.
                Check(false);
        }
    }

    std::vector<Copy> messages;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    // Built anew for each input, so a finding depends on that input alone and can be replayed.
    FECCDecoderFilter decoder;
    FECCStateKeeperFilter keeper;
    CheckingSink sink;
    Check(connect_out_to_in(&decoder, OUT_PIN_NAME, IN_PIN_NAME, &keeper) == Error::Success);
    Check(connect_out_to_in(&keeper, OUT_PIN_NAME, IN_PIN_NAME, &sink) == Error::Success);
    auto* in = static_cast<IPutBufferPin*>(decoder.find_pin(IN_PIN_NAME));

    // The re-encoding path: encoder into a second decoder.
    FECCEncoderFilter encoder;
    // The echo has its own decoder and sink. Sharing them would disturb the message counts below
    // and feed the keeper each list twice.
    FECCDecoderFilter again;
    CheckingSink echo;
    Check(connect_out_to_in(&encoder, OUT_PIN_NAME, IN_PIN_NAME, &again) == Error::Success);
    Check(connect_out_to_in(&again, OUT_PIN_NAME, IN_PIN_NAME, &echo) == Error::Success);
    auto* encoderIn = static_cast<IPutBufferPin*>(encoder.find_pin(IN_PIN_NAME));

    // Empty means that no list has arrived, which differs from a list that arrived with no sources
    // in it.
    std::optional<FECCMemBlock::VideoSources> lastList;
    std::size_t at = 0;
    while (at < size) {
        std::size_t length = data[at++];
        // With the bytes 5, 1, 2, 3 the first asks for five but three are left, so the frame is 1,
        // 2, 3. A length byte of 0 gives an empty frame.
        if (length > size - at) {
            length = size - at;
        }
        // An own copy, so reads past the frame are caught.
        std::vector<std::uint8_t> frame(data + at, data + at + length);
        at += length;
        mem_block block;
        block.data = frame.empty() ? nullptr : frame.data();
        block.length = static_cast<std::uint32_t>(frame.size());
        const std::size_t before = sink.messages.size();
        // Malformed frames must also return Success; they show only in that no message comes out.
        // One frame gives at most one message.
        Check(in->OnFrame(&block) == Error::Success);
        Check(sink.messages.size() <= before + 1);
        if (sink.messages.size() == before) {
            continue;
        }
        // This reference stays valid for the rest of the pass because the echo path appends to
        // another vector.
        const Copy& decoded = sink.messages.back();
        if (decoded.action == FECCMemBlock::ExtraCapabilities) {
            lastList = decoded.sources;
        }

        FECCMemBlock rebuilt;
        rebuilt.action = decoded.action;
        rebuilt.direction = decoded.direction;
        rebuilt.number = decoded.number;
        rebuilt.timeout = decoded.timeout;
        rebuilt.quality = decoded.quality;
        rebuilt.presetsCount = decoded.presets;
        rebuilt.videoSources = decoded.sources;
        const std::size_t echoed = echo.messages.size();
        Check(encoderIn->OnFrame(&rebuilt) == Error::Success);
        // What was decoded once must survive encoding: exactly one message comes back, equal in
        // every copied field.
        Check(echo.messages.size() == echoed + 1);
        Check(echo.messages.back() == decoded);
    }

    // The keeper knows exactly the last list that passed.
    if (!lastList) {
        // Before the first list the keeper must know no sources and refuse a direction even for
        // source 0.
        Check(keeper.GetVideoSourceIDs().empty());
        Check(!keeper.IsDirectionSupported(0, 0x80));
    } else {
        std::vector<std::uint8_t> ids;
        for (const auto& entry : *lastList) {
            ids.push_back(entry.first);
            Check(keeper.GetVideoSourceName(entry.first) == entry.second.name);
            // 0x80 is the direction bit checked against the pan capability of the source.
            Check(keeper.IsDirectionSupported(entry.first, 0x80) == entry.second.pan);
        }
        // The order counts too: the ids must come back in the order in which the list is iterated.
        Check(keeper.GetVideoSourceIDs() == ids);
        const std::uint8_t current = keeper.GetDefaultVideoSourceID();
        // A default of 0 stands for no source and is accepted only with an empty list; any other
        // value must be a source the keeper supports.
        Check(current == 0 ? ids.empty() : keeper.IsVideoSourceSupported(current));
    }
    return 0;
}
