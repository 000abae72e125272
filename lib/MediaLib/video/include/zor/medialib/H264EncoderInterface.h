#pragma once

#include <cstddef>
#include <cstdint>

namespace zor::sip {
class SdpH264AVCParameters;
}

namespace zor::medialib {

// What the encoder chain sets on its H.264 AVC encoder beyond the common
// encoder-filter operations.
class H264EncoderInterface {
public:
    // 255: no payload-type override.
    virtual void set_parameters(const zor::sip::SdpH264AVCParameters& parameters,
                                std::uint8_t payload_type_override) = 0;
    // Largest RTP payload in bytes.
    virtual void set_max_payload_size(std::size_t bytes) = 0;
    virtual void enable_multithreading(bool on) = 0;

protected:
    ~H264EncoderInterface() = default;
};

}  // namespace zor::medialib
