// Encoder settings: defaults, checks and access by name.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "zor/platform/CodecKit.h"

namespace {

// Holds the encoder settings' defaults, their validity check and their text form of name=value
// lines. One table pairs each public name with the byte offset of its field, and reading, writing,
// parsing and printing by name all go through it. Files, buffers and command lines end up in the
// same line parser, which stores through v4e_setparambyname. A caller sets the size member, asks
// for defaults, overrides what it needs and then has the result checked; storing by name does not
// check values.
struct param_t {
    const char* name;
    std::size_t offset;
};

// Each listed field must be a 32-bit integer, because field() reads and writes it as int32_t
// whatever its declared type.
#define P(name, field) \
    { name, offsetof(v4e_settings_t, field) }
// Table order is the order of the printed text. The size member is left out, so text input cannot
// change it. Some names differ from their field, such as deblock.disable for deblock_disable;
// renaming one makes existing text fail with V4_ERR_UNKNOWN_PARAM.
constexpr param_t kParams[] = {
    P("profile_idc", profile_idc),
    P("level_idc", level_idc),
    P("input.width", input.width),
    P("input.height", input.height),
    P("input.colorspace", input.colorspace),
    P("input.sample_size", input.sample_size),
    P("input.significant_bits", input.significant_bits),
    P("frame_width", frame_width),
    P("frame_height", frame_height),
    P("chroma_format", chroma_format),
    P("bit_depth_luma", bit_depth_luma),
    P("bit_depth_chroma", bit_depth_chroma),
    P("sym_mode", sym_mode),
    P("constrained_intra_pred", constrained_intra_pred),
    P("interlace_flags", interlace_flags),
    P("speed", speed),
    P("gop.num_units", gop.num_units),
    P("gop.time_scale", gop.time_scale),
    P("gop.keyframes", gop.keyframes),
    P("gop.idr_period", gop.idr_period),
    P("gop.bframes", gop.bframes),
    P("gop.min_bframes", gop.min_bframes),
    P("gop.emulate_b", gop.emulate_b),
    P("rc.type", rc.type),
    P("rc.flags", rc.flags),
    P("rc.kbps", rc.kbps),
    P("rc.max_kbps", rc.max_kbps),
    P("rc.qp_intra", rc.qp_intra),
    P("rc.qp_modulation", rc.qp_modulation),
    P("rc.scene_detect", rc.scene_detect),
    P("rc.auto_qp", rc.auto_qp),
    P("rc.mb_update", rc.mb_update),
    P("rc.look_ahead", rc.look_ahead),
    P("rc.dual_pass_param", rc.dual_pass_param),
    P("me.max_refs", me.max_refs),
    P("me.subdiv", me.subdiv),
    P("me.flags", me.flags),
    P("me.search_range", me.search_range),
    P("slice.mode", slice.mode),
    P("slice.param", slice.param),
    P("deblock.disable", deblock_disable),
    P("frext.transform_8x8", transform_8x8),
    P("mt.num_threads", mt.num_threads),
    P("mt.disable", mt.disable),
    P("svc.num_layers", svc.num_layers),
    P("svc.num_temporal_layers", svc.num_temporal_layers),
    P("svc.key_picture_period", svc.key_picture_period),
    P("svc.multistream_mode", svc.multistream_mode),
    P("svc.flags", svc.flags),
    P("svc.t_ids[0]", svc.t_ids[0]),
    P("svc.t_ids[1]", svc.t_ids[1]),
    P("svc.t_ids[2]", svc.t_ids[2]),
    P("svc.t_ids[3]", svc.t_ids[3]),
    P("svc.temporal_br_weight[0]", svc.temporal_br_weight[0]),
    P("svc.temporal_br_weight[1]", svc.temporal_br_weight[1]),
    P("svc.temporal_br_weight[2]", svc.temporal_br_weight[2]),
    P("svc.temporal_br_weight[3]", svc.temporal_br_weight[3]),
};
#undef P

// The offset is in bytes, so it is added to a char pointer before the cast.
int32_t* field(v4e_settings_t* s, const param_t& p) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + p.offset);
}
const int32_t* field(const v4e_settings_t* s, const param_t& p) {
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(s) + p.offset);
}

// Names are compared exactly, including case and spaces. Null means unknown.
const param_t* find(std::string_view name) {
    for (const param_t& p : kParams) {
        if (name == p.name) {
            return &p;
        }
    }
    return nullptr;
}

// The size member must be set by the caller beforehand, even for v4e_default_settings; a struct of
// another layout size is refused before any field is touched.
bool valid(const v4e_settings_t* s) {
    return s != nullptr && s->size == sizeof(v4e_settings_t);
}

// "name=value" with a decimal or 0x value.
int32_t set_from_text(v4e_settings_t* s, std::string_view line) {
    // Removes the carriage return of CRLF files and trailing blanks. Leading blanks stay and
    // become part of the name.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    // Blank lines and comments succeed without changing anything.
    if (line.empty() || line.front() == '#') {
        return V4_OK;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return V4_ERR_ARGUMENT;
    }
    const std::string value(line.substr(eq + 1));
    char* end = nullptr;
    // Base 0 picks the base from the prefix: 16 and 0x10 both give 16, while 010 is read as octal
    // and gives 8.
    const long v = std::strtol(value.c_str(), &end, 0);
    // An empty value needs its own test, since strtol stops at once at the terminator and would
    // pass it as 0. Trailing text, as in 5x, is caught by the end pointer.
    if (value.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
        return V4_ERR_ARGUMENT;
    }
    // The name is a slice of the line without a terminator, so it is copied into a string before
    // being passed as a C string.
    return v4e_setparambyname(s, std::string(line.substr(0, eq)).c_str(), static_cast<int32_t>(v));
}

}  // namespace

// The result does not pass v4e_check_settings yet: width and height are 0 and must be set by the
// caller.
int32_t v4e_default_settings(v4e_settings_t* s) {
    if (!valid(s)) {
        return V4_ERR_ARGUMENT;
    }
    // Clears everything behind the size member, which keeps the value valid() has just tested.
    std::memset(reinterpret_cast<char*>(s) + sizeof(s->size), 0, sizeof(*s) - sizeof(s->size));
    s->profile_idc = 66;
    s->level_idc = 0;  // the lowest that fits
    s->input.sample_size = 1;
    s->input.significant_bits = 8;
    s->chroma_format = 1;
    s->bit_depth_luma = 8;
    s->bit_depth_chroma = 8;
    s->speed = 8;
    s->gop.num_units = 1;
    s->gop.time_scale = 60;  // 30 pictures per second
    s->gop.idr_period = 1;
    s->rc.type = V4E_RC_CONSTANT;
    s->rc.kbps = 500;
    s->rc.qp_intra = 30;
    s->me.max_refs = 1;
    s->svc.num_temporal_layers = 1;
    // The ids become 0, 1, 2, 3. With one temporal layer by default, the first weight below
    // carries the full 100.
    for (int i = 0; i < 4; ++i) {
        s->svc.t_ids[i] = i;
    }
    s->svc.temporal_br_weight[0] = 100;
    return V4_OK;
}

// Refuses what the encoder cannot take and completes the rest, so it changes the struct on
// success. On an error nothing has been written.
int32_t v4e_check_settings(v4e_settings_t* s) {
    if (!valid(s)) {
        return V4_ERR_ARGUMENT;
    }
    const bool planar = s->input.colorspace == V4_CS_I420 || s->input.colorspace == V4_CS_YV12 ||
                        s->input.colorspace == V4_CS_NV12 || s->input.colorspace == V4_CS_YUY2;
    // Width and height must be even because 4:2:0 chroma has half the size each way. Interlace and
    // B pictures are refused, and a slice size limit must be at least 100 bytes. The positive
    // num_units also protects the frame rate division in the encoder.
    if (s->input.width < 16 || s->input.height < 16 || s->input.width > 8192 ||
        s->input.height > 6144 || (s->input.width & 1) != 0 || (s->input.height & 1) != 0 ||
        !planar || s->input.sample_size != 1 || s->input.significant_bits != 8 ||
        s->chroma_format != 1 || s->bit_depth_luma != 8 || s->bit_depth_chroma != 8 ||
        s->interlace_flags != 0 || s->gop.bframes != 0 || s->gop.num_units <= 0 ||
        s->gop.time_scale <= 0 || s->gop.keyframes < 0 ||
        (s->rc.type != V4E_RC_AVERAGE_AND_PEAK && s->rc.type != V4E_RC_CONSTANT) ||
        s->rc.kbps <= 0 || s->rc.kbps > 2000000 || s->rc.max_kbps < 0 || s->rc.max_kbps > 2000000 ||
        (s->slice.mode != V4E_SLICE_NONE && s->slice.mode != V4E_SLICE_MAX_BYTES) ||
        (s->slice.mode == V4E_SLICE_MAX_BYTES && s->slice.param < 100) || s->svc.num_layers < 0 ||
        s->svc.num_layers > 1 || s->svc.num_temporal_layers < 1 || s->svc.num_temporal_layers > 4 ||
        s->svc.multistream_mode != 0 || s->mt.num_threads < 0 || s->level_idc < 0 ||
        s->level_idc > 62) {
        return V4_ERR_ARGUMENT;
    }
    if (s->profile_idc != 66 && s->profile_idc != 77 && s->profile_idc != 100) {
        return V4_ERR_ARGUMENT;
    }
    s->frame_width = s->input.width;
    s->frame_height = s->input.height;
    if (s->mt.disable != 0) {
        s->mt.num_threads = 1;
    } else if (s->mt.num_threads == 0) {
        // The count may be unknown and reported as 0, which becomes 1; 24 processors give 16. The
        // cap applies only to this automatic choice, not to a count the caller has set.
        const unsigned n = std::thread::hardware_concurrency();
        s->mt.num_threads = static_cast<int32_t>(n == 0 ? 1 : (n > 16 ? 16 : n));
    }
    return V4_OK;
}

// Stores the value as it is. Range errors show up only in v4e_check_settings, so fields that
// depend on each other can be set in any order.
int32_t v4e_setparambyname(v4e_settings_t* s, const char* name, int32_t value) {
    if (!valid(s) || name == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    const param_t* p = find(name);
    if (p == nullptr) {
        return V4_ERR_UNKNOWN_PARAM;
    }
    *field(s, *p) = value;
    return V4_OK;
}

int32_t v4e_getparambyname(const v4e_settings_t* s, const char* name, int32_t* value) {
    if (!valid(s) || name == nullptr || value == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    const param_t* p = find(name);
    if (p == nullptr) {
        return V4_ERR_UNKNOWN_PARAM;
    }
    *value = *field(s, *p);
    return V4_OK;
}

// Returns the text length without the terminator, or a negative error. With flag bit 0 set, values
// equal to the defaults are left out: rc.kbps=500 is not printed, rc.kbps=800 is.
int32_t v4e_settings2buf_ex(const v4e_settings_t* s, char* buffer, uint32_t capacity,
                            uint32_t flags) {
    if (!valid(s) || buffer == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    v4e_settings_t defaults{};
    // v4e_default_settings refuses a struct whose size is not set.
    defaults.size = sizeof(defaults);
    v4e_default_settings(&defaults);
    std::string text;
    for (const param_t& p : kParams) {
        const int32_t v = *field(s, p);
        if ((flags & 0x1) != 0 && v == *field(&defaults, p)) {
            continue;
        }
        text += p.name;
        text += '=';
        text += std::to_string(v);
        text += '\n';
    }
    // The terminator needs one byte more than the text. On a short buffer nothing is written.
    if (text.size() + 1 > capacity) {
        return V4_ERR_BUFFER;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int32_t>(text.size());
}

int32_t v4e_settings2buf(const v4e_settings_t* s, char* buffer, uint32_t capacity) {
    return v4e_settings2buf_ex(s, buffer, capacity, 0);
}

// Lines are applied to the settings as they are read, on top of what is already there. An error
// stops the parse and leaves the earlier lines applied; for a repeated name the last value wins.
int32_t v4e_buf2settings(const char* buffer, uint32_t size, v4e_settings_t* s) {
    if (!valid(s) || (buffer == nullptr && size != 0)) {
        return V4_ERR_ARGUMENT;
    }
    std::string_view text(buffer, size);
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        // A NUL ends the text, and the line holding it is not applied. Text from v4e_settings2buf
        // has its terminator behind the last newline, so a whole buffer can be passed with its
        // full capacity as size.
        if (line.find('\0') != std::string_view::npos) {
            break;
        }
        const int32_t status = set_from_text(s, line);
        if (status != V4_OK) {
            return status;
        }
        if (nl == std::string_view::npos) {
            break;
        }
        text.remove_prefix(nl + 1);
    }
    return V4_OK;
}

int32_t v4e_read_cmd_line(v4e_settings_t* s, int32_t argc, const char* const* argv) {
    if (!valid(s) || argc < 0 || (argc > 0 && argv == nullptr)) {
        return V4_ERR_ARGUMENT;
    }
    // Starts at 1 to pass over the program name. Each argument is one name=value pair.
    for (int32_t i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) {
            return V4_ERR_ARGUMENT;
        }
        const int32_t status = set_from_text(s, argv[i]);
        if (status != V4_OK) {
            return status;
        }
    }
    return V4_OK;
}

int32_t v4e_read_config_file(v4e_settings_t* s, const char* path) {
    if (!valid(s) || path == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    std::FILE* f = std::fopen(path, "rbe");
    if (f == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    std::string text;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0 && text.size() < (1u << 20)) {
        text.append(chunk, n);
    }
    std::fclose(f);
    // From here on the rules of v4e_buf2settings apply, including partly applied settings after a
    // bad line.
    return v4e_buf2settings(text.data(), static_cast<uint32_t>(text.size()), s);
}

int32_t v4e_write_config_file(const v4e_settings_t* s, const char* path) {
    if (!valid(s) || path == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    // Large enough for the full table: 57 lines of at most 38 bytes come to 2166.
    char buffer[8192];
    // The text is made before the file is opened, because opening for writing empties an existing
    // file.
    const int32_t n = v4e_settings2buf(s, buffer, sizeof(buffer));
    if (n < 0) {
        return n;
    }
    std::FILE* f = std::fopen(path, "wbe");
    if (f == nullptr) {
        return V4_ERR_ARGUMENT;
    }
    const bool ok =
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), f) == static_cast<std::size_t>(n);
    // fclose comes first so the file is closed even after a short write. Its result counts too,
    // since buffered data may reach the disk only then.
    return std::fclose(f) == 0 && ok ? V4_OK : V4_ERR_ARGUMENT;
}
