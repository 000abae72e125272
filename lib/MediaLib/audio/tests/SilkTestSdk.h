/*
 * Replaces compression by plain copying, so that tests can predict packets and samples byte for
 * byte. Public fields choose the result of each call, and counters and copies of the last controls
 * show what the caller passed. A packet with several frames takes one Decode call per frame. The
 * position in it is kept in this object and not in the caller's state buffer, so one instance
 * serves one decoder stream at a time.
 */
#pragma once

#include "zor/medialib/SilkSdk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zor::medialib::test {

// A stand-in for the SILK SDK. Its "packets" are a header of two bytes
// (frames in the packet, rate in kHz) followed by each frame's samples as
// little-endian 16-bit values, so decoding gives back what was encoded.
// Results and odd behaviour are set per test.
class SilkTestSdk : public SilkSdk {
public:
    int Get_Decoder_Size(std::int32_t& size) override {
        // The size is written even when the configured result is a failure, so the caller has to
        // look at the result and not at the size.
        size = state_size;
        return decoder_size_result;
    }
    int InitDecoder(void* state) override {
        // The buffer must hold at least state_size bytes, the number given by the size query.
        // Calls are counted even if they go on to report failure.
        std::memset(state, 0, static_cast<std::size_t>(state_size));
        ++decoder_inits;
        return init_decoder_result;
    }
    int Decode(void*, DecControl& control, int lostFlag, const std::uint8_t* payload, int length,
               std::int16_t* out, std::int16_t& samples) override {
        ++decode_calls;
        last_control = control;
        // The frame length in samples comes from the caller's control, since the packet does not
        // carry it.
        const int frame = control.frameSize;
        // Concealment is handled before the payload checks because its payload may be null. It
        // does not move the position in the current packet.
        if (lostFlag != 0) {
            lost_calls.push_back(payload != nullptr);
            if (decode_result != 0) {
                return decode_result;
            }
            for (int i = 0; i < frame; ++i) {
                out[i] = concealment_value;
            }
            samples = static_cast<std::int16_t>(frame);
            return 0;
        }
        if (decode_result != 0 || payload == nullptr || length < 2) {
            return decode_result != 0 ? decode_result : -1;
        }
        const int frames = payload[0];
        // With 320 samples per frame, frame 0 starts at byte 2 and frame 1 at 2 + 1 * 320 * 2 =
        // 642. A packet of two such frames ends at 1282, and a shorter one fails the check below
        // before anything is copied.
        const int at = 2 + m_nextFrame * frame * 2;
        if (at + frame * 2 > length) {
            return -2;
        }
        std::memcpy(out, payload + at, static_cast<std::size_t>(frame) * 2);
        samples = static_cast<std::int16_t>(frame);
        ++m_nextFrame;
        control.framesPerPacket = frames;
        // With always_more set the flag never drops, so a caller that loops on it needs a limit of
        // its own.
        control.moreInternalDecoderFrames = (always_more || m_nextFrame < frames) ? 1 : 0;
        if (control.moreInternalDecoderFrames == 0) {
            m_nextFrame = 0;
        }
        // Starts over at the first frame; otherwise the endless mode would run past the packet and
        // end with -2.
        if (always_more && m_nextFrame >= frames) {
            m_nextFrame = 0;
        }
        return 0;
    }
    void get_TOC(const std::uint8_t* payload, int length, Toc& toc) override {
        toc = {};
        // One to five frames count as a valid packet. For anything else only the corrupt flag is
        // set and the other fields keep their defaults.
        if (payload == nullptr || length < 2 || payload[0] == 0 || payload[0] > 5) {
            toc.corrupt = 1;
            return;
        }
        toc.framesInPacket = payload[0];
        toc.fs = payload[1];
        toc.inbandLBRR = 0;
    }
    int Get_Encoder_Size(std::int32_t& size) override {
        size = state_size;
        return encoder_size_result;
    }
    int InitEncoder(void* state, EncControl& control) override {
        std::memset(state, 0, static_cast<std::size_t>(state_size));
        // Wipes whatever the caller had put in the control, so settings must be written after the
        // init to reach Encode.
        control = {};
        ++encoder_inits;
        return init_encoder_result;
    }
    int Encode(void*, const EncControl& control, const std::int16_t* samples, int count,
               std::uint8_t* out, std::int16_t& bytes) override {
        last_enc_control = control;
        // The byte count works both ways: on entry it is the room in the output buffer, on return
        // the packet length.
        encode_rooms.push_back(bytes);
        if (encode_result != 0) {
            return encode_result;
        }
        const int need = 2 + 2 * count;
        if (need > bytes) {
            return -3;
        }
        out[0] = 1;
        out[1] = static_cast<std::uint8_t>(control.API_sampleRate / 1000);
        std::memcpy(out + 2, samples, static_cast<std::size_t>(count) * 2);
        // An override changes only the reported count; the bytes written are still those of the
        // real packet.
        bytes = static_cast<std::int16_t>(report_bytes >= 0 ? report_bytes : need);
        return 0;
    }

    // A packet of the frames given, as Encode makes them.
    static std::vector<std::uint8_t> Packet(int kHz,
                                            const std::vector<std::vector<std::int16_t>>& frames) {
        std::vector<std::uint8_t> p{static_cast<std::uint8_t>(frames.size()),
                                    static_cast<std::uint8_t>(kHz)};
        for (const auto& f : frames) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(f.data());
            p.insert(p.end(), bytes, bytes + 2 * f.size());
        }
        return p;
    }

    // Bytes reported by both size queries and cleared by both inits.
    std::int32_t state_size = 64;
    int decoder_size_result = 0;
    int init_decoder_result = 0;
    int encoder_size_result = 0;
    int init_encoder_result = 0;
    int decode_result = 0;
    int encode_result = 0;
    int report_bytes = -1;  // >= 0: the packet length Encode reports
    bool always_more = false;
    std::int16_t concealment_value = 7;

    int decoder_inits = 0;
    int encoder_inits = 0;
    int decode_calls = 0;
    std::vector<bool> lost_calls;  // per concealment: whether a payload was given
    std::vector<std::int16_t> encode_rooms;
    DecControl last_control;
    EncControl last_enc_control;

private:
    // Index of the next frame within the current packet. It returns to 0 after the last frame, and
    // a failing call leaves it where it was.
    int m_nextFrame = 0;
};

}  // namespace zor::medialib::test
