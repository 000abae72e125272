// baresip as "bob" on a private PulseAudio daemon: the far end of a call for
// a test that has entered its own network namespace with the veth pair
// (VELMORA_NET_ISOLATED(.veth = true)), whatever places or takes the call on
// our side (an engine, the whole application, the program). Bounded in
// time; gone with the object.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioToneFit.h"
#include "BaresipPeer.h"
#include "IsolatedNetwork.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"

namespace orvo::test {

// What baresip sends and keeps besides its silent default.
struct BaresipMedia {
    // Its video source (avformat) over this file, H.264 in opus calls; empty:
    // no video.
    std::string videoFile;
    // Its audio source plays a 48 kHz stereo tone of this frequency at half
    // scale from a file (aufile), opus only; 0: the silent bridge.
    int toneHz = 0;
    // It dumps what it decodes (sndfile) and plays it into a daemon of its
    // own (which paces the decoding), so ours keeps its devices.
    bool dump = false;
};

// An H.264 file <name>.mp4 in `dir` of ffmpeg's lavfi `source` (its size and
// 24 frames a second given there), `seconds` long with a keyframe every 12
// frames (0.5 s): a solid colour ("color=c=red:size=320x240:rate=24"), an
// xstack mosaic; fails the test when ffmpeg does.
std::string makeH264Video(const zor::test::TempDir& dir, const std::string& name,
                          const std::string& source, int seconds = 130);
// testsrc at 320x240, whose running counter and moving gradient change every
// frame.
inline std::string makeTestPatternVideo(const zor::test::TempDir& dir, int seconds = 130) {
    return makeH264Video(dir, "testsrc", "testsrc=size=320x240:rate=24", seconds);
}

// The tone in the last `seconds` of 16-bit mono `samples` at `rate`: its
// fitted frequency, amplitude and the window's level (rms; about 0 when
// silent). None (0 Hz) when shorter than that.
zor::medialib::test::ToneEstimate lastTone(const std::vector<std::int16_t>& samples, unsigned rate,
                                           double seconds);
// The tone heard on `monitor` of the daemon in `seconds` recorded now
// (parec, 48 kHz).
zor::medialib::test::ToneEstimate heardTone(
    double seconds = 1.0,
    const std::string& monitor = zor::platform::test::PulseAudioServer::kSinkMonitor);
// Whether `tone` is `hz` within `share` and louder than `rms`.
bool isTone(const zor::medialib::test::ToneEstimate& tone, double hz, double share = 0.02,
            double rms = 500);

class BaresipCallPeer {
public:
    static constexpr std::chrono::milliseconds kWait{30000};

    // `mediaAddress`: the address baresip's SDP names (empty: its default).
    explicit BaresipCallPeer(int seconds = 120, std::string mediaAddress = {},
                             BaresipMedia media = {});
    ~BaresipCallPeer();
    BaresipCallPeer(const BaresipCallPeer&) = delete;
    BaresipCallPeer& operator=(const BaresipCallPeer&) = delete;

    // Success once the daemon and baresip run; their logs otherwise.
    ::testing::AssertionResult ready() const;

    zor::sip::test::BaresipPeer& bob() { return *bob_; }
    // baresip's address, which our side dials.
    std::string uri() const { return bob_->Uri(); }
    // Our engine's address in the namespace (its own interface, port 5060),
    // which baresip dials.
    static std::string engineUri();
    // Another baresip as `user`, kept as long as this.
    std::unique_ptr<zor::sip::test::BaresipPeer> another(const std::string& user) const;

    // The next event of `type` not taken before, within `limit`; a failure
    // names the events seen and holds baresip's log.
    ::testing::AssertionResult event(const std::string& type,
                                     std::chrono::milliseconds limit = kWait);
    // Our call rings here, baresip answers and the call is up.
    ::testing::AssertionResult answer(std::chrono::milliseconds limit = kWait);
    // A further user agent of baresip, `aor` registered with `password`
    // (up to its first space) at the registrar the address names, sending
    // and keeping the media given at construction; it becomes the current
    // one. `registrarLog` names what the registrar saw when that fails.
    void registerAs(const std::string& aor, const std::string& password,
                    const std::function<std::string()>& registrarLog);
    // How many events of `type` came so far.
    long count(const std::string& type) const;
    // The INVITEs baresip received so far (retransmissions included).
    std::vector<zor::sip::test::BaresipSipMessage> invitesReceived() const;

    std::string log() const { return bob_->Log(); }

    // The daemon that this process (the engine, the program it starts) and
    // baresip play and capture on.
    zor::platform::test::PulseAudioServer& pulse() { return *pulse_; }
    // What baresip decoded so far (with `dump`), 16-bit mono at dumpRate(),
    // its dumps joined in order.
    std::vector<std::int16_t> dumped() const;
    unsigned dumpRate() const { return dumpRate_; }
    // The tone in the dump's last `seconds`.
    zor::medialib::test::ToneEstimate dumpedTone(double seconds = 1.0) const {
        const std::vector<std::int16_t> samples = dumped();
        return lastTone(samples, dumpRate_, seconds);
    }

private:
    zor::test::TempDir dir_;
    int seconds_;
    BaresipMedia media_;
    // The account parameters of that media (";audio_codecs=…").
    std::string accountParams_;
    // baresip's own daemon (with `dump`: started before baresip, ours after
    // it); each names itself to the programs started while it lives and
    // restores the name before.
    std::unique_ptr<zor::platform::test::PulseAudioServer> farPulse_;
    mutable unsigned dumpRate_ = 48000;
    std::unique_ptr<zor::sip::test::BaresipPeer> bob_;
    std::unique_ptr<zor::platform::test::PulseAudioServer> pulse_;
};

}  // namespace orvo::test
