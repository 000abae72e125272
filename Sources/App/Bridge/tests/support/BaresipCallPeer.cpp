/*
 * Starts baresip as the far end of a call beside one or two private PulseAudio daemons, drives it
 * through its commands and events, and measures the tones heard or dumped. optionsFor() and
 * addMedia() turn the wanted media into a configuration before the constructor starts the
 * processes, whose start order decides which daemon each one uses. ready() has to succeed before a
 * test relies on the peer.
 */
#include "BaresipCallPeer.h"

#include <algorithm>

#include "EndpointCallToneFixture.h"
#include "PulseRecording.h"

namespace orvo::test {

namespace {

zor::sip::test::BaresipOptions optionsFor(const zor::test::TempDir& dir, const std::string& user,
                                          int seconds, const std::string& mediaAddress = {}) {
    zor::sip::test::BaresipOptions options;
    options.directory = dir.MakeDirectory("baresip-" + user);
    options.user = user;
    options.seconds = seconds;
    options.mediaAddress = mediaAddress;
    return options;
}

// The config lines and account parameters of `media`, its files in `folder`.
void addMedia(const BaresipMedia& media, const zor::test::TempDir& dir, const std::string& folder,
              zor::sip::test::BaresipOptions& options) {
    std::string config;
    std::string params;
    // A tone or a video pins the call to opus; a dump alone leaves the codecs as they were and
    // only changes the player.
    if (media.toneHz > 0 || !media.videoFile.empty()) {
        config += "module\topus.so\n";
        params += ";audio_codecs=opus/48000/2";
    }
    if (media.toneHz > 0) {
        // opus is stereo to baresip, and so must its file source be.
        const std::string tone = dir.Path("tone.wav");
        // Ten seconds longer than the peer runs: 120 gives a 130 s file, which does not end during
        // the call.
        endpoint::test::WriteToneWav(tone, media.toneHz, 48000, 2, options.seconds + 10);
        options.audioSource = "aufile," + tone;
        config += "module\taufile.so\n";
    }
    if (media.dump) {
        options.audioPlayer = "alsa,pulse";
        config += "module\talsa.so\nmodule\tsndfile.so\nsnd_path\t" + folder + "/dumps\n";
        std::filesystem::create_directories(folder + "/dumps");
    }
    if (!media.videoFile.empty()) {
        config +=
            "module\tavcodec.so\nmodule\tavformat.so\nmodule\tfakevideo.so\n"
            "video_source\tavformat," +
            media.videoFile +
            "\nvideo_display\tfakevideo,nil\n"
            "video_size\t320x240\nvideo_fps\t24\nvideo_bitrate\t500000\n"
            "avcodec_h264enc\tlibx264\navcodec_h264dec\th264\n";
        params += ";video_codecs=H264";
    }
    options.extraConfig += config;
    options.accountParams += params;
}

}  // namespace

std::string makeH264Video(const zor::test::TempDir& dir, const std::string& name,
                          const std::string& source, int seconds) {
    const std::string path = dir.Path(name + ".mp4");
    // trim ends a source that may be endless, and 2>&1 puts ffmpeg's messages in made.output. A
    // failure is not fatal: the path is returned all the same.
    const auto made = zor::test::RunTool(
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i " +
        zor::test::ShellQuote(source + ",trim=duration=" + std::to_string(seconds)) +
        " -c:v libx264 -preset ultrafast -tune zerolatency -g 12 -keyint_min 12 -pix_fmt "
        "yuv420p " +
        zor::test::ShellQuote(path) + " 2>&1");
    if (made.status != 0) {
        ADD_FAILURE() << made.output;
    }
    return path;
}

zor::medialib::test::ToneEstimate lastTone(const std::vector<std::int16_t>& samples, unsigned rate,
                                           double seconds) {
    // 1.0 s at 48000 gives a window of 48000 samples, and only that many at the end are measured.
    const auto window = static_cast<std::size_t>(seconds * rate);
    if (rate == 0 || samples.size() < window) {
        return {};
    }
    return zor::medialib::test::EstimateTone(samples, samples.size() - window, samples.size(),
                                             rate);
}

zor::medialib::test::ToneEstimate heardTone(double seconds, const std::string& monitor) {
    const zor::test::TempDir dir;
    // parec's first few milliseconds may be the stream's start-up.
    return lastTone(zor::platform::test::RecordMonitor(dir, seconds + 0.1, monitor), 48000,
                    seconds);
}

bool isTone(const zor::medialib::test::ToneEstimate& tone, double hz, double share, double rms) {
    // The tolerance is relative: for 440 Hz and 0.02, 431.2 to 448.8 passes. The empty result of
    // lastTone() fails there, being 0 Hz.
    return std::abs(tone.hz - hz) <= share * hz && tone.rms > rms;
}

BaresipCallPeer::BaresipCallPeer(int seconds, std::string mediaAddress, BaresipMedia media)
    : seconds_(seconds), media_(std::move(media)) {
    zor::sip::test::BaresipOptions options = optionsFor(dir_, "bob", seconds, mediaAddress);
    addMedia(media_, dir_, options.directory, options);
    accountParams_ = options.accountParams;
    // With a dump baresip must start between the two daemons, or it would play into ours. Without
    // one both sides share a daemon, which has to be there first.
    if (media_.dump) {
        farPulse_ = std::make_unique<zor::platform::test::PulseAudioServer>();
        bob_ = std::make_unique<zor::sip::test::BaresipPeer>(options);
        pulse_ = std::make_unique<zor::platform::test::PulseAudioServer>();
    } else {
        pulse_ = std::make_unique<zor::platform::test::PulseAudioServer>();
        bob_ = std::make_unique<zor::sip::test::BaresipPeer>(options);
    }
}

BaresipCallPeer::~BaresipCallPeer() {
    // With a dump this is the reverse of the start order: ours puts the far daemon's name back,
    // then that one restores the name before it. The other way round would leave the name of a
    // daemon that is gone.
    pulse_.reset();
    bob_.reset();
    farPulse_.reset();
}

std::vector<std::int16_t> BaresipCallPeer::dumped() const {
    std::vector<std::int16_t> all;
    // The path must match the directory of user bob and the folder addMedia() makes. Each call
    // reads the files afresh and keeps the last one's rate, so dumpRate() is current only after
    // this ran.
    for (const std::string& name : endpoint::test::PeerDumpFiles(dir_.Path("baresip-bob/dumps"))) {
        const endpoint::test::Recording one = endpoint::test::ReadWav(name);
        dumpRate_ = one.rate;
        all.insert(all.end(), one.samples.begin(), one.samples.end());
    }
    return all;
}

::testing::AssertionResult BaresipCallPeer::ready() const {
    if (pulse_->Server().empty()) {
        return ::testing::AssertionFailure() << "PulseAudio: " << pulse_->Log();
    }
    if (farPulse_ && farPulse_->Server().empty()) {
        return ::testing::AssertionFailure() << "baresip's PulseAudio: " << farPulse_->Log();
    }
    if (!bob_->Ready()) {
        return ::testing::AssertionFailure() << "baresip: " << bob_->Log();
    }
    return ::testing::AssertionSuccess();
}

std::string BaresipCallPeer::engineUri() {
    return std::string("sip:alice@") + zor::net::test::IsolatedVeth::kAddress + ":5060";
}

std::unique_ptr<zor::sip::test::BaresipPeer> BaresipCallPeer::another(
    const std::string& user) const {
    // Without addMedia() this peer keeps the silent default. Its directory lies in dir_, so it has
    // to go before this object does.
    return std::make_unique<zor::sip::test::BaresipPeer>(optionsFor(dir_, user, seconds_));
}

::testing::AssertionResult BaresipCallPeer::event(const std::string& type,
                                                  std::chrono::milliseconds limit) {
    if (bob_->WaitEvent(type, limit).type == type) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no " << type << " at baresip, only "
                                         << ::testing::PrintToString(bob_->EventTypes()) << "\n"
                                         << bob_->Log();
}

::testing::AssertionResult BaresipCallPeer::answer(std::chrono::milliseconds limit) {
    // The limit holds for each of the two waits, so the default allows them up to 60 s together.
    if (auto rang = event("CALL_INCOMING", limit); !rang) {
        return rang;
    }
    if (!bob_->Accept().ok) {
        return ::testing::AssertionFailure() << "baresip did not accept\n" << bob_->Log();
    }
    return event("CALL_ESTABLISHED", limit);
}

void BaresipCallPeer::registerAs(const std::string& aor, const std::string& password,
                                 const std::function<std::string()>& registrarLog) {
    // The stored parameters give the new agent the same codecs, and manual answering leaves its
    // calls to answer(). A failed ASSERT only returns from here, so the caller has to check for
    // it.
    const std::string account =
        "<" + aor + ">;auth_pass=" + password + ";regint=600;answermode=manual" + accountParams_;
    ASSERT_TRUE(bob_->Command("uanew", account).ok) << bob_->Log();
    ASSERT_FALSE(bob_->WaitEvent("REGISTER_OK", kWait).type.empty())
        << bob_->Log() << registrarLog();
    ASSERT_TRUE(bob_->Command("uafind", aor).ok) << bob_->Log();
}

long BaresipCallPeer::count(const std::string& type) const {
    const auto types = bob_->EventTypes();
    return std::count(types.begin(), types.end(), type);
}

std::vector<zor::sip::test::BaresipSipMessage> BaresipCallPeer::invitesReceived() const {
    const std::string here = ":" + std::to_string(bob_->SipPort());
    std::vector<zor::sip::test::BaresipSipMessage> found;
    for (auto& message : bob_->Messages()) {
        // The destination port picks out what came to baresip. The colon in `here` matters: with
        // :5070, an address ending in :15070 does not match.
        if (message.StartsWith("INVITE ") && message.destination.size() > here.size() &&
            message.destination.compare(message.destination.size() - here.size(), here.size(),
                                        here) == 0) {
            found.push_back(std::move(message));
        }
    }
    return found;
}

}  // namespace orvo::test
