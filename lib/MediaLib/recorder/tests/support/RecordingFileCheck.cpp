/*
 * Judges a finished recording from outside, by running ffprobe, ffmpeg, GStreamer and faad on it
 * and reading what they print or write. CheckRecordingFile first parses the stream list into
 * sections, compares it with the expectations, then walks the packets and reads the video ones
 * straight from the file, and last runs the optional decoders. Mismatches are gathered as text in
 * the findings, in the order of the checks, and only a file ffprobe cannot read ends the check
 * early. The two onset finders are independent of it and turn ffmpeg filter output into times in
 * seconds.
 */
#include "RecordingFileCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#include "TestFiles.h"

namespace zor::medialib::test {

namespace {

using Block = std::map<std::string, std::string>;
struct Section {
    std::string name;
    Block fields;
};

// ffprobe's default writer: "[NAME]", key=value lines, "[/NAME]".
std::vector<Section> ParseSections(const std::string& text) {
    std::vector<Section> out;
    std::istringstream in(text);
    std::string line;
    // Counts open sections. Only a section opened at depth 0 makes an entry, and only lines at
    // depth 1 become its fields, so a block nested inside a stream or packet cannot overwrite the
    // fields of its parent.
    int depth = 0;
    while (std::getline(in, line)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            if (line[1] == '/') {
                --depth;
            } else {
                if (depth == 0) {
                    out.push_back({line.substr(1, line.size() - 2), {}});
                }
                ++depth;
            }
            continue;
        }
        // The split is at the first equals sign, so a value may contain further ones. Lines
        // outside a section, such as error text mixed in from stderr, are passed over.
        const auto eq = line.find('=');
        if (depth == 1 && eq != std::string::npos && !out.empty()) {
            out.back().fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return out;
}

// A missing key reads as an empty string, which Number and Integer then turn into their fallback.
// Callers therefore cannot tell an absent field from an empty one.
std::string Get(const Block& b, const std::string& key) {
    auto it = b.find(key);
    return it == b.end() ? std::string() : it->second;
}

double Number(const std::string& s, double fallback = 0) {
    if (s.empty() || s == "N/A") {
        return fallback;
    }
    char* end = nullptr;
    // Parsing stops at the first character that is not part of the number, and the rest is
    // ignored. FindToneOnsets relies on this, as more text follows the time on its line. When
    // nothing could be read, end stays at the start and the fallback is returned.
    const double v = std::strtod(s.c_str(), &end);
    return end == s.c_str() ? fallback : v;
}

std::int64_t Integer(const std::string& s, std::int64_t fallback = 0) {
    if (s.empty() || s == "N/A") {
        return fallback;
    }
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    return end == s.c_str() ? fallback : v;
}

std::string Q(const std::string& path) {
    return zor::test::ShellQuote(path);
}

// Whether a sample of 4-byte-length NAL units holds an IDR slice; false
// when the lengths do not fit the sample.
bool HoldsIdr(const std::string& bytes, bool& well_formed) {
    // Stays true for an empty sample, which has no bad length but no IDR slice either. Once a
    // length fails, the result covers only the units before it.
    well_formed = true;
    bool idr = false;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4) {
            well_formed = false;
            return idr;
        }
        // The length is big-endian: 00 00 01 02 gives 258. The casts to unsigned char keep bytes
        // from 0x80 up from being sign-extended into the higher bits.
        const std::size_t n =
            (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) << 24) |
            (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
            (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
            static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 3]));
        at += 4;
        // A unit needs at least its header byte, which is read next, so zero is refused. Comparing
        // with the bytes left, instead of adding n to the position, cannot overflow on a huge
        // length.
        if (n == 0 || n > bytes.size() - at) {
            well_formed = false;
            return idr;
        }
        // The low five bits of the header byte are the H.264 unit type and 5 is an IDR slice: 0x65
        // & 0x1F is 5, while 0x41 gives 1.
        if ((static_cast<unsigned char>(bytes[at]) & 0x1F) == 5) {
            idr = true;
        }
        at += n;
    }
    return idr;
}

// Reads a little-endian number by going from the last byte down to the first: the bytes 80 BB give
// 0xBB80, which is 48000. The caller must make sure that the range lies inside the string.
std::uint32_t Le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

// Sample frames in a PCM WAV file (faad writes mono as two equal channels);
// -1 when unreadable.
std::int64_t WavSamples(const std::string& path) {
    const std::string wav = zor::test::ReadWholeFile(path);
    if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) {
        return -1;
    }
    std::uint32_t frame_bytes = 0;
    std::size_t at = 12;
    while (wav.size() - at >= 8) {
        const std::uint32_t n = Le(wav, at + 4, 4);
        // The size in the header may exceed what the file holds; the count then rests on the bytes
        // really present.
        const std::size_t have = std::min<std::size_t>(n, wav.size() - at - 8);
        if (wav.compare(at, 4, "fmt ") == 0 && have >= 16) {
            // Channels times bytes per sample, from offsets 2 and 14 of the format chunk: 2
            // channels of 16 bits give 2 * (16 / 8) = 4 bytes a frame.
            frame_bytes = Le(wav, at + 8 + 2, 2) * (Le(wav, at + 8 + 14, 2) / 8);
        } else if (wav.compare(at, 4, "data") == 0) {
            // The format chunk has to come before the data; without it the frame size is still 0
            // and the file counts as unreadable.
            return frame_bytes == 0 ? -1 : static_cast<std::int64_t>(have / frame_bytes);
        }
        if (n > wav.size() - at - 8) {
            return -1;
        }
        at += 8 + n + (n & 1);
    }
    return -1;
}

// Overwrites the stream's properties but leaves its packets alone. With two tracks of one type the
// later one wins, which is why the property checks run only when the count is exactly 1.
void FillStream(RecordedStream& s, const Block& b) {
    s.present = true;
    s.codec_name = Get(b, "codec_name");
    s.profile = Get(b, "profile");
    s.time_base = Get(b, "time_base");
    s.sample_rate = static_cast<std::uint32_t>(Integer(Get(b, "sample_rate")));
    s.channels = static_cast<std::uint32_t>(Integer(Get(b, "channels")));
    s.width = static_cast<std::uint32_t>(Integer(Get(b, "width")));
    s.height = static_cast<std::uint32_t>(Integer(Get(b, "height")));
    s.start_time = Number(Get(b, "start_time"));
    s.duration = Number(Get(b, "duration"));
}

}  // namespace

// Prints a one-line summary and then a line for each finding, so that a failed assertion that
// streams the check shows everything at once.
std::ostream& operator<<(std::ostream& os, const RecordingCheck& check) {
    os << "recording check: " << (check.ok() ? "ok" : "FAILED") << "; duration " << check.duration
       << " s";
    if (check.audio.present) {
        os << "; audio " << check.audio.codec_name << " " << check.audio.profile << " "
           << check.audio.sample_rate << " Hz " << check.audio.channels << " ch, tb "
           << check.audio.time_base << ", start " << check.audio.start_time << ", "
           << check.audio.duration << " s, " << check.audio.packets.size() << " packets";
    }
    if (check.video.present) {
        os << "; video " << check.video.codec_name << " " << check.video.width << "x"
           << check.video.height << ", tb " << check.video.time_base << ", start "
           << check.video.start_time << ", " << check.video.duration << " s, "
           << check.video.packets.size() << " packets";
    }
    for (const std::string& f : check.findings) {
        os << "\n  - " << f;
    }
    return os;
}

RecordingCheck CheckRecordingFile(const std::string& path, const RecordingExpectations& expect) {
    RecordingCheck check;
    auto finding = [&check](const std::string& text) { check.findings.push_back(text); };
    auto near = [](double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; };

    const auto streams = zor::test::RunTool(
        "ffprobe -v error -show_entries "
        "stream=index,codec_type,codec_name,profile,sample_rate,channels,width,height,time_base,"
        "start_time,duration -show_entries format=duration -of default " +
        Q(path) + " 2>&1");
    if (streams.status != 0) {
        finding("ffprobe cannot read the file (status " + std::to_string(streams.status) +
                "): " + streams.output);
        return check;
    }
    // -1 means no such track; the packet loop tests for it before matching indices.
    int audio_index = -1;
    int video_index = -1;
    int audio_tracks = 0;
    int video_tracks = 0;
    for (const Section& s : ParseSections(streams.output)) {
        if (s.name == "FORMAT") {
            check.duration = Number(Get(s.fields, "duration"));
        } else if (s.name == "STREAM") {
            const std::string type = Get(s.fields, "codec_type");
            if (type == "audio") {
                ++audio_tracks;
                audio_index = static_cast<int>(Integer(Get(s.fields, "index"), -1));
                FillStream(check.audio, s.fields);
            } else if (type == "video") {
                ++video_tracks;
                video_index = static_cast<int>(Integer(Get(s.fields, "index"), -1));
                FillStream(check.video, s.fields);
            } else {
                finding("unexpected stream of type " + type);
            }
        }
    }
    if (audio_tracks != (expect.audio ? 1 : 0)) {
        finding(std::to_string(audio_tracks) + " audio tracks, expected " +
                (expect.audio ? "1" : "0"));
    }
    if (video_tracks != (expect.video ? 1 : 0)) {
        finding(std::to_string(video_tracks) + " video tracks, expected " +
                (expect.video ? "1" : "0"));
    }
    if (expect.audio && audio_tracks == 1) {
        const RecordedStream& a = check.audio;
        if (a.codec_name != "aac" || a.profile != "LC") {
            finding("audio is " + a.codec_name + " " + a.profile + ", expected aac LC");
        }
        if (a.channels != 1) {
            finding("audio has " + std::to_string(a.channels) + " channels, expected 1");
        }
        if (a.sample_rate != expect.audio_rate) {
            finding("audio at " + std::to_string(a.sample_rate) + " Hz, expected " +
                    std::to_string(expect.audio_rate));
        }
        if (a.time_base != "1/" + std::to_string(expect.audio_rate)) {
            finding("audio time base " + a.time_base + ", expected 1/" +
                    std::to_string(expect.audio_rate));
        }
        if (audio_index != 0) {
            finding("audio is track " + std::to_string(audio_index) + ", expected the first");
        }
    }
    if (expect.video && video_tracks == 1) {
        const RecordedStream& v = check.video;
        if (v.codec_name != "h264") {
            finding("video is " + v.codec_name + ", expected h264");
        }
        // An expected scale of 0 turns off this comparison as well as the trace search below.
        if (expect.movie_time_scale != 0 &&
            v.time_base != "1/" + std::to_string(expect.movie_time_scale)) {
            finding("video time base " + v.time_base + ", expected 1/" +
                    std::to_string(expect.movie_time_scale));
        }
        // A zero width or height accepts any value for that side alone, so 320x0 still requires a
        // width of 320.
        if ((expect.width != 0 && v.width != expect.width) ||
            (expect.height != 0 && v.height != expect.height)) {
            finding("video is " + std::to_string(v.width) + "x" + std::to_string(v.height) +
                    ", expected " + std::to_string(expect.width) + "x" +
                    std::to_string(expect.height));
        }
    }
    // The stream and format entries asked for above do not give the movie header's time scale, so
    // it is taken from the first matching line of the trace output. The verdict rests on that text
    // and not on the command's status.
    if (expect.movie_time_scale != 0) {
        const std::string want = "time scale = " + std::to_string(expect.movie_time_scale);
        const auto trace = zor::test::RunTool("ffprobe -v trace " + Q(path) +
                                              " 2>&1 | grep -F 'time scale = ' | head -n 1");
        check.movie_time_scale_seen = trace.output.find(want) != std::string::npos;
        if (!check.movie_time_scale_seen) {
            finding("ffprobe's trace shows no \"" + want + "\" (first: " + trace.output + ")");
        }
    }
    // A negative expected duration means that any length will do.
    if (expect.duration >= 0 && !near(check.duration, expect.duration, expect.duration_tolerance)) {
        finding("file lasts " + std::to_string(check.duration) + " s, expected " +
                std::to_string(expect.duration) + " ± " +
                std::to_string(expect.duration_tolerance));
    }
    if (audio_tracks == 1 && video_tracks == 1) {
        const RecordedStream& a = check.audio;
        const RecordedStream& v = check.video;
        if (!near(a.start_time, v.start_time, expect.stream_tolerance)) {
            finding("tracks start " + std::to_string(a.start_time) + " s (audio) and " +
                    std::to_string(v.start_time) + " s (video), more than a frame apart");
        }
        // Ends are compared as start plus duration, since durations alone would mislead when the
        // tracks start apart: 0.02 + 2.98 and 0 + 3.0 both end at 3.0.
        if (!near(a.start_time + a.duration, v.start_time + v.duration, expect.stream_tolerance)) {
            finding("tracks end " + std::to_string(a.start_time + a.duration) + " s (audio) and " +
                    std::to_string(v.start_time + v.duration) +
                    " s (video), more than a frame apart");
        }
    }

    // Packets, and per video packet whether its K flag is exactly its IDR slice.
    const auto packets = zor::test::RunTool(
        "ffprobe -v error -show_entries packet=stream_index,pts,pts_time,duration,flags,size,pos "
        "-of default " +
        Q(path) + " 2>&1");
    // No return here: packets listed before the failure are still examined.
    if (packets.status != 0) {
        finding("ffprobe cannot list the packets: " + packets.output.substr(0, 400));
    }
    std::ifstream file(path, std::ios::binary);
    for (const Section& s : ParseSections(packets.output)) {
        if (s.name != "PACKET") {
            continue;
        }
        RecordedPacket p;
        p.pts = Integer(Get(s.fields, "pts"));
        p.duration = Integer(Get(s.fields, "duration"));
        p.pts_time = Number(Get(s.fields, "pts_time"));
        p.key = Get(s.fields, "flags").find('K') != std::string::npos;
        p.size = static_cast<std::size_t>(Integer(Get(s.fields, "size")));
        p.pos = Integer(Get(s.fields, "pos"), -1);
        const int index = static_cast<int>(Integer(Get(s.fields, "stream_index"), -1));
        // The second test matters because a packet without a stream index also reads as -1 and
        // would otherwise match a missing video track.
        if (index == video_index && video_index >= 0) {
            std::string bytes(p.size, '\0');
            bool well_formed = false;
            // A packet with no position, or one that cannot be read in full, leaves well_formed
            // false and so is reported below instead of being skipped.
            if (p.pos >= 0 && file.seekg(p.pos) && file.read(bytes.data(), p.size)) {
                p.idr = HoldsIdr(bytes, well_formed);
            }
            // Without sound unit lengths the IDR answer means nothing, so the key flag is compared
            // only for well-formed packets. Both kinds are still added to the packet list.
            if (!well_formed) {
                finding("video packet at pts " + std::to_string(p.pts) +
                        " is not a list of 4-byte-length NAL units");
            } else if (p.key != p.idr) {
                finding("video packet at pts " + std::to_string(p.pts) +
                        (p.key ? " is marked key without an IDR slice"
                               : " holds an IDR slice but is not marked key"));
            }
            check.video.packets.push_back(p);
        } else if (index == audio_index && audio_index >= 0) {
            check.audio.packets.push_back(p);
        }
    }
    // A decoder can only start cleanly at an IDR picture, so the first sample must hold one
    // whatever its key flag says.
    if (video_tracks == 1 && !check.video.packets.empty() && !check.video.packets.front().idr) {
        finding("the first video sample holds no IDR slice");
    }

    if (expect.ffmpeg_decode) {
        const auto decode = zor::test::RunTool(
            "ffmpeg -nostdin -v error -xerror -i " + Q(path) + " -f null - 2>&1", 120);
        // At this log level ffmpeg prints nothing but errors, so any output counts as a failure
        // even when the status is 0.
        if (decode.status != 0 || !decode.output.empty()) {
            finding("ffmpeg -xerror decode: status " + std::to_string(decode.status) +
                    ", said: " + decode.output.substr(0, 400));
        }
    }
    if (expect.gstreamer && (audio_tracks + video_tracks) > 0) {
        std::string pipeline =
            "gst-launch-1.0 -q filesrc location=" + Q(path) + " ! qtdemux name=d";
        // Only tracks that were found get a branch. The queues give the branches their own
        // threads, so that one waiting sink does not hold up the demuxer for the other.
        if (audio_tracks > 0) {
            pipeline += " d.audio_0 ! queue ! fakesink";
        }
        if (video_tracks > 0) {
            pipeline += " d.video_0 ! queue ! fakesink";
        }
        const auto gst = zor::test::RunTool(pipeline + " 2>&1", 120);
        if (gst.status != 0) {
            finding("GStreamer's qtdemux did not reach EOS: status " + std::to_string(gst.status) +
                    ", said: " + gst.output.substr(0, 400));
        }
    }
    // The AAC frames are copied unchanged into an ADTS file, so faad decodes what was recorded and
    // not a new encoding. Both scratch files lie next to the recording, which needs a writable
    // directory, and are removed whether or not the decode worked.
    if (expect.faad && audio_tracks == 1) {
        const std::string adts = path + ".check.aac";
        const std::string wav = path + ".check.wav";
        const auto copy = zor::test::RunTool("ffmpeg -nostdin -v error -y -i " + Q(path) +
                                             " -map 0:a -c copy -f adts " + Q(adts) + " 2>&1");
        const auto faad =
            zor::test::RunTool("faad -q -o " + Q(wav) + " " + Q(adts) + " >/dev/null 2>&1", 120);
        check.faad_samples = WavSamples(wav);
        // An AAC LC frame holds 1024 samples, and the difference may be up to two frames, for what
        // a decoder drops or adds at the ends. 141 packets make 144384, so 142336 to 146432 pass.
        const std::int64_t packed = static_cast<std::int64_t>(check.audio.packets.size()) * 1024;
        if (copy.status != 0 || faad.status != 0 || check.faad_samples < 0) {
            finding("the ADTS copy does not decode in faad (ffmpeg " + std::to_string(copy.status) +
                    ", faad " + std::to_string(faad.status) + "): " + copy.output.substr(0, 200));
        } else if (std::llabs(check.faad_samples - packed) > 2048) {
            finding("faad decodes " + std::to_string(check.faad_samples) + " samples from " +
                    std::to_string(check.audio.packets.size()) + " AAC frames");
        }
        std::remove(adts.c_str());
        std::remove(wav.c_str());
    }
    return check;
}

std::vector<double> FindFlashOnsets(const std::string& path, double threshold) {
    const auto run = zor::test::RunTool(
        "ffmpeg -nostdin -v error -i " + Q(path) +
            " -map 0:v:0 -vf 'signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-' -f "
            "null - "
            "2>/dev/null",
        120);
    std::vector<std::pair<double, double>> frames;  // pts_time, YAVG
    std::istringstream in(run.output);
    std::string line;
    // The filter prints a frame's time and its brightness on separate lines, time first, so the
    // last time seen is kept until the brightness arrives.
    double time = 0;
    while (std::getline(in, line)) {
        const auto at = line.find("pts_time:");
        if (at != std::string::npos) {
            time = Number(line.substr(at + 9));
        }
        const auto y = line.find("lavfi.signalstats.YAVG=");
        if (y != std::string::npos) {
            frames.emplace_back(time, Number(line.substr(y + 23)));
        }
    }
    if (frames.empty()) {
        return {};
    }
    // A negative threshold asks for the midpoint between the darkest and brightest frame: averages
    // of 16 and 235 give 125.5. If all frames are equally bright, none lies below it and no onset
    // is found.
    if (threshold < 0) {
        double lo = frames.front().second;
        double hi = lo;
        for (const auto& f : frames) {
            lo = std::min(lo, f.second);
            hi = std::max(hi, f.second);
        }
        threshold = (lo + hi) / 2;
    }
    std::vector<double> onsets;
    // An onset is a step from below the threshold to at or above it, so a flash lasting several
    // frames counts once, at its first. A file that opens bright has no onset there, for lack of
    // an earlier frame.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i - 1].second < threshold && frames[i].second >= threshold) {
            onsets.push_back(frames[i].first);
        }
    }
    return onsets;
}

std::vector<double> FindToneOnsets(const std::string& path, double noise_db, double min_silence) {
    std::ostringstream filter;
    filter << "silencedetect=n=" << noise_db << "dB:d=" << min_silence;
    // The silence filter reports through the log at info level, so a quieter level would lose its
    // lines. An onset is the end of a silence: a tone at the very start, or one after a gap
    // shorter than min_silence, is not found.
    const auto run = zor::test::RunTool("ffmpeg -nostdin -v info -i " + Q(path) +
                                            " -map 0:a:0 -af " + filter.str() + " -f null - 2>&1",
                                        120);
    const auto probe = zor::test::RunTool(
        "ffprobe -v error -select_streams a:0 -show_entries "
        "stream=start_time,duration -of default=nw=1 " +
        Q(path) + " 2>&1");
    double end = 0;
    {
        Block b;
        std::istringstream in(probe.output);
        std::string line;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) {
                b[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
        // The track's end, against which the last silence is judged. If the probe gives no numbers
        // this is 0, and the test below then lets no onset through.
        end = Number(Get(b, "start_time")) + Number(Get(b, "duration"));
    }
    std::vector<double> onsets;
    std::istringstream in(run.output);
    std::string line;
    while (std::getline(in, line)) {
        const auto at = line.find("silence_end: ");
        if (at == std::string::npos) {
            continue;
        }
        // The fallback of -1 marks a line without a readable time, which the next test drops; 0
        // would pass for a real time.
        const double t = Number(line.substr(at + 13), -1);
        // A silence that runs to the end of the stream ends there too.
        if (t >= 0 && t < end - 0.02) {
            onsets.push_back(t);
        }
    }
    return onsets;
}

}  // namespace zor::medialib::test
