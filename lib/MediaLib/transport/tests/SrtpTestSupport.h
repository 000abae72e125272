/*
 * Builds repeatable keys, packets and contexts for SRTP tests, and sinks that record what filters
 * put out. Key bytes travel through a profile, as base64 text, into a context, which a test hands
 * to filters or runs directly through Apply. Packet contents depend only on the arguments, so two
 * sides can be compared byte for byte. A sink is connected through input() to a filter's output
 * pin and copies the data it is given. The sinks take no lock, so read them on the feeding thread
 * or after it has finished.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/base/Base64.h"
#include "zor/encryption/SRTPContext.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Pins.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/sip/SRTPProfile.h"

namespace zor::medialib::test {

using Bytes = std::vector<unsigned char>;

// 30 bytes of key and salt made from `seed`.
inline Bytes KeyBytes(unsigned char seed) {
    // The length fits AES-128 suites: 16 bytes of key followed by 14 of salt.
    Bytes key(30);
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Cut to one byte: seed 9 starts with 280 - 256 = 24, then 31. Different seeds give
        // different keys, as 31 is odd.
        key[i] = static_cast<unsigned char>(seed * 31 + i * 7 + 1);
    }
    return key;
}

// The key is stored as base64 text, the form SDP uses for it, not as raw bytes.
inline std::shared_ptr<const zor::sip::SRTPProfile> MakeProfile(const std::string& suite,
                                                                const Bytes& key) {
    auto p = std::make_shared<zor::sip::SRTPProfile>();
    p->suite = suite;
    p->key = std::make_shared<zor::sip::SRTPKey>(zor::base::b64_encode(key.data(), key.size()));
    return p;
}

// Each call makes a new context. Filters meant to share state must be given the same returned
// pointer, not two contexts of one key.
inline std::shared_ptr<zor::encryption::SRTPContext> MakeContext(
    const std::string& suite, const Bytes& key, zor::encryption::SRTPContext::Direction direction) {
    return zor::encryption::SRTPContext::Create(MakeProfile(suite, key), direction);
}

// An RTP packet: version 2, payload type 0, the given header fields and
// `size` payload bytes from `fill`.
inline Bytes RtpPacket(std::uint16_t seq, std::uint32_t ssrc, std::size_t size,
                       unsigned char fill = 0x5A) {
    Bytes p(12 + size);
    p[0] = 0x80;
    p[1] = 0x00;
    p[2] = static_cast<unsigned char>(seq >> 8);
    p[3] = static_cast<unsigned char>(seq);
    // Advances by 160 per packet, 20 ms at 8000 Hz, so number 2 has 320. It is derived from the
    // number alone and falls back to 0 when that wraps.
    const std::uint32_t ts = seq * 160u;
    for (int i = 0; i < 4; ++i) {
        p[4 + i] = static_cast<unsigned char>(ts >> (24 - 8 * i));
        p[8 + i] = static_cast<unsigned char>(ssrc >> (24 - 8 * i));
    }
    for (std::size_t i = 0; i < size; ++i) {
        // Bytes change with position and sequence number, so a shifted or swapped payload shows:
        // number 0 starts 5A 5B, number 1 starts 5B 5C.
        p[12 + i] = static_cast<unsigned char>(fill + i + seq);
    }
    return p;
}

// A receiver report (RC 0) of `ssrc` followed by an SDES-like filler of
// `extra` 32-bit words (type 202).
inline Bytes RtcpPacket(std::uint32_t ssrc, unsigned extra = 2) {
    // Eight bytes of report, then a header word and the extra words: extra = 2 gives 20 bytes.
    Bytes p(8 + 4 * (extra + 1));
    p[0] = 0x80;
    p[1] = 201;
    p[2] = 0;
    // RTCP lengths count 32-bit words less one, so the 8-byte report has 1.
    p[3] = 1;
    for (int i = 0; i < 4; ++i) {
        p[4 + i] = static_cast<unsigned char>(ssrc >> (24 - 8 * i));
    }
    p[8] = 0x81;
    p[9] = 202;
    p[10] = 0;
    // The second part has extra + 1 words, so its length field is extra itself. Only the low byte
    // is written; keep extra below 256.
    p[11] = static_cast<unsigned char>(extra);
    for (std::size_t i = 12; i < p.size(); ++i) {
        p[i] = static_cast<unsigned char>(i);
    }
    return p;
}

// Runs one context operation on a copy with room for the trailer; the
// result holds the new bytes, or nothing when the call failed.
enum class Op { EncryptRtp, EncryptRtcp, DecryptRtp, DecryptRtcp };

// The input is never changed, and out is assigned only on success, so after a failure it still
// holds its former value.
inline bool Apply(const zor::encryption::SRTPContext& context, Op op, const Bytes& in, Bytes& out) {
    Bytes buffer(in);
    buffer.resize(in.size() + 32);
    // Goes in as the packet's size and comes back as the new one, larger after encrypting and
    // smaller after decrypting; the buffer is cut to it below.
    unsigned long length = in.size();
    bool ok = false;
    switch (op) {
        case Op::EncryptRtp:
            ok = context.encrypt_rtp(buffer.data(), length);
            break;
        case Op::EncryptRtcp:
            ok = context.encrypt_rtcp(buffer.data(), length);
            break;
        case Op::DecryptRtp:
            ok = context.decrypt_rtp(buffer.data(), length);
            break;
        case Op::DecryptRtcp:
            ok = context.decrypt_rtcp(buffer.data(), length);
            break;
    }
    if (!ok) {
        return false;
    }
    buffer.resize(length);
    out = std::move(buffer);
    return true;
}

// Records every datagram on its data input.
class SrtpDataSink : public filter_with_in_pin<DataPin, IDataPinOwner> {
public:
    const char* GetFilterName() const override { return "SrtpDataSink"; }
    Error OnData(IDataPin*, void* data, std::size_t length,
                 const zor::net::ConnectionDesc&) override {
        auto* b = static_cast<unsigned char*>(data);
        // Copies the bytes, since the buffer belongs to the caller and may be reused after the
        // call.
        packets.emplace_back(b, b + length);
        return result;
    }
    DataPin& input() { return in_pin; }
    std::vector<Bytes> packets;
    // A test can set another value to make the sink report a failure; the datagram is recorded all
    // the same.
    Error result = Error::Success;
};

// Records every datagram on its received-data input with its information.
class SrtpReceivedSink : public filter_with_in_pin<ReceivedDataPin, IReceivedDataPinOwner> {
public:
    const char* GetFilterName() const override { return "SrtpReceivedSink"; }
    Error OnData(IReceivedDataPin*, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc&) override {
        auto* b = static_cast<unsigned char*>(data);
        packets.emplace_back(b, b + length);
        authenticated.push_back(info.authenticated);
        return Error::Success;
    }
    ReceivedDataPin& input() { return in_pin; }
    std::vector<Bytes> packets;
    // Grows together with packets, so the same index refers to the same datagram.
    std::vector<bool> authenticated;
};

// Counts the dropped encrypted packets reported on a statistics pin.
class SrtpDropCounter : public filter_with_in_pin<StatisticsPin, IStatisticsPinOwner> {
public:
    const char* GetFilterName() const override { return "SrtpDropCounter"; }
    void OnFrame(IStatisticsPin*) override {}
    void OnPacket(IStatisticsPin*, std::uint32_t, std::uint32_t, bool, std::chrono::nanoseconds,
                  std::chrono::nanoseconds) override {}
    void OnLostPackets(IStatisticsPin*, std::uint32_t) override {}
    void OnLatePacket(IStatisticsPin*) override {}
    void OnDroppedPackets(IStatisticsPin*, std::uint32_t) override {}
    // Adds n, since one report can stand for several packets. The other callbacks are empty
    // because only this figure is kept.
    void OnDroppedEncryptedPackets(IStatisticsPin*, std::uint32_t n) override { dropped += n; }
    void OnDroppedFrame(IStatisticsPin*) override {}
    void OnSkippedFrames(IStatisticsPin*, std::uint32_t) override {}
    void OnReceiverReport(IStatisticsPin*, double, std::uint32_t, std::chrono::nanoseconds,
                          std::uint32_t) override {}
    void OnProtectedData(IStatisticsPin*, std::uint32_t) override {}
    StatisticsPin& input() { return in_pin; }
    unsigned dropped = 0;
};

}  // namespace zor::medialib::test
