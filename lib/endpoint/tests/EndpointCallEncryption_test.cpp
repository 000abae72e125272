// The endpoint call's media encryption: the choice of plain RTP, SDES,
// best-effort SRTP and DTLS-SRTP from the policy, the debug override and the
// signalling transport; its revision from the peer's SDP; the best-effort
// answer; the DTLS hand-over; and no key material in any log line.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CallFixture.h"
#include "RecordingAppender.h"
#include "TestFiles.h"
#include "endpoint/EndpointSipServices.h"
#include "support/TestEndpoint.h"
#include "zor/base/SettingsIO.h"
#include "zor/dtls/DtlsManager.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/encryption/SRTPSuites.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/log/Category.h"
#include "zor/log/Event.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/TLSProfile.h"

namespace endpoint::test {
namespace {

using zor::sip::SIPSubType;
using Update = EndpointCall::EncryptionUpdate;

// Bits of the policy word, OR-ed together in the case tables. The retry test adds one more bit, 8,
// of its own.
constexpr std::uint32_t kOffers = 1, kReject = 4, kWithoutTls = 16, kBestEffort = 32;

// Returns whatever a test last stored in `policy`, so one endpoint can serve every row of a table.
// The field must be set before the call works out its encryption.
class PolicyEndpoint : public TestEndpoint {
public:
    using TestEndpoint::TestEndpoint;
    std::uint32_t GetMediaEncryptionPolicy() const override { return policy; }
    std::uint32_t policy = 0;
};

// Every message of every category, at every priority, while it lives.
class LogCapture {
public:
    // `m_root` is declared before `m_previous`, so the reference is bound by the time the old
    // priority is read through it. Reordering the members would break this.
    LogCapture() : m_root(zor::log::Category::GetRoot()), m_previous(m_root.GetPriority()) {
        auto appender =
            std::make_unique<zor::log::test::RecordingAppender>(zor::log::Priority::NotSet, kType);
        // The plain pointer has to be taken before the move, which hands ownership to the root
        // category and leaves `appender` null.
        m_appender = appender.get();
        m_root.AddAppender(std::move(appender));
        // The root is opened down to Trace so that a key written at a low priority is captured
        // too, not filtered out before it reaches the appender.
        m_root.SetPriority(zor::log::Priority::Trace);
    }
    // Puts back the root priority and takes the appender out by its type name, so later tests in
    // the process do not inherit Trace logging.
    ~LogCapture() {
        m_root.SetPriority(m_previous);
        m_root.remove_appender_by_type(kType);
    }
    std::vector<std::string> Messages() const { return m_appender->Messages(); }
    // Warnings of the call categories.
    int Warnings() const {
        int count = 0;
        for (const auto& event : m_appender->Events()) {
            // The comparison adds 0 or 1. `rfind` with position 0 can match only at the start, so
            // this is a prefix test: "endpoint.call" and categories below it count, while a name
            // that merely contains it does not.
            count += event->GetPriority() == zor::log::Priority::Warn &&
                     event->GetCategoryName().rfind("endpoint.call", 0) == 0;
        }
        return count;
    }

private:
    static constexpr const char* kType = "encryptioncapture";
    zor::log::Category& m_root;
    zor::log::Priority m_previous;
    zor::log::test::RecordingAppender* m_appender;
};

// Puts a fixed session part before the given media lines. `media` must hold whole lines that end
// in CRLF. The result owns what `Scan` returns and can be null, which is why most callers assert
// on it before use.
std::unique_ptr<zor::sip::SdpSession> Sdp(const std::string& media) {
    const std::string text =
        "v=0\r\no=peer 1 1 IN IP4 192.0.2.20\r\ns=-\r\nc=IN IP4 192.0.2.20\r\nt=0 0\r\n" + media;
    return std::unique_ptr<zor::sip::SdpSession>(zor::sip::SdpSession::Scan(text));
}

// One crypto attribute with tag 1. It applies to the media line before it, so it must be appended
// directly after that "m=" line and ahead of the next one.
std::string Crypto(const std::string& key) {
    return "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + key + "\r\n";
}

class EndpointCallEncryptionTest : public zor::sip::test::CallFixture {
protected:
    void SetUp() override {
        CallFixture::SetUp();
        // The endpoint, like the calls later, is created, used and destroyed on the loop; test
        // bodies reach it only through `OnLoop`.
        OnLoop([&] {
            ep = std::make_unique<PolicyEndpoint>(
                "desk", zor::base::SettingsIO::CreateFileSettingsIO(m_directory.Path("desk.json")),
                parts);
            ep->Create();
        });
    }
    void TearDown() override {
        OnLoop([&] {
            // Each call gives up its media session and is moved to FINISHED before it is released.
            // The calls go before the endpoint that created them, and the base fixture is torn
            // down last.
            for (const auto& call : calls) {
                call->SetMediaSession(nullptr);
                call->internalSetState(zor::sip::FINISHED);
            }
            calls.clear();
            ep.reset();
            parts.reset();
        });
        CallFixture::TearDown();
    }

    // Stores the debug override in the endpoint's settings and reads it back, so a write that did
    // not take effect shows up here and not as a puzzling transport later. A failed ASSERT leaves
    // only this helper; the caller runs on, with the test marked as failed.
    void SetOverride(int value) {
        long error = 0;
        auto store = ep->GetSettingsIO("DEBUG_EncryptionSettings");
        ASSERT_TRUE(store.WriteInt("EncryptedMediaPolicy", value, error));
        ASSERT_EQ(store.ReadInt("EncryptedMediaPolicy", 0, 2, 0), value);
    }

    // An outgoing call to bob (sips: when `tls`) whose session has an audio,
    // a video and a BFCP stream. On the loop.
    std::shared_ptr<EndpointCall> Call(bool tls, SIPSubType subType = zor::sip::SIP_STANDARD) {
        // The count of calls so far makes the ids unique within a test: enc0, enc1 and so on.
        auto call = ep->CreateCall("enc" + std::to_string(calls.size()), subType);
        // `tls` does nothing but pick the URL scheme; the call derives secure signalling from the
        // address.
        call->setRemoteAddress(tls ? "sips:bob@192.0.2.2" : "sip:bob@192.0.2.2", "");
        auto session = std::make_shared<Session>();
        // The order in which streams are added is what `StreamOf` relies on: 0 is audio, 1 is
        // video, 2 is BFCP.
        session->AddStream(std::make_shared<AudioStream>(m_codecs, nullptr, KDMM_ALL));
        session->AddStream(std::make_shared<VideoStream>(
            zor::medialib::MEDIA_STREAM_VIDEO, 0, m_codecs, nullptr, KDMM_ALL, m_performance));
        session->AddStream(std::make_shared<BfcpApplicationStream>(nullptr, "UDP/BFCP"));
        call->SetMediaSession(session);
        // The fixture keeps a reference so that `TearDown` can finish the call even when a test
        // stops early on a failed ASSERT.
        calls.push_back(call);
        return call;
    }
    // `at` throws on a bad index. After `Negotiate` has removed the BFCP stream, index 2 is no
    // longer valid.
    static std::shared_ptr<Stream> StreamOf(const EndpointCall& call, std::size_t i) {
        return call.getMediaSession()->GetStreams().at(i);
    }
    // The answer selected our first entry and both directions run; BFCP
    // over UDP (never secured) is left out.
    static void Negotiate(EndpointCall& call) {
        call.getMediaSession()->DeleteStream(StreamOf(call, 2));
        for (const auto& stream : call.getMediaSession()->GetStreams()) {
            // Plain and DTLS streams offer no profiles, and `front` on an empty list is undefined,
            // so they are left without a selection.
            if (!stream->GetOfferedSrtpProfiles().empty()) {
                stream->SetSelectedSrtpProfile(stream->GetOfferedSrtpProfiles().front());
            }
            stream->UpdateActualMediaMode(KDMM_SENDRECV, false);
        }
    }

    zor::test::TempDir m_directory;
    // Shared with the endpoint, which lets a test change what the endpoint sees, such as the
    // networking mode, after it was created.
    std::shared_ptr<TestEndpointParts> parts = std::make_shared<TestEndpointParts>();
    std::unique_ptr<PolicyEndpoint> ep;
    std::vector<std::shared_ptr<EndpointCall>> calls;
    std::shared_ptr<CodecSettings> m_codecs = std::make_shared<CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO(CodecSettings::SETTINGS_KEY));
    std::shared_ptr<PerformanceInfo> m_performance = std::make_shared<MaxPerformanceInfo>();
};

TEST_F(EndpointCallEncryptionTest, OfferFollowsPolicyOverrideAndSignalling) {
    struct Case {
        const char* name;
        std::uint32_t policy;
        // The rows show the meaning: 0 leaves the decision to policy and signalling, 1 forces SRTP
        // even over UDP, and 2 forces plain RTP even over TLS.
        int override;
        bool tls;
        SIPSubType subType;
        bool lync;
        bool tcpAudio;
        // Audio, video and BFCP profiles; crypto entries per media stream.
        const char* audio;
        const char* video;
        // Four for a standard SRTP offer, one for a Lync server, and none for plain RTP or for
        // WebRTC, where keys come from the DTLS handshake.
        std::size_t cryptos;
        // 0 is plain RTP, 1 is encrypted and 2 is best effort, which offers the plain profile
        // together with crypto entries.
        std::uint32_t mode;
        int warnings;
        // SRTP alone is not enough: "SRTP without TLS" has four entries and mode 1, yet expects
        // false because the keys travelled over open signalling.
        bool secured;
    };
    const SIPSubType std_ = zor::sip::SIP_STANDARD, web = zor::sip::SIP_WEBRTC;
    const Case cases[] = {
        {"plain SIP", kOffers, 0, false, std_, false, false, "RTP/AVP", "RTP/AVP", 0, 0, 0, false},
        {"SIP over TLS", kOffers, 0, true, std_, false, false, "RTP/SAVP", "RTP/SAVP", 4, 1, 0,
         true},
        {"TCP media over TLS", kOffers, 0, true, std_, false, true, "TCP/RTP/SAVP", "RTP/SAVP", 4,
         1, 0, true},
        {"SRTP without TLS", kOffers | kWithoutTls, 0, false, std_, false, false, "RTP/SAVP",
         "RTP/SAVP", 4, 1, 1, false},
        {"override 1 over UDP", kOffers, 1, false, std_, false, false, "RTP/SAVP", "RTP/SAVP", 4, 1,
         1, false},
        {"override 2 over TLS", kOffers, 2, true, std_, false, false, "RTP/AVP", "RTP/AVP", 0, 0, 1,
         false},
        {"offers off by policy", 0, 0, true, std_, false, false, "RTP/AVP", "RTP/AVP", 0, 0, 0,
         false},
        {"Lync server", kOffers, 0, true, std_, true, false, "RTP/SAVP", "RTP/SAVP", 1, 1, 0, true},
        {"best effort first offer", kOffers | kBestEffort, 0, true, std_, false, false, "RTP/AVP",
         "RTP/AVP", 4, 2, 0, false},
        {"WebRTC", kOffers, 0, true, web, false, false, "UDP/TLS/RTP/SAVPF", "UDP/TLS/RTP/SAVPF", 0,
         1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened anew for each row, outside the loop call, so the warning count starts at zero and
        // also covers everything logged on the loop.
        LogCapture log;
        std::vector<std::string> keys;
        OnLoop([&] {
            ep->policy = c.policy;
            // The endpoint outlives the row, so the override and the networking mode are written
            // every time, defaults included. Otherwise a row would inherit the setting of the one
            // before it.
            SetOverride(c.override);
            parts->networking->mode = c.lync ? KDCM_LyncServer : KDCM_Standard;
            auto call = Call(c.tls, c.subType);
            // Matters to the best-effort row: the plain profile with keys is offered only while
            // the first offer is pending. With the flag cleared, as in the revision test, the same
            // policy offers RTP/SAVP.
            call->SetInitialOfferPending(true);
            if (c.tcpAudio) {
                // Set before the encryption is chosen, so the row proves that only the profile
                // part changes: TCP/RTP/AVP becomes TCP/RTP/SAVP and video stays on its own
                // transport.
                StreamOf(*call, 0)->SetTransport("TCP/RTP/AVP");
            }
            // A second round (the offer rebuilt) keeps keys and warns no more.
            call->initLocalEncryption();
            std::vector<std::string> first;
            for (const auto& p : StreamOf(*call, 0)->GetOfferedSrtpProfiles()) {
                first.push_back(p->key->getKeyInBase64());
            }
            call->initLocalEncryption();

            EXPECT_EQ(StreamOf(*call, 0)->GetTransport(), c.audio);
            EXPECT_EQ(StreamOf(*call, 1)->GetTransport(), c.video);
            EXPECT_EQ(StreamOf(*call, 2)->GetTransport(), "UDP/BFCP");
            EXPECT_EQ(call->GetMediaEncryptionMode(), c.mode);
            for (std::size_t i = 0; i < 2; ++i) {
                const auto& stream = StreamOf(*call, i);
                EXPECT_EQ(stream->GetEncryptionPolicy(), c.mode);
                const auto& list = stream->GetOfferedSrtpProfiles();
                // A mismatch leaves the lambda, which skips the rest of this row but not the rows
                // after it. It also keeps the index into the suite table below within the expected
                // count.
                ASSERT_EQ(list.size(), c.cryptos);
                for (std::size_t n = 0; n < list.size(); ++n) {
                    EXPECT_EQ(list[n]->suite, zor::encryption::SUPPORTED_PROFILES[n]);
                    // Tags count from 1 while the list counts from 0, so four entries carry tags 1
                    // to 4.
                    EXPECT_EQ(list[n]->tag, n + 1);
                    EXPECT_EQ(list[n]->lifetime, c.lync ? 31 : 48);
                    // 40 base64 characters hold 30 bytes: the 16-byte master key and 14-byte salt
                    // of an AES_CM_128 suite.
                    ASSERT_EQ(list[n]->key->getKeyInBase64().size(), 40u);
                    keys.push_back(list[n]->key->getKeyInBase64());
                }
                if (!list.empty()) {
                    EXPECT_EQ(stream->GetLocalSrtpProfileRef(), list.front());
                    // A scratch line shows that the entries held by the stream also reach the SDP.
                    // It is an audio line for the video stream too, since just the number of
                    // attributes is compared.
                    zor::sip::SdpMediaChannel line(zor::sip::SdpMediaChannel::MEDIA_AUDIO, 4000);
                    stream->on_create_encryption_attr(&line, *call->getMediaSession(), true);
                    EXPECT_EQ(line.GetNumCryptoAttributes(), c.cryptos);
                }
                EXPECT_EQ(stream->GetLocalFingerprint() != nullptr, c.subType == web);
                if (c.subType == web) {
                    EXPECT_EQ(stream->GetLocalFingerprint(), GetWebRtcTlsProfile());
                }
            }
            std::vector<std::string> second;
            for (const auto& p : StreamOf(*call, 0)->GetOfferedSrtpProfiles()) {
                second.push_back(p->key->getKeyInBase64());
            }
            // Rebuilding an offer must not change keys, or media protected with those already sent
            // could not be decrypted by the peer.
            EXPECT_EQ(first, second);
            // Has to follow the offer checks, because it deletes the BFCP stream they look at and
            // selects profiles.
            Negotiate(*call);
            EXPECT_EQ(call->IsMediaSecured(), c.secured);
            // Separates the two reasons for a warning. "SRTP without TLS" warns with 4 entries, so
            // keys were exposed; "override 2 over TLS" warns with 0 entries, so no key was sent.
            EXPECT_EQ(call->HasSentKeysWithoutTls(), c.warnings == 1 && c.cryptos != 0);
            call->internalSetState(zor::sip::CALL_RINGING);
            EXPECT_EQ(call->GetCallInfo().secured, c.secured);
        });
        // The total spans both `initLocalEncryption` rounds and the state change, so an expected 1
        // also proves that the second round stayed silent.
        EXPECT_EQ(log.Warnings(), c.warnings);
        for (const std::string& line : log.Messages()) {
            for (const std::string& key : keys) {
                EXPECT_EQ(line.find(key), std::string::npos) << line;
            }
        }
    }
}

TEST_F(EndpointCallEncryptionTest, SecureSignallingAndRetryRules) {
    struct Case {
        const char* name;
        std::uint32_t policy;
        const char* remote;
        const char* proxy;  // none when null
        // A proxy with "sips:" or "transport=tls" is enough even when the remote address is plain
        // "sip:". Without a proxy the remote address decides.
        bool encrypt;
        // Needs the retry bit and no reject bit: 1|8 allows a retry, while 1 alone and 1|8|4 do
        // not.
        bool retry;
    };
    constexpr std::uint32_t kRetry = 8;
    const Case cases[] = {
        {"plain remote, no proxy", kOffers | kRetry, "sip:bob@192.0.2.2", nullptr, false, true},
        {"TLS proxy", kOffers, "sip:bob@192.0.2.2", "sip:proxy.example;transport=tls", true, false},
        {"sips proxy", kOffers, "sip:bob@192.0.2.2", "sips:proxy.example", true, false},
        {"plain proxy", kOffers, "sip:bob@192.0.2.2", "sip:proxy.example", false, false},
        {"TLS remote URL", kOffers, "sip:bob@192.0.2.2;transport=tls", nullptr, true, false},
        {"SRTP required: no retry", kOffers | kRetry | kReject, "sip:bob@192.0.2.2", nullptr, false,
         false},
    };
    OnLoop([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ep->policy = c.policy;
            auto call = Call(false);
            // Replaces the address set by `Call`, so the URL of the row is what counts.
            call->setRemoteAddress(c.remote, "");
            if (c.proxy != nullptr) {
                SipURL proxy;
                ASSERT_TRUE(proxy.FromString(c.proxy));
                call->setOutboundProxy(&proxy);
            }
            EXPECT_EQ(call->ShouldUseEncryption(), c.encrypt);
            EXPECT_EQ(call->mayRetryWithoutSRTP(), c.retry);
        }
    });
}

// Three calls with two rounds each give six chances to warn, and three warnings are expected. A
// flag shared by all calls would give one, and no flag at all would give at least six.
TEST_F(EndpointCallEncryptionTest, OverrideTwoWarnsOncePerCall) {
    LogCapture log;
    OnLoop([&] {
        ep->policy = kOffers;
        SetOverride(2);
        for (int i = 0; i < 3; ++i) {
            auto call = Call(true);
            call->initLocalEncryption();
            call->initLocalEncryption();
            EXPECT_FALSE(call->ShouldUseEncryption());
        }
    });
    EXPECT_EQ(log.Warnings(), 3);
}

TEST_F(EndpointCallEncryptionTest, RemoteSdpRevisesTheChoice) {
    const std::string key = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    struct Case {
        const char* name;
        std::uint32_t policy;
        std::string media;
        bool remoteOffer;
        // A plain answer under the reject policy ends the call with an error, whereas a plain
        // re-offer is merely refused: the error stays 0 and the stream keeps RTP/SAVP.
        Update result;
        const char* audio;
        bool srtpDisabled;
        std::int32_t error;
    };
    const std::string avp = "m=audio 4000 RTP/AVP 0\r\n";
    // Plain profile, but with a key. Under best effort this still counts as accepting SRTP, so the
    // stream ends up on RTP/SAVP.
    const std::string avpCrypto = avp + Crypto(key);
    const std::string savp = "m=audio 4000 RTP/SAVP 0\r\n" + Crypto(key);
    const std::string bfcp = "m=application 5000 UDP/BFCP *\r\n";
    const Case cases[] = {
        {"answer in SRTP", kOffers, savp, false, Update::Applied, "RTP/SAVP", false, 0},
        {"BFCP lines not looked at", kOffers, savp + bfcp, false, Update::Applied, "RTP/SAVP",
         false, 0},
        {"answer in plain RTP", kOffers, avp, false, Update::Applied, "RTP/AVP", true, 0},
        {"best effort: plain profile with keys", kOffers | kBestEffort, avpCrypto, false,
         Update::Applied, "RTP/SAVP", false, 0},
        {"best effort: plain without keys", kOffers | kBestEffort, avp, false, Update::Applied,
         "RTP/AVP", true, 0},
        {"SRTP required: plain answer", kOffers | kReject, avp, false, Update::CallEnded,
         "RTP/SAVP", false, 20004},
        {"SRTP required: plain re-offer", kOffers | kReject, avp, true, Update::RefusedOffer,
         "RTP/SAVP", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnLoop([&] {
            ep->policy = c.policy;
            auto call = Call(true);
            // Best effort already settled: the call offers SRTP.
            call->SetInitialOfferPending(false);
            call->initLocalEncryption();
            auto remote = Sdp(c.media);
            ASSERT_NE(remote, nullptr);
            // Looks at the profile, not at the keys: the best-effort row with a key under RTP/AVP
            // expects false here, although the update below keeps SRTP on.
            EXPECT_EQ(call->is_session_secure(remote.get()),
                      c.media.find("RTP/SAVP") != std::string::npos);
            EXPECT_EQ(call->update_local_encyption(remote.get(), c.remoteOffer), c.result);
            EXPECT_EQ(StreamOf(*call, 0)->GetTransport(), c.audio);
            EXPECT_EQ(call->IsSRTPDisabled(), c.srtpDisabled);
            // Disabling SRTP also drops the offered profiles, so a later offer cannot carry
            // leftover keys.
            EXPECT_EQ(StreamOf(*call, 0)->GetOfferedSrtpProfiles().empty(), c.srtpDisabled);
            EXPECT_EQ(call->GetError().GetCode(), c.error);
        });
    }
}

TEST_F(EndpointCallEncryptionTest, NewRemoteKeyInAnEstablishedCallRenewsThatStreamsKey) {
    const std::string oldKey = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    const std::string newKey = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVowMTIz";
    LogCapture log;
    std::vector<std::string> keys{oldKey, newKey};
    OnLoop([&] {
        ep->policy = kOffers;
        auto call = Call(true);
        call->initLocalEncryption();
        auto audio = StreamOf(*call, 0);
        auto video = StreamOf(*call, 1);
        // Both streams begin with the same remote key, so the re-offer, which brings a new key for
        // audio and repeats the old one for video, differs for one stream only.
        for (const auto& stream : {audio, video}) {
            auto remote = std::make_shared<zor::sip::SRTPProfile>();
            remote->suite = zor::encryption::AES128_SHA1_80;
            remote->key = std::make_shared<zor::sip::SRTPKey>(oldKey);
            remote->tag = 1;
            stream->SetRemoteSrtpProfile(remote);
        }
        // Copied as strings before the update, since the profiles they come from are about to be
        // replaced.
        const auto audioBefore = audio->GetOfferedSrtpProfiles().front()->key->getKeyInBase64();
        const auto videoBefore = video->GetOfferedSrtpProfiles().front()->key->getKeyInBase64();
        call->internalSetState(zor::sip::ESTABLISHED);
        auto reoffer = Sdp("m=audio 4000 RTP/SAVP 0\r\n" + Crypto(newKey) +
                           "m=video 4002 RTP/SAVP 96\r\n" + Crypto(oldKey));
        ASSERT_NE(reoffer, nullptr);
        EXPECT_EQ(call->update_local_encyption(reoffer.get()), Update::Applied);
        ASSERT_EQ(audio->GetOfferedSrtpProfiles().size(), 4u);
        EXPECT_NE(audio->GetOfferedSrtpProfiles().front()->key->getKeyInBase64(), audioBefore);
        // The remembered remote profile is dropped along with the local keys, as it still held the
        // peer's old key. Video, whose key was repeated, keeps its local key.
        EXPECT_EQ(audio->GetRemoteSrtpProfile(), nullptr);
        EXPECT_EQ(video->GetOfferedSrtpProfiles().front()->key->getKeyInBase64(), videoBefore);
        for (const auto& stream : {audio, video}) {
            for (const auto& p : stream->GetOfferedSrtpProfiles()) {
                keys.push_back(p->key->getKeyInBase64());
            }
        }
        // The replaced audio key is no longer in any offered list, so it is added by hand; it must
        // not show up in the log either.
        keys.push_back(audioBefore);
    });
    bool named = false;
    for (const std::string& line : log.Messages()) {
        // At least one line has to mention both "audio" and "changed", so the log tells which
        // stream was renewed without printing a key.
        named = named || (line.find("audio") != std::string::npos &&
                          line.find("changed") != std::string::npos);
        for (const std::string& key : keys) {
            EXPECT_EQ(line.find(key), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(named);
}

TEST_F(EndpointCallEncryptionTest, BestEffortIsSettledByTheFirstAnswer) {
    const std::string key = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    struct Case {
        const char* name;
        std::uint32_t policy;
        std::string media;
        const char* audio;
        std::uint32_t mode;
        bool srtpDisabled;
        std::int32_t error;
        // The profile of the next offer of the call.
        const char* next;
    };
    const Case cases[] = {
        {"answer in SRTP", kOffers | kBestEffort, "m=audio 4000 RTP/SAVP 0\r\n" + Crypto(key),
         "RTP/SAVP", 1, false, 0, "RTP/SAVP"},
        {"answer in plain RTP", kOffers | kBestEffort, "m=audio 4000 RTP/AVP 0\r\n", "RTP/AVP", 0,
         true, 0, "RTP/AVP"},
        {"SRTP required: plain answer", kOffers | kBestEffort | kReject,
         "m=audio 4000 RTP/AVP 0\r\n", "RTP/AVP", 2, false, 20004, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnLoop([&] {
            ep->policy = c.policy;
            auto call = Call(true);
            call->SetInitialOfferPending(true);
            call->initLocalEncryption();
            // Guards the premise of each row: the call must really be in best-effort mode before
            // the answer arrives.
            ASSERT_EQ(call->GetMediaEncryptionMode(), 2u);
            auto answer = Sdp(c.media);
            call->processInviteSuccessRespForBestEffortSRTP(answer.get());
            EXPECT_FALSE(call->IsInitialOfferPending());
            EXPECT_EQ(call->GetError().GetCode(), c.error);
            EXPECT_EQ(StreamOf(*call, 0)->GetTransport(), c.audio);
            EXPECT_EQ(StreamOf(*call, 2)->GetTransport(), "UDP/BFCP");
            if (c.next == nullptr) {
                // Leaves the lambda, not the test. The checks below concern a call that goes on,
                // and this one was ended with 20004.
                return;
            }
            EXPECT_EQ(call->GetMediaEncryptionMode(), c.mode);
            EXPECT_EQ(StreamOf(*call, 0)->GetEncryptionPolicy(), c.mode);
            EXPECT_EQ(call->IsSRTPDisabled(), c.srtpDisabled);
            call->initLocalEncryption();
            EXPECT_EQ(StreamOf(*call, 0)->GetTransport(), c.next);
        });
    }
}

TEST_F(EndpointCallEncryptionTest, DtlsHandshakeNeedsARemoteFingerprint) {
    OnLoop([&] {
        ep->policy = kOffers;
        auto call = Call(true, zor::sip::SIP_WEBRTC);
        call->initLocalEncryption();
        call->createDtlsManager(true);
        ASSERT_NE(call->GetDtlsManager(), nullptr);
        // The flag passed to `createDtlsManager` chooses the handshake role; true makes this side
        // the client.
        EXPECT_TRUE(call->GetDtlsManager()->client());
        EXPECT_EQ(StreamOf(*call, 0)->GetDtlsStream()->state, zor::dtls::IDLE);

        struct Case {
            const char* name;
            const char* fingerprint;
            zor::encryption::HashFuncTag hash;
            // True only when the fingerprint text is non-empty and a hash function is named;
            // either one alone is not enough to verify the peer's certificate.
            bool waiting;
        };
        // All rows run on the same call and stream, so the one that ends in FAILED stands last.
        // The rows before it expect the state still to be IDLE.
        const Case cases[] = {
            {"none", nullptr, zor::encryption::HASH_FUNC_NONE, false},
            {"empty fingerprint", "", zor::encryption::HASH_FUNC_SHA256, false},
            {"no hash function", "AB:CD", zor::encryption::HASH_FUNC_NONE, false},
            {"fingerprint", "AB:CD", zor::encryption::HASH_FUNC_SHA256, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Stays null for the first row, which also covers a peer that sent no fingerprint at
            // all.
            std::shared_ptr<zor::sip::TLSProfile> remote;
            if (c.fingerprint != nullptr) {
                remote = std::make_shared<zor::sip::TLSProfile>();
                remote->fingerprint = c.fingerprint;
                remote->hashFunction = c.hash;
            }
            StreamOf(*call, 0)->SetRemoteFingerprint(remote);
            EXPECT_EQ(call->hasWaitingForDtlsHandshaking(), c.waiting);
            call->DoDtlsHandshaking();
            // Without a fingerprint nothing is started; with one, a stream
            // without transport channels is refused by the manager.
            EXPECT_EQ(call->GetDtlsManager()->handler_count(), 0u);
            EXPECT_EQ(StreamOf(*call, 0)->GetDtlsStream()->state,
                      c.waiting ? zor::dtls::FAILED : zor::dtls::IDLE);
        }
        // A standard call gets no manager.
        auto standard = Call(true);
        standard->initLocalEncryption();
        standard->createDtlsManager(false);
        EXPECT_EQ(standard->GetDtlsManager(), nullptr);
    });
}

TEST_F(EndpointCallEncryptionTest, DtlsFailureEndsTheCallWith40016) {
    OnLoop([&] {
        ep->policy = kOffers;
        auto call = Call(true, zor::sip::SIP_WEBRTC);
        call->initLocalEncryption();
        // The failure is reported directly, with no handshake started, so there is no remote
        // certificate. The code must appear both in the call's error and in the call info that is
        // handed out.
        call->OnDtlsHandshakingFailure(zor::dtls::DTLS_HANDSHAKING_TIMEOUT);
        EXPECT_EQ(call->GetError().GetCode(), 40016);
        EXPECT_EQ(call->GetCallInfo().error, 40016);
        EXPECT_EQ(call->GetRemoteCertificate(), nullptr);
    });
}

}  // namespace
}  // namespace endpoint::test
