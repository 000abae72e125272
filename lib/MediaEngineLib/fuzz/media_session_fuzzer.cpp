// Sequences of negotiated sessions applied to a hardware handler over
// recording channels. Each step's bytes choose the transport records
// (present or not, set, directions, RTCP, ports, ICE, SRTP profiles), hold,
// presentation over video, codec changes, missing video records and an
// injected channel failure. Nothing may escape the handler; after a
// successful application every channel receives exactly when the adopted
// session says so and transmits or waits in the gate exactly when it says
// so; after a failed one every channel is stopped, nothing waits and the
// handler holds no session.

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "../tests/support/CallFakes.h"
#include "../tests/support/ChannelFakes.h"
#include "../tests/support/EndpointFakes.h"
#include "../tests/support/ScriptedSessions.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "MediaEngineLib/TxChannelsHandler.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/Session.h"
#include "zor/log/Category.h"
#include "zor/medialib/H264Option.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"

namespace {

using MediaSession = HardwareHandler::MediaSession;
using SessionPtr = HardwareHandler::SessionPtr;
using zor::medialib::Codec;
using zor::medialib::MediaStreamType;
using zor::medialib::PayloadClass;
using namespace zor::mediaengine::test;

// Next gives 0 once the input is used up, so a step begun on the last byte still completes with
// zero choices. Only the step loop asks More.
struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::uint8_t Next() { return pos < size ? data[pos++] : 0; }
    bool More() const { return pos < size; }
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "media_session_fuzzer: %s\n", what);
    __builtin_trap();
}

// Only the two low bits of choice count, so callers shift one byte to make several choices. The
// profiles are static: the same choice gives the same object in every session. Choice 3 names a
// suite but has no key, and 0 means no profile. For b = 0x1B, MakeSession gets pending for
// transmit SRTP, keyB for transmit SRTCP and keyA for receive.
std::shared_ptr<const zor::sip::SRTPProfile> Profile(std::uint8_t choice) {
    static const auto keyA = [] {
        auto p = std::make_shared<zor::sip::SRTPProfile>();
        p->suite = "AES_CM_128_HMAC_SHA1_80";
        p->key = std::make_shared<zor::sip::SRTPKey>("QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB");
        return p;
    }();
    static const auto keyB = [] {
        auto p = std::make_shared<zor::sip::SRTPProfile>();
        p->suite = "AES_CM_128_HMAC_SHA1_32";
        p->key = std::make_shared<zor::sip::SRTPKey>("QkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJC");
        return p;
    }();
    static const auto pending = [] {
        auto p = std::make_shared<zor::sip::SRTPProfile>();
        p->suite = "AES_CM_128_HMAC_SHA1_80";
        return p;
    }();
    switch (choice % 4) {
        case 1:
            return keyA;
        case 2:
            return keyB;
        case 3:
            return pending;
        default:
            return nullptr;
    }
}

zor::net::inet_address Loopback(std::uint16_t port) {
    return zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(port));
}

// Reads two bytes for each kind, then one for the flags and one for the video codecs. The count
// never depends on the values, so a changed byte does not shift the meaning of those after it.
SessionPtr MakeSession(Bytes& in, const std::shared_ptr<zor::net::IOChannelDispatcher>& network) {
    auto s = std::make_shared<MediaSession>(AllMedia());
    s->dispatcher = network;
    std::uint16_t base = 30000;
    for (auto kind : kAllKinds) {
        const std::uint8_t a = in.Next();
        const std::uint8_t b = in.Next();
        // Both top bits set leave this kind without a transport record. The base still moves on by
        // 8, so the ports of later kinds stay the same.
        if ((a & 0xC0) == 0xC0) {
            s->transport.set(kind, 0, nullptr);
            base += 8;
            continue;
        }
        auto& t = s->transport.at(kind, 0);
        t.is_set = (a & 1) != 0;
        t.receive_rtp = (a & 2) != 0;
        t.transmit_rtp = (a & 4) != 0;
        t.rtcp = (a & 8) != 0;
        // Bits 4 and 5 move the remote port by 0, 2, 4 or 6, which keeps the RTP and RTCP pair
        // inside the kind's block of eight. For the first kind, a = 0x30 gives 30006 and 30007,
        // and the next kind starts at 30008. Successive steps can thus change a stream's remote
        // address.
        const std::uint16_t port = base + ((a >> 4) & 3) * 2;
        t.remote_rtp_address = Loopback(port);
        t.remote_rtcp_address = Loopback(port + 1);
        t.ice = (b & 0x40) != 0;
        if (t.ice) {
            t.ice_rtp_pair.local.address = zor::fwt::IceInetAddress(Loopback(40000), false);
            t.ice_rtp_pair.remote.address = zor::fwt::IceInetAddress(Loopback(port), false);
            t.ice_rtcp_pair.local.address = zor::fwt::IceInetAddress(Loopback(40001), false);
            t.ice_rtcp_pair.remote.address = zor::fwt::IceInetAddress(Loopback(port + 1), false);
        }
        t.ice_active = (b & 0x80) != 0;
        t.media_path_confirmed = (b & 0x20) != 0;
        t.transmit_srtp = Profile(b);
        t.transmit_srtcp = Profile(b >> 2);
        // Bit 5 also sets media_path_confirmed above, so a confirmed path comes with receive
        // choice 2 or 3.
        t.receive_srtp = Profile(b >> 4);
        base += 8;
    }
    const std::uint8_t flags = in.Next();
    s->local_hold = (flags & 1) != 0;
    s->presentation_over_video = (flags & 2) != 0;
    s->audio.transmit_codec.payload_class = (flags & 4) ? PayloadClass::OPUS : PayloadClass::PCMU;
    s->audio.transmit_codec.payload_type = (flags & 4) ? 111 : 0;
    s->audio.receive_codecs = {s->audio.transmit_codec};
    const std::uint8_t video = in.Next();
    for (auto kind :
         {zor::medialib::MEDIA_STREAM_VIDEO, zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO}) {
        auto& v = s->video.at(kind, 0);
        // Both video streams get the same codec from this byte. For video = 0x0D that is H264UC,
        // payload type 97 and a bitrate of 768000; a zero in bits 2 and 3 gives a bitrate of 0.
        v.transmit_codec.payload_class = (video & 1) ? PayloadClass::H264UC : PayloadClass::H264;
        v.transmit_codec.payload_type = 96 + (video & 3);
        v.transmit_codec.clock_rate = 90000;
        v.transmit_codec.bitrate = 256000u * ((video >> 2) & 3);
        v.transmit_codec.flags = (video & 0x10) ? 8 : 0;
        v.receive_codecs = {v.transmit_codec};
    }
    // Runs after the loop, which fills both records. All three top bits set drop the main video
    // record; 0xC0 keeps the secondary one but blanks its transmit codec, leaving its receive
    // codecs in place.
    if ((video & 0xE0) == 0xE0) {
        s->video.set(zor::medialib::MEDIA_STREAM_VIDEO, 0, nullptr);
    } else if ((video & 0xE0) == 0xC0) {
        s->video.at(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 0).transmit_codec = Codec();
    }
    s->application.h224_payload_type = 100 + (flags >> 6);
    s->text.transmit_codec.payload_class = PayloadClass::T140;
    s->text.transmit_codec.payload_type = 98;
    return s;
}

// The member pointer selects the direction, receive_rtp or transmit_rtp. A missing or unset record
// counts as inactive, and a local hold turns off both directions.
bool Active(const MediaSession& s, MediaStreamType kind, bool MediaSession::TransportData::*f) {
    const auto t = s.transport.find(kind, 0);
    return t && t->is_set && (*t).*f && !s.local_hold;
}

// The two dispatchers outlive single inputs: Run executes on engine, while the channels and
// sessions are given network. The log category silenced here is the one Run names its handler
// after.
struct World {
    std::shared_ptr<zor::net::IOChannelDispatcher> engine{
        zor::net::IOChannelDispatcher::Create("engine", zor::base::Thread::Normal)};
    std::shared_ptr<zor::net::IOChannelDispatcher> network{
        zor::net::IOChannelDispatcher::Create("network", zor::base::Thread::Normal)};
    World() {
        zor::log::Category::GetInstance("fuzz.hwhandler").SetPriority(zor::log::Priority::Fatal);
    }
};

// The index order must match kAllKinds, because Run compares Fake(i) with the session's
// kAllKinds[i]. The pointer leads into the channels and is valid only as long as they are.
FakeChannelState* Fake(FakeChannels& c, std::size_t i) {
    switch (i) {
        case 0:
            return &c.audio->fake;
        case 1:
            return &c.video->fake;
        case 2:
            return &c.presentation->fake;
        case 3:
            return &c.application->fake;
        default:
            return &c.text->fake;
    }
}

void Run(Bytes& in, World& world) {
    FakeEndpointBase endpoint;
    endpoint.policy = AllMedia();
    FakeEndpointCall call(zor::sip::ESTABLISHED);
    auto channels = std::make_unique<FakeChannels>(world.network);
    call.channelHolder = channels->holder;
    auto handler = std::make_unique<ScriptedSessionHandler>("fuzz.hwhandler");
    handler->SetEndpoint(&endpoint);
    handler->HardwareInit(false);
    handler->SetCurrentCall(&call);

    // One handler and one set of channels serve all steps, so each session is applied over
    // whatever the previous one left, including a failure.
    for (int step = 0; step < 16 && in.More(); ++step) {
        if (handler->GetState() == HardwareHandler::State::HardwareReady) {
            handler->MediaInit();
        }
        const SessionPtr next = MakeSession(in, world.network);
        const std::uint8_t inject = in.Next();
        FakeChannelState* failing = nullptr;
        // Bit 7 turns the injection on, bit 0 picks receive or transmit and bit 6 the error. With
        // 0x83, 65 % 5 = 0 selects audio, whose receive result becomes CoderRefused.
        if ((inject & 0x80) != 0) {
            failing = Fake(*channels, (inject >> 1) % 5);
            const auto error = (inject & 0x40) ? zor::medialib::Error::NetworkFailure
                                               : zor::medialib::Error::CoderRefused;
            ((inject & 1) ? failing->receiveResult : failing->transmitResult) = error;
        }
        handler->next = next;
        int r = 0;
        try {
            // A handler in MediaReady takes the session by activation; in any other state it is
            // handed over as an update. Both results are reduced to a code where 0 means success.
            if (handler->GetState() == HardwareHandler::State::MediaReady) {
                r = handler->MediaActive().GetCode();
            } else {
                r = handler->OnUpdatedMediaSession();
            }
        } catch (const std::exception& e) {
            Fail(e.what());
        }
        // Clears the injected error so that it cannot reach the next step. The checks below go by
        // r and not by the injection, since the chosen channel may not be used by this session.
        if (failing != nullptr) {
            failing->receiveResult = failing->transmitResult = zor::medialib::Error::Success;
        }
        // Comes before the checks and regardless of r, so an acknowledgement after a failed
        // application must not start a channel either.
        if ((inject & 0x20) != 0) {
            handler->OnMediaAcknowledged();
        }
        auto& gate = handler->GetTxChannelsHandler();
        if (r != 0) {
            if (handler->GetMediaSession() || handler->GetChannelHolder()) {
                Fail("a failed application kept its session or channels");
            }
            for (std::size_t i = 0; i < 5; ++i) {
                const auto* f = Fake(*channels, i);
                if (f->receiving || f->transmitting || gate.IsWaiting(kAllKinds[i])) {
                    Fail("a failed application left media running");
                }
            }
            continue;
        }
        // Compares pointers: the handler must hold the very object it was given, not an equal copy
        // or the previous session.
        if (handler->GetMediaSession() != next) {
            Fail("a successful application did not adopt its session");
        }
        for (std::size_t i = 0; i < 5; ++i) {
            const auto* f = Fake(*channels, i);
            const bool rx = Active(*next, kAllKinds[i], &MediaSession::TransportData::receive_rtp);
            const bool tx = Active(*next, kAllKinds[i], &MediaSession::TransportData::transmit_rtp);
            const bool waiting = gate.IsWaiting(kAllKinds[i]);
            if (f->receiving != rx) {
                Fail("a channel receives against the session");
            }
            // A stream that should transmit must be in exactly one of the two states, sending or
            // waiting in the gate; any other stream must be in neither.
            if ((f->transmitting || waiting) != tx || (f->transmitting && waiting)) {
                Fail("a channel transmits or waits against the session");
            }
        }
    }
    // The handler goes first, while the endpoint, call and channels it was given still exist. The
    // call then drops its reference to the holder before the channels are destroyed.
    handler.reset();
    call.channelHolder.reset();
    channels.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Created on the first input and never deleted, so later inputs reuse the same dispatchers.
    static World* world = new World();
    Bytes in{data, size};
    // The lambda captures in by reference, which holds because SyncCall returns only after Run has
    // finished.
    world->engine->SyncCall([&] { Run(in, *world); });
    return 0;
}
