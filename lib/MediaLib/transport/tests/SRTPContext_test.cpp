
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "HeapBlockCount.h"
#include "LogCapture.h"
#include "SrtpTestSupport.h"
#include "zor/encryption/SRTPContext.h"
#include "zor/sip/SRTPProfile.h"

namespace zor::medialib::test {
namespace {

using zor::encryption::SRTPContext;
using zor::encryption::SRTPHandler;
using zor::encryption::SRTPStreamEvent;

constexpr std::uint32_t kSsrc = 0x11223344;

struct GrowthCase {
    const char* suite;
    std::size_t rtp;   // tag
    std::size_t rtcp;  // index word and tag
};

class SRTPContextSuites : public testing::TestWithParam<GrowthCase> {};

TEST_P(SRTPContextSuites, GrowsByTheSuitesTrailerAndOpensAgain) {
    const GrowthCase& c = GetParam();
    auto out = MakeContext(c.suite, KeyBytes(1), SRTPContext::Outbound);
    auto in = MakeContext(c.suite, KeyBytes(1), SRTPContext::Inbound);
    ASSERT_TRUE(out && in);
    EXPECT_EQ(16u, out->rtp_padding());
    EXPECT_EQ(20u, out->rtcp_padding());

    const Bytes rtp = RtpPacket(7, kSsrc, 160);
    Bytes sent, opened;
    ASSERT_TRUE(Apply(*out, Op::EncryptRtp, rtp, sent));
    EXPECT_EQ(rtp.size() + c.rtp, sent.size());
    EXPECT_NE(Bytes(rtp.begin() + 12, rtp.end()), Bytes(sent.begin() + 12, sent.begin() + 172));
    ASSERT_TRUE(Apply(*in, Op::DecryptRtp, sent, opened));
    EXPECT_EQ(rtp, opened);

    const Bytes rtcp = RtcpPacket(kSsrc);
    ASSERT_TRUE(Apply(*out, Op::EncryptRtcp, rtcp, sent));
    EXPECT_EQ(rtcp.size() + c.rtcp, sent.size());
    ASSERT_TRUE(Apply(*in, Op::DecryptRtcp, sent, opened));
    EXPECT_EQ(rtcp, opened);
}

INSTANTIATE_TEST_SUITE_P(Cases, SRTPContextSuites,
                         testing::Values(GrowthCase{"AES_CM_128_HMAC_SHA1_80", 10, 14},
                                         GrowthCase{"SRTP_AES128_CM_SHA1_80", 10, 14},
                                         GrowthCase{"AES_CM_128_HMAC_SHA1_32", 4, 14},
                                         GrowthCase{"SRTP_AES128_CM_SHA1_32", 4, 14},
                                         GrowthCase{"aes_cm_128_hmac_sha1_32", 4, 14}));

// An unknown suite, a missing or short key: no session, and every call
// fails closed rather than passing bytes unprotected.
TEST(SRTPContext, ProfileItCannotRunGivesNoSession) {
    auto unknown = MakeProfile("AES_256_CM_HMAC_SHA1_80", KeyBytes(1));
    auto shortKey = MakeProfile("AES_CM_128_HMAC_SHA1_80", Bytes(29, 1));
    auto noKey = std::make_shared<zor::sip::SRTPProfile>();
    noKey->suite = "AES_CM_128_HMAC_SHA1_80";
    zor::net::test::LogCapture log("EncryptionLib.SRTPContext", zor::log::Priority::Error);
    for (const auto& profile :
         {unknown, shortKey, std::shared_ptr<const zor::sip::SRTPProfile>(noKey)}) {
        EXPECT_EQ(nullptr, SRTPContext::Create(profile, SRTPContext::Outbound));
        SRTPContext context(profile, SRTPContext::Outbound);
        EXPECT_FALSE(context.IsValid());
        EXPECT_EQ(nullptr, context.GetSRTPSession());
        const Bytes rtp = RtpPacket(1, kSsrc, 20);
        Bytes out;
        EXPECT_FALSE(Apply(context, Op::EncryptRtp, rtp, out));
        EXPECT_FALSE(Apply(context, Op::EncryptRtcp, RtcpPacket(kSsrc), out));
        EXPECT_FALSE(Apply(context, Op::DecryptRtp, rtp, out));
    }
    EXPECT_EQ(2u,
              log.Count("SRTP context not created: unsupported suite \"AES_256_CM_HMAC_SHA1_80\""));
    for (const std::string& line : log.Messages()) {
        EXPECT_EQ(std::string::npos,
                  line.find(MakeProfile("x", KeyBytes(1))->key->getKeyInBase64()));
    }
}

// libsrtp checks the tag before it decrypts, so another key can be tried
// on the same bytes.
TEST(SRTPContext, WrongKeyLeavesTheBufferAsItWas) {
    auto out = MakeContext("AES_CM_128_HMAC_SHA1_80", KeyBytes(1), SRTPContext::Outbound);
    auto wrong = MakeContext("AES_CM_128_HMAC_SHA1_80", KeyBytes(2), SRTPContext::Inbound);
    auto right = MakeContext("AES_CM_128_HMAC_SHA1_80", KeyBytes(1), SRTPContext::Inbound);
    const Bytes rtp = RtpPacket(3, kSsrc, 100);
    Bytes sent;
    ASSERT_TRUE(Apply(*out, Op::EncryptRtp, rtp, sent));
    Bytes buffer = sent;
    unsigned long length = buffer.size();
    EXPECT_FALSE(wrong->decrypt_rtp(buffer.data(), length));
    EXPECT_EQ(sent.size(), length);
    EXPECT_EQ(sent, buffer);
    EXPECT_TRUE(right->decrypt_rtp(buffer.data(), length));
    EXPECT_EQ(rtp, Bytes(buffer.begin(), buffer.begin() + static_cast<long>(length)));
}

TEST(SRTPContext, ReplayedPacketIsRefused) {
    auto out = MakeContext("AES_CM_128_HMAC_SHA1_80", KeyBytes(1), SRTPContext::Outbound);
    auto in = MakeContext("AES_CM_128_HMAC_SHA1_80", KeyBytes(1), SRTPContext::Inbound);
    Bytes sent, opened;
    ASSERT_TRUE(Apply(*out, Op::EncryptRtp, RtpPacket(9, kSsrc, 40), sent));
    EXPECT_TRUE(Apply(*in, Op::DecryptRtp, sent, opened));
    EXPECT_FALSE(Apply(*in, Op::DecryptRtp, sent, opened));
    ASSERT_TRUE(Apply(*out, Op::EncryptRtcp, RtcpPacket(kSsrc), sent));
    EXPECT_TRUE(Apply(*in, Op::DecryptRtcp, sent, opened));
    EXPECT_FALSE(Apply(*in, Op::DecryptRtcp, sent, opened));
}

// A retransmission protects an index again; only with the payload it had,
// as another payload under the same key stream would give it away.
TEST(SRTPContext, IndexProtectedAgainOnlyWithItsPayload) {
    zor::net::test::LogCapture log("EncryptionLib.SRTPContext", zor::log::Priority::Warn);
    auto out = MakeContext("AES_CM_128_HMAC_SHA1_80", KeyBytes(1), SRTPContext::Outbound);
    Bytes first, again;
    for (std::uint16_t seq = 100; seq < 110; ++seq) {
        ASSERT_TRUE(Apply(*out, Op::EncryptRtp, RtpPacket(seq, kSsrc, 50), first));
    }
    ASSERT_TRUE(Apply(*out, Op::EncryptRtp, RtpPacket(105, kSsrc, 50), first));
    ASSERT_TRUE(Apply(*out, Op::EncryptRtp, RtpPacket(105, kSsrc, 50), again));
    EXPECT_EQ(first, again);
    EXPECT_FALSE(Apply(*out, Op::EncryptRtp, RtpPacket(105, kSsrc, 50, 0x11), again));
    EXPECT_FALSE(Apply(*out, Op::EncryptRtp, RtpPacket(106, kSsrc, 51), again));
    EXPECT_EQ(2u, out->repeated_index_refusals());
    EXPECT_EQ(1u, log.Messages(zor::log::Priority::Warn).size());
    // Another SSRC has an index space of its own.
    EXPECT_TRUE(Apply(*out, Op::EncryptRtp, RtpPacket(105, kSsrc + 1, 50, 0x11), again));
    // The header is not the payload: a new marker bit or timestamp passes.
    Bytes marked = RtpPacket(107, kSsrc, 50);
    marked[1] |= 0x80;
    EXPECT_TRUE(Apply(*out, Op::EncryptRtp, marked, again));
}

TEST(SRTPContext, IndexFurtherBehindThanTheWindowFails) {
    auto out = MakeContext("AES_CM_128_HMAC_SHA1_80", KeyBytes(1), SRTPContext::Outbound);
    Bytes sent;
    // Past a sequence-number wrap: indexes 65530 .. 65536 + 16400.
    std::uint32_t index = 65530;
    for (; index <= 65536u + 16400u; ++index) {
        ASSERT_TRUE(Apply(*out, Op::EncryptRtp,
                          RtpPacket(static_cast<std::uint16_t>(index), kSsrc, 8), sent))
            << index;
    }
    const std::uint32_t highest = index - 1;
    EXPECT_TRUE(Apply(*out, Op::EncryptRtp,
                      RtpPacket(static_cast<std::uint16_t>(highest - 16000), kSsrc, 8), sent));
    EXPECT_FALSE(Apply(*out, Op::EncryptRtp,
                       RtpPacket(static_cast<std::uint16_t>(highest - 16390), kSsrc, 8), sent));
    EXPECT_EQ(0u, out->repeated_index_refusals());
}

// libsrtp reports an SSRC that a receiving session has opened packets of
// and then protects as a collision.
void Collide() {
    auto out = MakeContext("AES_CM_128_HMAC_SHA1_80", KeyBytes(1), SRTPContext::Outbound);
    auto in = MakeContext("AES_CM_128_HMAC_SHA1_80", KeyBytes(1), SRTPContext::Inbound);
    Bytes sent, opened;
    ASSERT_TRUE(Apply(*out, Op::EncryptRtp, RtpPacket(1, kSsrc, 8), sent));
    ASSERT_TRUE(Apply(*in, Op::DecryptRtp, sent, opened));
    EXPECT_TRUE(Apply(*in, Op::EncryptRtp, RtpPacket(2, kSsrc, 8), sent));
}

TEST(SRTPContext, StreamEventsReachTheirContextAfterARestartToo) {
    zor::net::test::LogCapture log("EncryptionLib.SRTPContext", zor::log::Priority::Error);
    const std::string collision = "An SSRC collision occurred.";
    Collide();
    EXPECT_EQ(1u, log.Count(collision));
    const std::shared_ptr<SRTPHandler> before = SRTPHandler::GetInstance();
    SRTPHandler::ReleaseInstance();
    const std::shared_ptr<SRTPHandler> after = SRTPHandler::GetInstance();
    EXPECT_NE(before, after);
    EXPECT_TRUE(after->IsInitialised());
    Collide();
    EXPECT_EQ(2u, log.Count(collision));
}

// A context made under a released handler keeps libsrtp initialised while
// it lives, also when the next handler comes and goes.
TEST(SRTPContext, OutlivesTheHandlerItWasMadeUnder) {
    auto out = MakeContext("AES_CM_128_HMAC_SHA1_80", KeyBytes(1), SRTPContext::Outbound);
    auto in = MakeContext("AES_CM_128_HMAC_SHA1_80", KeyBytes(1), SRTPContext::Inbound);
    SRTPHandler::ReleaseInstance();
    { auto next = SRTPHandler::GetInstance(); }
    SRTPHandler::ReleaseInstance();
    Bytes sent, opened;
    ASSERT_TRUE(Apply(*out, Op::EncryptRtp, RtpPacket(2, kSsrc, 8), sent));
    EXPECT_TRUE(Apply(*in, Op::DecryptRtp, sent, opened));
}

TEST(SRTPContext, EventTexts) {
    zor::net::test::LogCapture log("EncryptionLib.SRTPContext", zor::log::Priority::Trace);
    auto context = MakeContext("AES_CM_128_HMAC_SHA1_80", KeyBytes(1), SRTPContext::Outbound);
    const struct {
        int event;
        const char* text;
    } cases[] = {
        {0, "An SSRC collision occurred."},
        {1, "An SRTP stream reached the soft key usage limit and will expire soon."},
        {2, "An SRTP stream reached the hard key usage limit and has expired."},
        {3, "An SRTP stream reached the hard packet limit (2^48 packets)."},
        {7, nullptr},
    };
    for (const auto& c : cases) {
        log.Clear();
        context->OnSRTPStreamEvent(static_cast<SRTPStreamEvent>(c.event));
        if (c.text == nullptr) {
            EXPECT_TRUE(log.Messages().empty());
        } else {
            EXPECT_EQ(std::vector<std::string>{c.text}, log.Messages(zor::log::Priority::Error));
        }
    }
}

// The SRTP and SRTCP filters of a direction share one context from two
// threads; its lock keeps libsrtp's calls apart (the sanitizer runs see it).
TEST(SRTPContext, SharedBetweenTwoThreads) {
    auto out = MakeContext("AES_CM_128_HMAC_SHA1_80", KeyBytes(4), SRTPContext::Outbound);
    auto in = MakeContext("AES_CM_128_HMAC_SHA1_80", KeyBytes(4), SRTPContext::Inbound);
    std::vector<Bytes> rtp(500), rtcp(500);
    std::thread a([&] {
        for (std::uint16_t i = 0; i < rtp.size(); ++i) {
            EXPECT_TRUE(Apply(*out, Op::EncryptRtp, RtpPacket(i, kSsrc, 200), rtp[i]));
        }
    });
    std::thread b([&] {
        for (auto& packet : rtcp) {
            EXPECT_TRUE(Apply(*out, Op::EncryptRtcp, RtcpPacket(kSsrc), packet));
        }
    });
    a.join();
    b.join();
    std::thread c([&] {
        Bytes opened;
        for (const auto& packet : rtp) {
            EXPECT_TRUE(Apply(*in, Op::DecryptRtp, packet, opened));
        }
    });
    std::thread d([&] {
        Bytes opened;
        for (const auto& packet : rtcp) {
            EXPECT_TRUE(Apply(*in, Op::DecryptRtcp, packet, opened));
        }
    });
    c.join();
    d.join();
}

// Protecting and opening packets on a session's kept crypto contexts takes
// no heap block: no cipher or MAC context is made per packet. (What it
// costs against bare libsrtp2 is srtp_bench's.)
TEST(SRTPContext, ProtectingAndOpeningAPacketTakesNoHeapBlock) {
    if (!zor::base::test::HeapBlockCount::Available()) {
        GTEST_SKIP() << "counts heap blocks through a sanitizer's hooks";
    }
    zor::base::test::HeapBlockCount heap;
    constexpr int kPackets = 2000;
    for (const char* suite : {"AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32"}) {
        SCOPED_TRACE(suite);
        auto out = MakeContext(suite, KeyBytes(6), SRTPContext::Outbound);
        auto in = MakeContext(suite, KeyBytes(6), SRTPContext::Inbound);
        ASSERT_TRUE(out && in);
        const Bytes plain = RtpPacket(0, kSsrc, 160);
        Bytes buffer(plain.size() + 32);
        heap.Reset();
        // A stream comes into being with its source's first packet: the
        // count starts after it.
        for (int i = 0; i <= kPackets; ++i) {
            if (i == 1) {
                heap.Reset();
            }
            std::copy(plain.begin(), plain.end(), buffer.begin());
            buffer[2] = static_cast<unsigned char>(i >> 8);
            buffer[3] = static_cast<unsigned char>(i);
            unsigned long length = plain.size();
            heap.Start();
            const bool sealed = out->encrypt_rtp(buffer.data(), length);
            const bool opened = sealed && in->decrypt_rtp(buffer.data(), length);
            heap.Stop();
            ASSERT_TRUE(opened) << "packet " << i;
        }
        EXPECT_EQ(heap.blocks(), 0u) << "over " << kPackets << " packets";
    }
}

// RFC 3711 by hand: the AES-CM key stream (AES-128-CTR) of `n` octets from
// the counter block `block` under `key`.
Bytes AesCmStream(const unsigned char* key, const unsigned char (&block)[16], std::size_t n) {
    Bytes out(n, 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    const bool ok = ctx != nullptr &&
                    EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key, block) == 1 &&
                    EVP_EncryptUpdate(ctx, out.data(), &written, out.data(),
                                      static_cast<int>(n)) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_TRUE(ok);
    return out;
}

// The session key of `label` (4.3.1; key derivation rate 0) from 16 octets
// of master key and 14 of master salt.
Bytes SessionKey(const Bytes& master, unsigned char label, std::size_t n) {
    unsigned char block[16] = {};
    std::copy(master.begin() + 16, master.begin() + 30, block);
    block[7] ^= label;
    return AesCmStream(master.data(), block, n);
}

// The AES_CM_128_HMAC_SHA1_80 packet of `plain` (a 12-octet header, roll-over
// counter 0).
Bytes ProtectByHand(const Bytes& master, const Bytes& plain) {
    const Bytes key = SessionKey(master, 0x00, 16);
    const Bytes auth = SessionKey(master, 0x01, 20);
    const Bytes salt = SessionKey(master, 0x02, 14);
    unsigned char iv[16] = {};
    std::copy(salt.begin(), salt.end(), iv);
    for (int i = 0; i < 4; ++i) {
        iv[4 + i] ^= plain[8 + i];  // SSRC
    }
    iv[12] ^= plain[2];  // sequence number
    iv[13] ^= plain[3];
    const Bytes stream = AesCmStream(key.data(), iv, plain.size() - 12);
    Bytes out(plain);
    for (std::size_t i = 12; i < out.size(); ++i) {
        out[i] ^= stream[i - 12];
    }
    Bytes authenticated(out);
    authenticated.insert(authenticated.end(), 4, 0);  // the roll-over counter
    unsigned char tag[EVP_MAX_MD_SIZE];
    unsigned int tagLength = 0;
    EXPECT_NE(HMAC(EVP_sha1(), auth.data(), static_cast<int>(auth.size()), authenticated.data(),
                   authenticated.size(), tag, &tagLength),
              nullptr);
    out.insert(out.end(), tag, tag + 10);
    return out;
}

// The context's packets are RFC 3711's, octet for octet, for payloads that
// end inside a cipher block and on its edge, and longer than one batch of
// key stream blocks; the keys, salts and sequence numbers differ.
TEST(SRTPContext, ProtectsAsRfc3711ForEveryPayloadLength) {
    for (unsigned char seed : {1, 6}) {
        const Bytes master = KeyBytes(seed);
        auto out = MakeContext("AES_CM_128_HMAC_SHA1_80", master, SRTPContext::Outbound);
        ASSERT_TRUE(out);
        std::uint16_t seq = static_cast<std::uint16_t>(seed * 1000);
        for (std::size_t size : {0, 1, 15, 16, 17, 31, 32, 33, 160, 511, 512, 513, 1200}) {
            SCOPED_TRACE(testing::Message() << "seed " << int(seed) << ", " << size << " octets");
            const Bytes plain = RtpPacket(seq++, kSsrc + seed, size);
            Bytes sealed;
            ASSERT_TRUE(Apply(*out, Op::EncryptRtp, plain, sealed));
            EXPECT_EQ(sealed, ProtectByHand(master, plain));
        }
    }
}

}  // namespace
}  // namespace zor::medialib::test
