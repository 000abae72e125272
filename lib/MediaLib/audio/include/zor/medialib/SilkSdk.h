#pragma once

#include <cstdint>
#include <memory>

namespace zor::medialib {

// The operations of the SILK SDK that the SILK filters call, in the SDK's
// shape (SKP_Silk_SDK_*). The SDK is not part of this system: an
// implementation over it is installed with SetInstance; with none installed
// SILK counts as unavailable and its filters refuse to start.
class SilkSdk {
public:
    // SKP_SILK_SDK_DecControlStruct.
    struct DecControl {
        std::int32_t API_sampleRate = 0;  // output rate, Hz
        int frameSize = 0;                // samples of one output frame
        int framesPerPacket = 0;
        int moreInternalDecoderFrames = 0;
        int inBandFECOffset = 0;
    };
    // SKP_SILK_SDK_EncControlStruct.
    struct EncControl {
        std::int32_t API_sampleRate = 0;
        std::int32_t maxInternalSampleRate = 0;
        int packetSize = 0;  // samples
        std::int32_t bitRate = 0;
        int packetLossPercentage = 0;
        int complexity = 0;
        int useInBandFEC = 0;
        int useDTX = 0;
    };
    // SKP_Silk_TOC_struct.
    struct Toc {
        int framesInPacket = 0;
        int fs = 0;  // kHz
        int inbandLBRR = 0;
        int corrupt = 0;
    };
    // At most this many samples come out of one Decode (20 ms at 48 kHz).
    static constexpr int kMaxFrameSamples = 960;

    virtual ~SilkSdk() = default;

    // Each returns 0 on success.
    virtual int Get_Decoder_Size(std::int32_t& size) = 0;
    virtual int InitDecoder(void* state) = 0;
    // Decodes one frame (or, with lostFlag 1, conceals one) of at most
    // control.frameSize samples into `out`; `samples` receives the count.
    // Afterwards control.moreInternalDecoderFrames says whether the payload
    // holds further frames, which the next call with it returns.
    virtual int Decode(void* state, DecControl& control, int lostFlag, const std::uint8_t* payload,
                       int length, std::int16_t* out, std::int16_t& samples) = 0;
    virtual void get_TOC(const std::uint8_t* payload, int length, Toc& toc) = 0;
    virtual int Get_Encoder_Size(std::int32_t& size) = 0;
    virtual int InitEncoder(void* state, EncControl& control) = 0;
    // `bytes` comes in as the room of `out` and leaves as the packet length.
    virtual int Encode(void* state, const EncControl& control, const std::int16_t* samples,
                       int count, std::uint8_t* out, std::int16_t& bytes) = 0;

    // The installed SDK, or none.
    static std::shared_ptr<SilkSdk> GetInstance();
    static void SetInstance(std::shared_ptr<SilkSdk> sdk);
};

}  // namespace zor::medialib
