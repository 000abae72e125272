// What the far end sends is played at the level it was sent: baresip plays a
// 440 Hz tone from a file, and our speaker (the daemon's null sink, recorded
// from its monitor) gives it back within 1 dB of the file's level, without a
// clipped sample even for a tone 1 dB below full scale.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "EndpointCallBaresipFixture.h"
#include "zor/medialib/AudioSettings.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

struct LevelCase {
    const char* name;
    const char* codec;  // as baresip names it
    unsigned rate;      // of its tone file
    unsigned channels;
    double amplitude;  // of its tone
};

// Full scale 1 dB down.
const double kMinus1dBFS = 32768 * std::pow(10.0, -1.0 / 20);

class EndpointCallPlayoutLevelRealPeer : public EndpointCallBaresipFixture,
                                         public ::testing::WithParamInterface<LevelCase> {};

// RMS and peak in dBFS, as sox's stats reads them from a WAV of the samples.
std::string SoxStats(const zor::test::TempDir& dir, const std::vector<std::int16_t>& samples) {
    const std::string raw = dir.Path() + "/heard.raw";
    zor::test::WriteWholeFile(
        raw, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2));
    const auto stats = zor::test::RunTool("sox -t raw -r 48000 -e signed -b 16 -c 1 " +
                                          zor::test::ShellQuote(raw) + " -n stats 2>&1");
    std::string lines;
    for (const char* key : {"RMS lev dB", "Pk lev dB"}) {
        const std::size_t at = stats.output.find(key);
        if (at != std::string::npos) {
            lines += stats.output.substr(at, stats.output.find('\n', at) - at) + "; ";
        }
    }
    return lines;
}

TEST_P(EndpointCallPlayoutLevelRealPeer, FarEndToneIsPlayedAtItsOwnLevel) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat") ||
        !zor::sip::test::HaveProgram("sox")) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or pacat or sox missing";
    }
    const LevelCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBoth(c.codec, c.rate, c.channels, c.amplitude));
    zor::medialib::AudioSettings settings;
    settings.MicGainCtrl = false;
    settings.AutoGainCtrl = false;
    OnLoop([&] { m_handler->SetAudioSettings(settings); });
    ASSERT_NO_FATAL_FAILURE(Establish(true));

    // Two seconds after the first, when the call's audio runs steadily.
    const Recording heard = Heard(3.0);
    ASSERT_GE(heard.samples.size(), 48000u * 5 / 2);
    const std::vector<std::int16_t> judged(heard.samples.begin() + 48000, heard.samples.end());
    const Tone tone = Analyse(judged, heard.rate);
    EXPECT_NEAR(tone.hz, kPeerHz, kPeerHz * 0.02);
    const double sent = c.amplitude / std::sqrt(2.0);
    // The level of a steady tone is that of every 10 ms block it fills; a
    // gap of a starved playout (the machine under load) lowers the mean, not
    // the gain, so the block at the upper quartile is judged.
    std::vector<double> blocks;
    for (std::size_t at = 0; at + 480 <= judged.size(); at += 480) {
        double sum = 0;
        for (std::size_t i = at; i < at + 480; ++i) {
            sum += double(judged[i]) * judged[i];
        }
        blocks.push_back(std::sqrt(sum / 480));
    }
    const std::size_t quartile = blocks.size() * 3 / 4;
    std::nth_element(blocks.begin(), blocks.begin() + quartile, blocks.end());
    const double played = blocks[quartile];
    const double gainDb = 20 * std::log10(std::max(played, 1.0) / sent);
    EXPECT_NEAR(gainDb, 0.0, 1.0) << "heard rms " << played << " (mean " << tone.rms << "), sent "
                                  << sent;
    const auto clipped = std::count_if(judged.begin(), judged.end(), [](std::int16_t v) {
        return v >= 32767 || v <= -32767;
    });
    std::string around;
    const auto first = std::find_if(judged.begin(), judged.end(),
                                    [](std::int16_t v) { return v >= 32767 || v <= -32767; });
    if (first != judged.end()) {
        const auto at = first - judged.begin();
        around = " at " + std::to_string(at) + ":";
        for (auto i = std::max<std::ptrdiff_t>(0, at - 12);
             i < std::min<std::ptrdiff_t>(at + 12, std::ssize(judged)); ++i) {
            around += " " + std::to_string(judged[i]);
        }
    }
    EXPECT_EQ(clipped, 0) << "of " << judged.size() << " samples; first" << around;
    const auto peak = std::max_element(judged.begin(), judged.end(), [](auto a, auto b) {
        return std::abs(int{a}) < std::abs(int{b});
    });
    std::printf("%s: sent %.1f dBFS rms, played %.1f dBFS rms (%+.2f dB), peak %d, %ld clipped; "
                "sox: %s\n",
                c.name, 20 * std::log10(sent / 32768), 20 * std::log10(played / 32768), gainDb,
                std::abs(int{*peak}), static_cast<long>(clipped),
                SoxStats(m_dir, judged).c_str());

    ASSERT_TRUE(m_peer->Hangup().ok) << m_peer->Log();
    ASSERT_FALSE(m_peer->WaitEvent("CALL_CLOSED", 30s).type.empty()) << m_peer->Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));
}

INSTANTIATE_TEST_SUITE_P(
    Baresip, EndpointCallPlayoutLevelRealPeer,
    ::testing::Values(LevelCase{"PcmuHalfScale", "PCMU", 8000, 1, 16384},
                      LevelCase{"PcmuOneDecibelBelowFullScale", "PCMU", 8000, 1, kMinus1dBFS},
                      LevelCase{"OpusOneDecibelBelowFullScale", "opus/48000/2", 48000, 2,
                                kMinus1dBFS}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endpoint::test
