/*
 * Runs an H.264 encoding session on libx264, driven by a map of named properties. Setting a
 * property checks and stores it; the encoder is opened from that map only when frames are prepared
 * or the first one arrives, and is reopened later if a change could not be applied in place. Each
 * submitted picture leaves its handler in a pending table under an id that travels through x264,
 * so output that comes out late or reordered still finds its own handler. Completing the frames
 * drains what x264 holds back, while invalidating drops it and ends the session.
 */
#include "zor/platform/H264CompressionSession.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

extern "C" {
#include <x264.h>
}

namespace zor::platform {
namespace {

constexpr std::string_view kEncoderId = "zor.platform.x264";

// The value shape a key accepts. Number covers the three numeric alternatives that AsNumber
// unpacks, and Pair is a vector of two 32-bit integers.
enum class Kind { Bool, Number, Text, Pair };

struct KeyInfo {
    std::string_view key;
    Kind kind;
    bool read_only;
};

// The one list of known keys: lookup, type checks, write protection and the supported-key listing
// all read it. A new Text key also needs its own branch in SetProperty, because text other than
// the profile is checked there against the two entropy modes.
constexpr KeyInfo kKeys[] = {
    {h264_key::RealTime, Kind::Bool, false},
    {h264_key::ProfileLevel, Kind::Text, false},
    {h264_key::AllowFrameReordering, Kind::Bool, false},
    {h264_key::AllowTemporalCompression, Kind::Bool, false},
    {h264_key::H264EntropyMode, Kind::Text, false},
    {h264_key::Quality, Kind::Number, false},
    {h264_key::MaxFrameDelayCount, Kind::Number, false},
    {h264_key::MaxKeyFrameInterval, Kind::Number, false},
    {h264_key::MaxKeyFrameIntervalDuration, Kind::Number, false},
    {h264_key::ExpectedDuration, Kind::Number, false},
    {h264_key::SourceFrameCount, Kind::Number, false},
    {h264_key::ExpectedFrameRate, Kind::Number, false},
    {h264_key::AverageBitRate, Kind::Number, false},
    {h264_key::DataRateLimits, Kind::Pair, false},
    {h264_key::MaxH264SliceBytes, Kind::Number, false},
    {h264_key::NumberOfThreads, Kind::Number, false},
    {h264_key::UsingHardwareAcceleratedVideoEncoder, Kind::Bool, true},
    {h264_key::EncoderID, Kind::Text, true},
    {h264_key::EncoderUsage, Kind::Number, true},
};

const KeyInfo* FindKey(std::string_view key) {
    for (const auto& k : kKeys) {
        if (k.key == key) {
            return &k;
        }
    }
    return nullptr;
}

// The signs are tested first because the casts to unsigned would turn a negative size into a huge
// one. Both bounds are inclusive.
bool ServesSize(const H264Platform& p, std::int32_t w, std::int32_t h) {
    return w > 0 && h > 0 && static_cast<std::uint32_t>(w) >= p.encoder_min_width &&
           static_cast<std::uint32_t>(h) >= p.encoder_min_height &&
           static_cast<std::uint32_t>(w) <= p.encoder_max_width &&
           static_cast<std::uint32_t>(h) <= p.encoder_max_height;
}

// Whether this platform takes the key at all.
bool Offered(const H264Platform& p, std::string_view key) {
    // Only these keys depend on the platform. The fall-through returns true even for an unknown
    // key, so callers holding an arbitrary key must go through FindKey as well.
    if (key == h264_key::MaxH264SliceBytes) {
        return p.encoder_slice_bytes;
    }
    if (key == h264_key::ExpectedFrameRate) {
        return p.encoder_frame_rate;
    }
    if (key == h264_key::AverageBitRate || key == h264_key::DataRateLimits) {
        return p.encoder_bitrate;
    }
    return true;
}

// A bool or text value gives nullopt rather than a converted number, which is how SetProperty
// tells a wrong type from a zero.
std::optional<double> AsNumber(const H264PropertyValue& v) {
    if (const auto* i = std::get_if<std::int32_t>(&v)) {
        return *i;
    }
    if (const auto* f = std::get_if<float>(&v)) {
        return *f;
    }
    if (const auto* d = std::get_if<double>(&v)) {
        return *d;
    }
    return std::nullopt;
}

// "H264_<Profile>_<a>_<b>" or "..._AutoLevel" -> x264 profile name and level
// (-1 automatic). Extended profile is not something libx264 codes.
bool ParseProfileLevel(const std::string& text, const char*& profile, int& level) {
    static constexpr std::pair<std::string_view, const char*> kProfiles[] = {
        {"H264_Baseline_", "baseline"}, {"H264_Main_", "main"}, {"H264_High_", "high"}};
    for (const auto& [prefix, name] : kProfiles) {
        if (text.rfind(prefix, 0) != 0) {
            continue;
        }
        // What follows the prefix is the level: "H264_Main_3_1" leaves "3_1", which becomes 3 * 10
        // + 1 = 31.
        std::string rest = text.substr(prefix.size());
        // The profile is written before the level is checked, so the outputs count only when the
        // function returns true.
        profile = name;
        if (rest == "AutoLevel") {
            level = -1;
            return true;
        }
        static constexpr int kLevels[] = {10, 11, 12, 13, 20, 21, 22, 30, 31, 32,
                                          40, 41, 42, 50, 51, 52, 60, 61, 62};
        if (rest.size() != 3 || rest[1] != '_' || rest[0] < '0' || rest[0] > '9' || rest[2] < '0' ||
            rest[2] > '9') {
            return false;
        }
        level = (rest[0] - '0') * 10 + (rest[2] - '0');
        // Well-formed text can still name a level that does not exist: "1_4" gives 14, which is
        // not in the list and is refused.
        return std::find(std::begin(kLevels), std::end(kLevels), level) != std::end(kLevels);
    }
    return false;
}

std::int32_t DefaultThreads() {
    unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, and the lower bound turns that
    // into one thread. Eight hardware threads give 4, and so do sixteen.
    return static_cast<std::int32_t>(std::clamp(n / 2, 1u, 4u));
}

}  // namespace

// Everything the session owns. The property map is the source of truth, and the encoder with its
// param copy is derived from it by Open. A null encoder means not opened yet or closed, restart
// means the running one no longer matches the map, and invalid is never cleared once set.
struct H264CompressionSession::State {
    std::int32_t width = 0;
    std::int32_t height = 0;
    H264EncoderSpecification specification;
    H264Platform platform;
    // The transparent comparator lets find take a string_view without building a string for each
    // lookup.
    std::map<std::string, H264PropertyValue, std::less<>> properties;
    x264_t* encoder = nullptr;
    // The settings the running encoder was last given. SetProperty compares against them to decide
    // whether a change fits in place, so they are replaced only after x264 has accepted the new
    // ones.
    x264_param_t param{};
    bool restart = false;
    bool invalid = false;
    std::shared_ptr<const H264FormatDescription> format;
    // Handlers of pictures handed to x264 whose output has not come back yet, keyed by the id
    // carried in the picture's opaque pointer.
    std::map<std::uintptr_t, OutputHandler> pending;
    std::uintptr_t next_id = 1;

    ~State() { Close(); }

    // Clearing the pointer makes a second call harmless; the destructor, Open and Invalidate may
    // each arrive here after an earlier close.
    void Close() {
        if (encoder != nullptr) {
            x264_encoder_close(encoder);
            encoder = nullptr;
        }
    }

    // Nullopt stands for both an unset key and a value that is not numeric, so callers supply
    // their own default in one place.
    std::optional<double> Number(std::string_view key) const {
        auto it = properties.find(key);
        return it == properties.end() ? std::nullopt : AsNumber(it->second);
    }
    std::optional<bool> Bool(std::string_view key) const {
        auto it = properties.find(key);
        if (it == properties.end()) {
            return std::nullopt;
        }
        const bool* b = std::get_if<bool>(&it->second);
        return b != nullptr ? std::optional<bool>(*b) : std::nullopt;
    }
    std::string Text(std::string_view key) const {
        auto it = properties.find(key);
        if (it == properties.end()) {
            return {};
        }
        const auto* s = std::get_if<std::string>(&it->second);
        return s != nullptr ? *s : std::string();
    }

    double FrameRate() const {
        auto fps = Number(h264_key::ExpectedFrameRate);
        // Rates outside 0 to 1000, or no rate at all, fall back to 30. Open divides time by this
        // value, so it must stay above zero.
        return fps && *fps > 0 && *fps <= 1000 ? *fps : 30.0;
    }

    // Rate and slice settings that x264 can change while running.
    void ApplyRate(x264_param_t& p) const {
        auto average = Number(h264_key::AverageBitRate);
        // Without a positive average the rate control method already in p is left alone: the
        // preset's when opening, the running one when reconfiguring.
        if (average && *average > 0) {
            p.rc.i_rc_method = X264_RC_ABR;
            // x264 counts in kilobits, so 1500000 bits per second becomes 1500. The floor of 1
            // keeps averages below 1000 from being truncated to 0.
            p.rc.i_bitrate = std::max(1, static_cast<int>(*average / 1000));
        }
        auto it = properties.find(h264_key::DataRateLimits);
        if (it != properties.end()) {
            // std::get throws on any other alternative; it relies on SetProperty having stored
            // nothing but a pair under this key.
            const auto& limits = std::get<std::vector<std::int32_t>>(it->second);
            if (limits.size() >= 2 && limits[0] > 0 && limits[1] > 0) {
                // The limits are bytes and a span in seconds. {250000, 2} gives 2000000 bits,
                // hence a peak rate of 1000 kbit/s and a buffer of 2000 kbit. The product is
                // 64-bit because a large byte count times 8 would overflow 32 bits.
                std::int64_t bits = std::int64_t{limits[0]} * 8;
                p.rc.i_vbv_max_bitrate =
                    static_cast<int>(std::max<std::int64_t>(1, bits / limits[1] / 1000));
                p.rc.i_vbv_buffer_size = static_cast<int>(std::max<std::int64_t>(1, bits / 1000));
            }
        }
        auto slice = Number(h264_key::MaxH264SliceBytes);
        // Zero means no slice limit to x264, and it is written explicitly so that lowering the
        // property to 0 also lifts a limit already in p.
        p.i_slice_max_size = slice && *slice > 0 ? static_cast<int>(*slice) : 0;
    }

    // Builds a new encoder from the current properties. The order matters: the preset fills the
    // whole structure, the single settings then override it, and the profile goes on last. On
    // failure no encoder is left open, so the next frame tries again.
    std::int32_t Open() {
        Close();
        restart = false;
        x264_param_t p;
        if (x264_param_default_preset(&p, "veryfast", "zerolatency") < 0) {
            return h264_status::kMalfunction;
        }
        p.i_width = width;
        p.i_height = height;
        p.i_csp = X264_CSP_NV12;
        p.i_log_level = X264_LOG_NONE;
        // NAL units get a 4-byte length in front instead of a start code. The header loop below
        // and the length size given to the format description both depend on this.
        p.b_annexb = 0;
        // Parameter sets are not repeated in the stream; they reach the receiver through the
        // format description attached to each frame.
        p.b_repeat_headers = 0;
        // Rate control takes its timing from the frame rate set here and not from the timestamps
        // of the pictures.
        p.b_vfr_input = 0;
        auto threads = Number(h264_key::NumberOfThreads);
        p.i_threads = threads && *threads >= 1 ? static_cast<int>(*threads) : DefaultThreads();
        double fps = FrameRate();
        // The rate is kept as a fraction over 1000, so 29.97 becomes 29970/1000. The timebase is
        // its inverse, which makes one tick last one frame.
        p.i_fps_num = static_cast<std::uint32_t>(std::llround(fps * 1000));
        p.i_fps_den = 1000;
        p.i_timebase_num = p.i_fps_den;
        p.i_timebase_den = p.i_fps_num;
        // The zerolatency tuning switches B-frames off, so they have to be turned on again here,
        // after the preset, when reordering is allowed.
        p.i_bframe = Bool(h264_key::AllowFrameReordering).value_or(false) ? 2 : 0;
        auto delay = Number(h264_key::MaxFrameDelayCount);
        if (delay && *delay > 0) {
            // A positive delay count replaces the zero lookahead of the zerolatency tuning, capped
            // at 250 frames; x264 may then hold pictures back before it returns any output.
            p.rc.i_lookahead = std::min(250, static_cast<int>(*delay));
        }
        p.i_keyint_max = X264_KEYINT_MAX_INFINITE;
        auto interval = Number(h264_key::MaxKeyFrameInterval);
        if (interval && *interval > 0) {
            p.i_keyint_max = static_cast<int>(*interval);
        }
        auto duration = Number(h264_key::MaxKeyFrameIntervalDuration);
        if (duration && *duration > 0) {
            // The tighter of the two limits wins: 2 seconds at 30 fps is 60 frames, so an interval
            // of 100 drops to 60 while one of 48 stays. Very short durations still leave at least
            // one frame.
            p.i_keyint_max = std::min(p.i_keyint_max,
                                      std::max(1, static_cast<int>(std::lround(*duration * fps))));
        }
        if (!Bool(h264_key::AllowTemporalCompression).value_or(true)) {
            // With no prediction between frames each picture must be a key frame. This comes after
            // both interval limits so that neither can widen it again.
            p.i_keyint_max = 1;
        }
        if (Text(h264_key::H264EntropyMode) == kH264EntropyModeCAVLC) {
            p.b_cabac = 0;
        }
        ApplyRate(p);
        const char* profile = "high";
        int level = -1;
        std::string text = Text(h264_key::ProfileLevel);
        if (!text.empty()) {
            // The result needs no check because SetProperty stores only text that parses. With no
            // text set, the high profile and an automatic level remain.
            ParseProfileLevel(text, profile, level);
        }
        if (level > 0) {
            p.i_level_idc = level;
        }
        // The profile is applied after the other settings because it switches off tools the
        // profile lacks; baseline, for instance, removes CABAC and B-frames even if they were
        // asked for above.
        if (x264_param_apply_profile(&p, profile) < 0) {
            return h264_status::kParameter;
        }
        encoder = x264_encoder_open(&p);
        if (encoder == nullptr) {
            return h264_status::kMalfunction;
        }
        param = p;
        x264_nal_t* nals = nullptr;
        int count = 0;
        if (x264_encoder_headers(encoder, &nals, &count) < 0) {
            Close();
            return h264_status::kMalfunction;
        }
        // Slot 0 holds the sequence parameter set and slot 1 the picture parameter set. Other
        // header units, such as x264's SEI message, are passed over.
        std::vector<std::string> sets(2);
        for (int k = 0; k < count; ++k) {
            // Each payload starts with its 4-byte length field.
            if (nals[k].i_payload <= 4) {
                continue;
            }
            std::string nal(reinterpret_cast<const char*>(nals[k].p_payload) + 4,
                            static_cast<std::size_t>(nals[k].i_payload - 4));
            if (nals[k].i_type == NAL_SPS) {
                sets[0] = std::move(nal);
            } else if (nals[k].i_type == NAL_PPS) {
                sets[1] = std::move(nal);
            }
        }
        std::shared_ptr<const H264FormatDescription> described;
        if (H264FormatDescription::CreateFromH264ParameterSets(sets, 4, described) != 0) {
            Close();
            return h264_status::kMalfunction;
        }
        // The description is replaced only once the new one is complete. Frames delivered earlier
        // share ownership of the old one and keep it after a restart.
        format = std::move(described);
        return h264_status::kNoError;
    }

    // Hands one finished picture to the handler it was submitted with. The output may belong to an
    // earlier picture than the one just passed in, so the lookup goes by id and not by order.
    void Deliver(const x264_picture_t& out, const x264_nal_t* nals, int count, int size) {
        auto id = reinterpret_cast<std::uintptr_t>(out.opaque);
        auto it = pending.find(id);
        if (it == pending.end()) {
            return;
        }
        OutputHandler handler = std::move(it->second);
        // The entry is removed before the handler runs, so each handler is called at most once and
        // the table is consistent if the handler calls back into the session.
        pending.erase(it);
        auto frame = std::make_shared<H264EncodedFrame>();
        if (count > 0 && size > 0) {
            // x264 lays the payloads out back to back.
            frame->data.assign(nals[0].p_payload, nals[0].p_payload + size);
        }
        frame->format = format;
        frame->pts = out.i_pts;
        frame->pts_valid = true;
        frame->key_frame = out.b_keyframe != 0;
        if (handler) {
            handler(h264_status::kNoError, 0, std::move(frame));
        }
    }
};

H264CompressionSession::H264CompressionSession(std::unique_ptr<State> state)
    : m_state(std::move(state)) {}

H264CompressionSession::~H264CompressionSession() = default;

std::int32_t H264CompressionSession::CopySupportedProperties(
    std::int32_t width, std::int32_t height, const H264EncoderSpecification& specification,
    std::vector<std::string>& keys) {
    H264Platform p = CurrentH264Platform();
    if (width <= 0 || height <= 0) {
        return h264_status::kParameter;
    }
    keys.clear();
    // Unlike Create, this ignores enable_hardware: it reports what the platform could serve at
    // this size, not what a given session will use.
    bool hardware = p.encoder_hardware && ServesSize(p, width, height);
    if (specification.require_hardware && !hardware) {
        return h264_status::kCouldNotFindEncoder;
    }
    for (const auto& k : kKeys) {
        if (!Offered(p, k.key) ||
            (k.key == h264_key::UsingHardwareAcceleratedVideoEncoder && !hardware)) {
            continue;
        }
        keys.emplace_back(k.key);
    }
    return h264_status::kNoError;
}

std::int32_t H264CompressionSession::Create(std::int32_t width, std::int32_t height,
                                            const H264EncoderSpecification& specification,
                                            std::unique_ptr<H264CompressionSession>& out) {
    // 4:2:0 needs whole chroma samples.
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 || width > 16384 ||
        height > 16384) {
        return h264_status::kParameter;
    }
    auto state = std::make_unique<State>();
    state->width = width;
    state->height = height;
    state->specification = specification;
    state->platform = CurrentH264Platform();
    // Hardware needs the caller's permission, platform support and a fitting size. Asking for
    // require_hardware without enable_hardware therefore always ends in kCouldNotFindEncoder.
    bool hardware = specification.enable_hardware && state->platform.encoder_hardware &&
                    ServesSize(state->platform, width, height);
    if (specification.require_hardware && !hardware) {
        return h264_status::kCouldNotFindEncoder;
    }
    // The read-only values are put straight into the map here, as SetProperty would refuse them.
    // No encoder is opened yet, so properties can still be set without a restart.
    state->properties.emplace(h264_key::UsingHardwareAcceleratedVideoEncoder, hardware);
    state->properties.emplace(h264_key::EncoderID, std::string(kEncoderId));
    if (specification.encoder_usage) {
        state->properties.emplace(h264_key::EncoderUsage, *specification.encoder_usage);
    }
    if (specification.real_time) {
        state->properties.emplace(h264_key::RealTime, true);
    }
    out.reset(new H264CompressionSession(std::move(state)));
    return h264_status::kNoError;
}

// Checks run from session to key to value, and nothing is stored until all pass, so a refused call
// leaves the old value in force. Open and ApplyRate rely on these checks for the types they read.
std::int32_t H264CompressionSession::SetProperty(std::string_view key,
                                                 const H264PropertyValue& value) {
    State& s = *m_state;
    if (s.invalid) {
        return h264_status::kInvalidSession;
    }
    const KeyInfo* info = FindKey(key);
    if (info == nullptr || !Offered(s.platform, key)) {
        return h264_status::kPropertyNotSupported;
    }
    if (info->read_only) {
        return h264_status::kPropertyReadOnly;
    }
    H264PropertyValue stored = value;
    switch (info->kind) {
        case Kind::Bool:
            if (!std::holds_alternative<bool>(value)) {
                return h264_status::kParameter;
            }
            break;
        case Kind::Number: {
            auto n = AsNumber(value);
            // NaN needs its own test because it compares false with everything and would slip past
            // the check for negatives.
            if (!n || std::isnan(*n) || *n < 0) {
                return h264_status::kParameter;
            }
            break;
        }
        case Kind::Text: {
            const auto* text = std::get_if<std::string>(&value);
            if (text == nullptr) {
                return h264_status::kParameter;
            }
            if (key == h264_key::ProfileLevel) {
                const char* profile = nullptr;
                int level = 0;
                if (!ParseProfileLevel(*text, profile, level)) {
                    return h264_status::kParameter;
                }
            } else if (*text != kH264EntropyModeCAVLC && *text != kH264EntropyModeCABAC) {
                return h264_status::kParameter;
            }
            break;
        }
        case Kind::Pair: {
            const auto* pair = std::get_if<std::vector<std::int32_t>>(&value);
            // Zero bytes is accepted and makes ApplyRate skip the limits, but the span is a
            // divisor there and must be positive.
            if (pair == nullptr || pair->size() != 2 || (*pair)[0] < 0 || (*pair)[1] <= 0) {
                return h264_status::kParameter;
            }
            break;
        }
    }
    auto it = s.properties.find(key);
    if (it == s.properties.end()) {
        s.properties.emplace(std::string(key), std::move(stored));
    } else {
        it->second = std::move(stored);
    }
    // Nothing is running, so storing is enough: Open will read the map.
    if (s.encoder == nullptr) {
        return h264_status::kNoError;
    }
    // Running: rate limits and slice size change in place when the rate
    // control keeps its mode; anything else restarts the coder.
    bool in_place = key == h264_key::AverageBitRate || key == h264_key::DataRateLimits ||
                    key == h264_key::MaxH264SliceBytes;
    if (key == h264_key::ExpectedDuration || key == h264_key::SourceFrameCount ||
        key == h264_key::Quality || key == h264_key::RealTime) {
        return h264_status::kNoError;  // hints the coder does not use
    }
    if (in_place) {
        x264_param_t p = s.param;
        s.ApplyRate(p);
        // x264 cannot switch its rate control method, or turn on a VBV buffer it was opened
        // without, while running. A first average bitrate on a session opened without one changes
        // the method and so takes the restart path.
        bool same_mode = p.rc.i_rc_method == s.param.rc.i_rc_method &&
                         (p.rc.i_vbv_max_bitrate > 0) == (s.param.rc.i_vbv_max_bitrate > 0);
        if (same_mode && x264_encoder_reconfig(s.encoder, &p) == 0) {
            s.param = p;
            return h264_status::kNoError;
        }
    }
    // Only a mark: the next PrepareToEncodeFrames or EncodeFrame does the reopening, so several
    // changes in a row cost a single restart.
    s.restart = true;
    return h264_status::kNoError;
}

std::int32_t H264CompressionSession::CopyProperty(std::string_view key,
                                                  H264PropertyValue& value) const {
    const State& s = *m_state;
    if (s.invalid) {
        return h264_status::kInvalidSession;
    }
    if (FindKey(key) == nullptr || !Offered(s.platform, key)) {
        return h264_status::kPropertyNotSupported;
    }
    auto it = s.properties.find(key);
    if (it != s.properties.end()) {
        value = it->second;
    } else if (key == h264_key::NumberOfThreads) {
        value = DefaultThreads();
    } else {
        // A known key that was never set succeeds with an empty value, which lets the caller tell
        // it from an unsupported key.
        value = std::monostate{};
    }
    return h264_status::kNoError;
}

std::int32_t H264CompressionSession::PrepareToEncodeFrames() {
    State& s = *m_state;
    if (s.invalid) {
        return h264_status::kInvalidSession;
    }
    return s.encoder == nullptr || s.restart ? s.Open() : h264_status::kNoError;
}

std::int32_t H264CompressionSession::EncodeFrame(const H264PictureNV12& picture, std::int64_t pts,
                                                 bool force_key_frame, OutputHandler handler,
                                                 std::uint32_t* info_flags) {
    State& s = *m_state;
    if (info_flags != nullptr) {
        *info_flags = 0;
    }
    if (H264InjectedInvalidEncode()) {
        Invalidate();
    }
    if (s.invalid) {
        return h264_status::kInvalidSession;
    }
    // An NV12 chroma row holds width / 2 pairs of two bytes, so its stride has the same minimum as
    // the luma row.
    if (picture.width != s.width || picture.height != s.height || picture.y == nullptr ||
        picture.uv == nullptr || picture.y_stride < picture.width ||
        picture.uv_stride < picture.width) {
        return h264_status::kParameter;
    }
    if (s.encoder == nullptr || s.restart) {
        if (std::int32_t status = s.Open(); status != 0) {
            return status;
        }
    }
    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_NV12;
    in.img.i_plane = 2;
    // x264's picture structure takes non-const plane pointers, though encoding only reads the
    // input from them.
    in.img.plane[0] = const_cast<std::uint8_t*>(picture.y);
    in.img.plane[1] = const_cast<std::uint8_t*>(picture.uv);
    in.img.i_stride[0] = picture.y_stride;
    in.img.i_stride[1] = picture.uv_stride;
    in.i_pts = pts;
    in.i_type = force_key_frame ? X264_TYPE_IDR : X264_TYPE_AUTO;
    std::uintptr_t id = s.next_id++;
    in.opaque = reinterpret_cast<void*>(id);
    // The handler is registered before encoding because x264 may return this same picture from the
    // call below.
    s.pending.emplace(id, std::move(handler));
    x264_picture_t out;
    x264_nal_t* nals = nullptr;
    int count = 0;
    int size = x264_encoder_encode(s.encoder, &nals, &count, &in, &out);
    if (size < 0) {
        // The picture was not taken, so its handler is dropped uncalled and the returned status is
        // the only report of the failure.
        s.pending.erase(id);
        return h264_status::kMalfunction;
    }
    // Zero is not an error: x264 has kept the picture, and its handler waits for a later
    // EncodeFrame or for CompleteFrames.
    if (size > 0) {
        s.Deliver(out, nals, count, size);
    }
    return h264_status::kNoError;
}

std::int32_t H264CompressionSession::CompleteFrames() {
    State& s = *m_state;
    if (s.invalid) {
        return h264_status::kInvalidSession;
    }
    // The encoder is tested on each round because a handler run by Deliver may invalidate the
    // session, which closes it.
    while (s.encoder != nullptr && x264_encoder_delayed_frames(s.encoder) > 0) {
        x264_picture_t out;
        x264_nal_t* nals = nullptr;
        int count = 0;
        // A null input picture tells x264 to flush, giving out delayed frames without taking a new
        // one.
        int size = x264_encoder_encode(s.encoder, &nals, &count, nullptr, &out);
        if (size < 0) {
            return h264_status::kMalfunction;
        }
        if (size > 0) {
            s.Deliver(out, nals, count, size);
        }
    }
    return h264_status::kNoError;
}

// Pending handlers are discarded without being called. The state object itself stays, so width and
// height still answer while property and encoding calls return kInvalidSession.
void H264CompressionSession::Invalidate() {
    m_state->Close();
    m_state->pending.clear();
    m_state->invalid = true;
}

std::int32_t H264CompressionSession::width() const {
    return m_state->width;
}
std::int32_t H264CompressionSession::height() const {
    return m_state->height;
}

}  // namespace zor::platform
