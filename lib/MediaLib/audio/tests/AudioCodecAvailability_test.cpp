/*
 * Checks which payload classes and clock rates are reported as usable, and how the answer for SILK
 * follows the shared SilkSdk instance. One table is asked without an SDK and again with one, then
 * the checker is installed behind the endpoint's own query. Both tests change shared instances and
 * set them back to null at the end, so that later tests do not inherit them.
 */
#include "zor/medialib/AudioCodecAvailability.h"

#include "zor/medialib/SilkSdk.h"

#include <gtest/gtest.h>

#include <memory>

namespace zor::medialib {
namespace {

// An SDK that is present but never called.
class AvailabilitySilkSdk : public SilkSdk {
public:
    // Every call that returns a result fails, so a true answer for SILK rests on the SDK being
    // installed and not on a decoder that works.
    int Get_Decoder_Size(std::int32_t&) override { return -1; }
    int InitDecoder(void*) override { return -1; }
    int Decode(void*, DecControl&, int, const std::uint8_t*, int, std::int16_t*,
               std::int16_t&) override {
        return -1;
    }
    void get_TOC(const std::uint8_t*, int, Toc&) override {}
    int Get_Encoder_Size(std::int32_t&) override { return -1; }
    int InitEncoder(void*, EncControl&) override { return -1; }
    int Encode(void*, const EncControl&, const std::int16_t*, int, std::uint8_t*,
               std::int16_t&) override {
        return -1;
    }
};

struct AvailabilityCase {
    PayloadClass payload;
    unsigned rate;
    bool withoutSdk;
    bool withSdk;
};

TEST(AudioCodecAvailability, AnswersPerPayloadWithAndWithoutTheSilkSdk) {
    const AvailabilityCase cases[] = {
        {PayloadClass::PCMU, 8000, true, true},
        {PayloadClass::PCMA, 8000, true, true},
        {PayloadClass::G722, 8000, true, true},
        {PayloadClass::G7221, 16000, true, true},
        {PayloadClass::G7221, 32000, true, true},
        {PayloadClass::SIREN, 16000, true, true},
        {PayloadClass::OPUS, 48000, true, true},
        {PayloadClass::CN, 8000, true, true},
        {PayloadClass::CN, 48000, true, true},
        {PayloadClass::TELEPHONE_EVENT, 8000, true, true},
        {PayloadClass::TELEPHONE_EVENT, 48000, true, true},
        {PayloadClass::SILK, 8000, false, true},
        {PayloadClass::SILK, 16000, false, true},
        {PayloadClass::SILK, 24000, false, true},
        {PayloadClass::SILK, 12000, false, false},  // no decoder at this rate
        // Not audio: answered by their own coders, true here.
        {PayloadClass::H264, 90000, true, true},
        {PayloadClass::H264UC, 90000, true, true},
        {PayloadClass::ULPFEC, 90000, true, true},
    };
    // Created once and asked in both rounds: its answers change with the SDK, so it looks at the
    // instance when asked and not when constructed.
    const AudioCodecAvailability availability;
    SilkSdk::SetInstance(nullptr);
    for (const auto& c : cases) {
        EXPECT_EQ(availability.IsAvailable(c.payload, c.rate), c.withoutSdk)
            << static_cast<int>(c.payload) << " at " << c.rate;
    }
    SilkSdk::SetInstance(std::make_shared<AvailabilitySilkSdk>());
    for (const auto& c : cases) {
        EXPECT_EQ(availability.IsAvailable(c.payload, c.rate), c.withSdk)
            << static_cast<int>(c.payload) << " at " << c.rate << " with the SDK";
    }
    // The checks above are EXPECTs, so this line is reached even after a mismatch.
    SilkSdk::SetInstance(nullptr);
}

TEST(AudioCodecAvailability, InstalledItLeavesSilkOutOfTheEndpointsQuery) {
    SilkSdk::SetInstance(nullptr);
    // With no checker installed the endpoint's query answers true, even for SILK without an SDK.
    // The same question turns false once the checker is in place.
    EXPECT_TRUE(endpoint::CodecAvailability::IsPayloadAvailable(PayloadClass::SILK, 16000));
    endpoint::CodecAvailability::SetInstance(std::make_shared<AudioCodecAvailability>());
    EXPECT_FALSE(endpoint::CodecAvailability::IsPayloadAvailable(PayloadClass::SILK, 16000));
    EXPECT_TRUE(endpoint::CodecAvailability::IsPayloadAvailable(PayloadClass::OPUS, 48000));
    EXPECT_TRUE(endpoint::CodecAvailability::IsPayloadAvailable(PayloadClass::PCMU, 8000));
    endpoint::CodecAvailability::SetInstance(nullptr);
}

}  // namespace
}  // namespace zor::medialib
