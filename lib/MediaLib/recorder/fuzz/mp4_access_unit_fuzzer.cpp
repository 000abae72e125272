// The MP4 writer's access-unit walk and avcC building on arbitrary NAL unit
// lists, alone and through a whole file write.
//
// Input: NAL units, each as a 2-byte big-endian length and its bytes; a
// length of 0 ends the current access unit. The first access units also go
// through Mp4FileMuxer (after one AAC unit starts the timeline) into a file
// in a temporary folder, which is then closed and removed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "zor/log/Category.h"
#include "zor/medialib/Mp4FileMuxer.h"

using namespace zor::medialib;

namespace {

std::uint32_t Be(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The avcC must hold exactly the sets it was given, with valid lengths.
void CheckAvcC(const mp4::AccessUnitInfo& info) {
    const std::vector<std::uint8_t> avcc = mp4::BuildAvcC(info.sps, info.pps);
    if (avcc.empty()) {
        return;
    }
    if (avcc.size() < 7 || avcc[0] != 1 || avcc[4] != 0xFF || (avcc[5] & 0x1F) != info.sps.size()) {
        std::abort();
    }
    std::size_t at = 6;
    for (std::string_view sps : info.sps) {
        if (avcc.size() - at < 2 || Be(&avcc[at], 2) != sps.size() ||
            std::string_view(reinterpret_cast<const char*>(&avcc[at + 2]), sps.size()) != sps) {
            std::abort();
        }
        at += 2 + sps.size();
    }
    if (at >= avcc.size() || avcc[at] != info.pps.size()) {
        std::abort();
    }
    ++at;
    for (std::string_view pps : info.pps) {
        if (avcc.size() - at < 2 || Be(&avcc[at], 2) != pps.size()) {
            std::abort();
        }
        at += 2 + pps.size();
    }
    if (at != avcc.size()) {
        std::abort();
    }
}

// The sample is a list of 4-byte-length NAL units covering it exactly,
// never holding a known parameter set.
void CheckSample(const std::vector<std::string>& nals, const std::vector<std::string>& known) {
    const mp4::Sample sample = mp4::BuildSample(nals, known);
    std::size_t at = 0;
    bool slices = false;
    while (at < sample.bytes.size()) {
        if (sample.bytes.size() - at < 5) {
            std::abort();
        }
        const std::uint32_t n = Be(&sample.bytes[at], 4);
        at += 4;
        if (n == 0 || n > sample.bytes.size() - at) {
            std::abort();
        }
        const std::string nal(reinterpret_cast<const char*>(&sample.bytes[at]), n);
        const std::uint8_t type = static_cast<std::uint8_t>(nal[0]) & 0x1F;
        if (type == mp4::kNalSps || type == mp4::kNalPps) {
            for (const std::string& k : known) {
                if (k == nal) {
                    std::abort();
                }
            }
        } else {
            slices = true;
        }
        at += n;
    }
    if (slices != sample.has_slices) {
        std::abort();
    }
}

// A folder of its own, removed at exit (kept in a plain array: it must
// outlive every static destructor).
char g_folder[] = "/tmp/mp4fuzz-XXXXXX";

const char* Folder() {
    static const bool made = [] {
        if (::mkdtemp(g_folder) == nullptr) {
            std::abort();
        }
        std::atexit([] { ::rmdir(g_folder); });
        return true;
    }();
    (void)made;
    return g_folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) {
        return 0;
    }
    std::vector<compressed_video_t> units(1);
    std::size_t at = 0;
    while (size - at >= 2 && units.size() <= 64) {
        const std::size_t n = Be(data + at, 2);
        at += 2;
        if (n == 0) {
            units.emplace_back();
            continue;
        }
        if (n > size - at) {
            break;
        }
        units.back().nal_units.emplace_back(reinterpret_cast<const char*>(data + at), n);
        at += n;
    }

    std::vector<std::string> known;
    for (const compressed_video_t& au : units) {
        const mp4::AccessUnitInfo info = mp4::ScanAccessUnit(au.nal_units);
        CheckAvcC(info);
        CheckSample(au.nal_units, known);
        if (known.empty() && info.complete_key() && !mp4::BuildAvcC(info.sps, info.pps).empty()) {
            for (std::string_view s : info.sps) {
                known.emplace_back(s);
            }
            for (std::string_view p : info.pps) {
                known.emplace_back(p);
            }
        }
    }

    static zor::log::Category& log = zor::log::Category::GetInstance("fuzz.mp4");
    static unsigned counter = 0;
    const std::string path = std::string(Folder()) + "/f" + std::to_string(counter++);
    Mp4FileMuxer muxer(log);
    if (!muxer.Open(path)) {
        return 0;
    }
    static const std::uint8_t kAsc[] = {0x11, 0x88, 0x56, 0xE5, 0x00};
    muxer.AddAudioTrack(48000, kAsc);
    muxer.SetAudioDelay(1024);
    muxer.SetVideoFormat(320, 240, 3000);
    Recorder::AudioEncoder::AccessUnit aac;
    aac.data = {0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C};
    std::int64_t t = 1'000'000'000;
    for (std::size_t i = 0; i < units.size() && i < 16; ++i) {
        aac.timestamp = t - 21'333'333;
        muxer.WriteAudio(aac);
        units[i].timestamp = t;
        muxer.WriteVideo(units[i]);
        t += 33'333'333;
    }
    muxer.Close();
    ::unlink(path.c_str());
    return 0;
}
