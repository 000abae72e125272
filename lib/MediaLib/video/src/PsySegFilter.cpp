/*
 * Runs planar YUV video frames through a segmentation library, loaded at run time, and sends them
 * on with the background blurred or replaced by a picture. OnMediaChange fixes the frame size,
 * OnStart builds the padded buffers and the segmentation object from it, OnFrame does the work and
 * OnStop releases them, so the calls must come in that order. Mode, blur level and a new
 * background picture reach OnFrame through atomic members, so they can change while frames flow.
 * If the library cannot be set up at start, the filter falls back to bypass and forwards frames
 * untouched.
 */
#define BOOST_DLL_USE_STD_FS
#include "zor/medialib/PsySegFilter.h"

#include <boost/dll/shared_library.hpp>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include "psy_seg.h"
#include "zor/base/Clock.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/image_plane.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/AlignedMemory.h"
#include "zor/platform/ColorConversion.h"

namespace psy_seg {

// The loaded library: its handle, the nine entries and the one
// segmentation object of the process.
struct API {
    boost::dll::shared_library library;
    psy_seg_get_version_t get_version = nullptr;
    psy_seg_create_t create = nullptr;
    psy_seg_set_mode_t set_mode = nullptr;
    psy_seg_get_mode_t get_mode = nullptr;
    psy_seg_get_alpha_t get_alpha = nullptr;
    psy_seg_blur_alpha_t blur_alpha = nullptr;
    psy_seg_blur_effect_colorspace_t blur_effect = nullptr;
    psy_seg_overlay_bg_colorspace_t overlay_bg = nullptr;
    psy_seg_destroy_t destroy = nullptr;
    // Null until init_psyseg makes the object and null again after free_psyseg, so it is tested
    // before use. It belongs to the shared API and not to one filter: filters that use the same
    // folder see the same object.
    void* handle = nullptr;
    // The working size the object was made for.
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // The body runs before the members are destroyed, so the library is still loaded while destroy
    // is called. The null tests cover an API whose loading stopped halfway and one whose object
    // free_psyseg has already destroyed.
    ~API() {
        if (handle != nullptr && destroy != nullptr) {
            destroy(handle);
        }
    }
};

}  // namespace psy_seg

namespace zor::medialib {

// Shared by all filters and used by getAPI as the key for the loaded library. While it is empty,
// Load refuses and no filter can leave bypass at start.
std::string PsySegFilter::_frameworksFolderPath;

namespace {

// Smaller pictures are padded up to this side before the library sees them: 160x120 is worked on
// as 176x176.
constexpr std::uint32_t kMinimumSide = 176;
constexpr auto kSlowFrame = std::chrono::milliseconds(15);
// The largest background picture read: its size comes from the file header,
// and the decoders allocate for it before any picture data is read.
constexpr std::uint32_t kMaxBackgroundSide = 16384;
// 2^26 pixels take 256 MiB as BGRA. The area needs its own limit because two permitted sides can
// still multiply to 2^28 pixels.
constexpr std::uint64_t kMaxBackgroundPixels = std::uint64_t{1} << 26;

// The product is formed in 64 bits so that large header values cannot wrap round to a small area.
// For example, 8192x8192 is exactly 2^26 and passes, while 16384x8192 has permitted sides but
// twice the area and is refused.
bool BackgroundSizeFits(std::uint32_t width, std::uint32_t height) {
    return width <= kMaxBackgroundSide && height <= kMaxBackgroundSide &&
           std::uint64_t{width} * height <= kMaxBackgroundPixels;
}

// Memory from AlignedMalloc has to go back through AlignedFree, so a Buffer must not be given a
// pointer from new or malloc.
struct AlignedDeleter {
    void operator()(std::uint8_t* p) const { zor::platform::AlignedFree(p); }
};
using Buffer = std::unique_ptr<std::uint8_t, AlignedDeleter>;

// A null from AlignedMalloc becomes an empty Buffer, which callers test for. The bytes are not
// initialised here.
Buffer Allocate(std::size_t bytes) {
    return Buffer(static_cast<std::uint8_t*>(zor::platform::AlignedMalloc(bytes)));
}

// F is a function pointer type, and the library is asked for the function type behind it. A
// missing name is caught by has first, because get would throw; the caller then sees a plain
// false.
template <class F>
bool Bind(boost::dll::shared_library& library, const char* name, F& function) {
    if (!library.has(name)) {
        return false;
    }
    function = &library.get<std::remove_pointer_t<F>>(name);
    return true;
}

// Gives either an API with every entry bound or null, so users of the result never test single
// entries. When a binding fails, the half-filled API is dropped, and its null handle keeps the
// destructor from calling destroy.
std::shared_ptr<psy_seg::API> Load(const std::string& folder) {
    // Only an absolute folder: never the process's search path.
    if (folder.empty() || !std::filesystem::path(folder).is_absolute()) {
        return nullptr;
    }
    auto api = std::make_shared<psy_seg::API>();
    boost::dll::fs::error_code ec;
    // With rtld_now, unresolved symbols are reported here through ec instead of failing at the
    // first call in the middle of a frame. With rtld_local, the library's symbols do not take part
    // in resolving those of libraries loaded later.
    api->library.load(std::filesystem::path(folder) / "libpsyseg.so",
                      boost::dll::load_mode::rtld_now | boost::dll::load_mode::rtld_local, ec);
    if (ec) {
        return nullptr;
    }
    auto& l = api->library;
    if (!Bind(l, "psy_seg_get_version", api->get_version) ||
        !Bind(l, "psy_seg_create", api->create) || !Bind(l, "psy_seg_set_mode", api->set_mode) ||
        !Bind(l, "psy_seg_get_mode", api->get_mode) ||
        !Bind(l, "psy_seg_get_alpha", api->get_alpha) ||
        !Bind(l, "psy_seg_blur_alpha", api->blur_alpha) ||
        !Bind(l, "psy_seg_blur_effect_colorspace", api->blur_effect) ||
        !Bind(l, "psy_seg_overlay_bg_colorspace", api->overlay_bg) ||
        !Bind(l, "psy_seg_destroy", api->destroy)) {
        return nullptr;
    }
    return api;
}

// Each wchar_t is taken as one whole code point and written as one to four bytes. U+20AC, for
// example, falls in the three-byte branch and gives E2 82 AC: the top 4 bits, then two groups of
// 6.
std::string ToUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A decoded picture as rows of B, G, R, A.
struct BgraPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * 4 bytes per row
};

struct JpegError {
    // Must stay the first member: libjpeg hands back only a pointer to the manager, and JpegFail
    // casts that pointer to the whole JpegError to reach jump.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// The default error_exit of libjpeg ends the process, and a replacement must not return to the
// library. Jumping back into DecodeJpeg turns a broken picture into an ordinary false.
void JpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

bool DecodeJpeg(const std::vector<std::uint8_t>& file, BgraPicture& out) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    error.manager.output_message = [](j_common_ptr) {};
    // A fatal libjpeg error arrives here a second time, with the value 1 given to longjmp. The
    // jump target has to be set before the first call that can fail, which is why it precedes
    // jpeg_create_decompress.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    // The header alone gives the size, so an oversized picture is refused before
    // jpeg_start_decompress and the resize below allocate for it.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        !BackgroundSizeFits(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Has to stand between these two calls: jpeg_read_header sets a default colour space that
    // would overwrite it, and jpeg_start_decompress fixes the output format.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    out.width = info.output_width;
    out.height = info.output_height;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    // jpeg_read_scanlines advances output_scanline itself, so the row address is worked out anew
    // on each turn and the loop needs no counter.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            out.pixels.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool DecodePng(const std::vector<std::uint8_t>& file, BgraPicture& out) {
    png_image image;
    // The simplified libpng interface expects a cleared structure with only the version set before
    // reading begins. Width and height are then known from the header, early enough for the size
    // check.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
        return false;
    }
    if (!BackgroundSizeFits(image.width, image.height)) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which matches the width * 4 layout of
    // BgraPicture.
    if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return false;
    }
    return true;
}

// The decoder is chosen by the leading bytes, not by the file extension, so a PNG named .jpg still
// loads. A file that cannot be opened or read, is too short or has another signature gives false.
bool DecodePicture(const std::string& path, BgraPicture& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::vector<std::uint8_t> file;
    try {
        // libstdc++ throws from the read of a directory.
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return false;
    }
    if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) {
        return DecodeJpeg(file, out);
    }
    if (file.size() >= 8 && std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
        return DecodePng(file, out);
    }
    return false;
}

}  // namespace

// The working buffers, allocated at start.
struct PsySegFilter::Buffers {
    Buffer intermediate;  // padded I420
    Buffer mask;
    Buffer blurred;
    Buffer output;      // padded I420
    Buffer background;  // padded I420, prepared
};

PsySegFilter::PsySegFilter() : m_log(zor::log::Category::GetInstance("medialib.PsySegFilter")) {}

// free_psyseg already takes a waiting picture with it. The delete below is for a filter that has
// no buffers, for instance one given a background but never started; deleting null does nothing.
PsySegFilter::~PsySegFilter() {
    if (m_buffers) {
        // Destroyed while started: the object must not outlive its user.
        free_psyseg();
    }
    delete m_waiting.exchange(nullptr);
}

const char* PsySegFilter::nameof_mode(std::int32_t mode) {
    switch (mode) {
        case bypass:
            return "bypass";
        case blur:
            return "blur";
        case background:
            return "background";
        default:
            return "<undefined>";
    }
}

// The lock is held during Load, so two filters starting at once load the library a single time.
// The map keeps a reference for the rest of the process, so a library once loaded is not unloaded
// when filters go.
std::shared_ptr<psy_seg::API> PsySegFilter::getAPI() {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<psy_seg::API>> loaded;
    std::lock_guard lock(mutex);
    const std::string folder = _frameworksFolderPath;
    auto it = loaded.find(folder);
    if (it == loaded.end()) {
        // Success or not, the answer for a folder stays.
        it = loaded.emplace(folder, Load(folder)).first;
    }
    return it->second;
}

// The switch is consulted when a mode is requested and at start and stop, while OnFrame goes by
// the mode alone. The key frame rate is read on every processed frame, so a new value takes effect
// at once.
void PsySegFilter::load_knowledge(const zor::base::SettingsIO& settings) {
    const bool enabled = settings.ReadBoolean("EnablePersonify", true);
    const int rate = settings.ReadInt("PersonifyKeyFrameRate", 1, 10, 2);
    m_enabled.store(enabled);
    m_keyFrameRate.store(rate);
    m_log.Info("Personify %sabled", enabled ? "en" : "dis");
    m_log.Info("Personify key frame rate: %d", rate);
}

// The first call for a folder loads the library and can take time; later calls use the stored
// answer. With the feature disabled in the settings, the library is not touched.
bool PsySegFilter::is_supported() {
    if (!m_enabled.load()) {
        m_log.Trace("%s: Personify disabled", "is_supported");
        return false;
    }
    const bool supported = getAPI() != nullptr;
    m_log.Warn("Personify supported: %s", supported ? "yes" : "no");
    return supported;
}

bool PsySegFilter::is_enabled() const {
    return m_enabled.load() && m_mode.load() != bypass;
}

// Only the mode changes; the buffers and the segmentation object stay, so an effect can be enabled
// again without a restart. The exchange returns the old mode, which keeps repeated calls out of
// the log.
bool PsySegFilter::disable() {
    const std::int32_t mode = m_mode.exchange(bypass);
    if (mode != bypass) {
        m_log.Info("Personify %s mode was disabled", nameof_mode(mode));
    }
    return true;
}

bool PsySegFilter::enable_blur(std::uint8_t level) {
    FlfTrace trace(m_log, "enable_blur", "%u", static_cast<unsigned>(level));
    if (!m_enabled.load()) {
        m_log.Trace("%s: Personify disabled", "enable_blur");
        return false;
    }
    // The level is stored before the mode, so a frame that sees blur also finds the new level.
    // Values outside the range are pulled in: 0 becomes 1 and 200 becomes 10.
    m_blurLevel.store(std::clamp<std::uint8_t>(level, 1, 10));
    m_mode.store(blur);
    m_log.Info("%s: Personify %s mode enabled", "enable_blur", "blur");
    return true;
}

// The path is kept because init_psyseg loads the picture again from it at every start in
// background mode. If the new file cannot be used, the old path comes back and the mode stays as
// it was. The lock covers only the path, not the slow decoding.
bool PsySegFilter::enable_background(const std::wstring& path) {
    FlfTrace trace(m_log, "enable_background", "%ls", path.c_str());
    if (!m_enabled.load()) {
        m_log.Trace("%s: Personify disabled", "enable_background");
        return false;
    }
    std::wstring previous;
    {
        std::lock_guard lock(m_pathMutex);
        previous = m_backgroundPath;
        m_backgroundPath = path;
    }
    if (!load_background_image()) {
        std::lock_guard lock(m_pathMutex);
        m_backgroundPath = previous;
        return false;
    }
    // Comes after the picture has been parked in m_waiting. The other way round, a frame could see
    // background mode with no picture prepared and drop the filter into bypass.
    m_mode.store(background);
    m_log.Info("%s: Personify %s mode enabled", "enable_background", "background");
    return true;
}

bool PsySegFilter::load_background_image() {
    std::wstring path;
    {
        std::lock_guard lock(m_pathMutex);
        path = m_backgroundPath;
    }
    BgraPicture picture;
    if (!DecodePicture(ToUtf8(path), picture) || picture.width < 2 || picture.height < 2) {
        m_log.Error("%s: failed to upload image from file", "load_background_image");
        return false;
    }
    // Even sides, cut from the origin.
    const std::uint32_t width = picture.width & ~1u;
    const std::uint32_t height = picture.height & ~1u;
    auto image = std::make_unique<yuv420_image_t>();
    if (!image->allocate(width, height)) {
        m_log.Error("%s: failed to allocate background image", "load_background_image");
        return false;
    }
    // The source stride uses the uncut width, since trimming leaves the decoded rows where they
    // are. A 1921x1081 picture is converted as 1920x1080 with a stride of 7684 bytes.
    if (zor::platform::ARGBToI420_8u(picture.pixels.data(), static_cast<int>(picture.width * 4),
                                     image->y.data(), image->y.stride, image->u.data(),
                                     image->u.stride, image->v.data(), image->v.stride,
                                     {static_cast<int>(width), static_cast<int>(height)}) != 0) {
        m_log.Error("%s: ARGBToI420 failed", "load_background_image");
        return false;
    }
    // Hands ownership to whoever next exchanges m_waiting. A picture still parked there was never
    // picked up, so it is deleted here and the latest one wins.
    delete m_waiting.exchange(image.release());
    m_log.Trace("%s: Background image loaded successfully", "load_background_image");
    return true;
}

// Scales the newest picture to the padded working size. The result is built in a separate buffer
// and moved into m_buffers only at the end, so a failure leaves the previous background in place.
bool PsySegFilter::prepare_background_image(std::uint32_t width, std::uint32_t height) {
    const char* op = "prepare_background_image";
    if (width == 0 || height == 0) {
        m_log.Error("%s: empty resolution passed in", op);
        return false;
    }
    // Taking the pointer out of the atomic gives this call sole ownership. With nothing waiting,
    // the picture from an earlier call is used again.
    if (yuv420_image_t* waiting = m_waiting.exchange(nullptr)) {
        m_source.reset(waiting);
    }
    if (!m_source || m_source->empty()) {
        m_log.Error("%s: original images was not loaded", op);
        return false;
    }
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    Buffer prepared = Allocate(luma * 3 / 2);
    if (!prepared) {
        m_log.Error("%s: failed to allocate intermediate background image", op);
        return false;
    }
    std::uint8_t* y = prepared.get();
    std::uint8_t* u = y + luma;
    std::uint8_t* v = u + luma / 4;
    const auto w = static_cast<std::int32_t>(width);
    const yuv420_image_t& s = *m_source;
    const std::uint32_t sw = s.width();
    const std::uint32_t sh = s.height();
    if (sw == width && sh == height) {
        if (!s.copy_to(y, u, v, w, w / 2, w / 2)) {
            m_log.Error("%s: failed to copy background image", op);
            return false;
        }
    } else {
        // The largest centred region of the target's shape.
        std::uint32_t cw = sw;
        std::uint32_t ch = sh;
        // Compares the two shapes by cross-multiplying in 64 bits, with no fractions. A 4000x3000
        // source for a 1280x720 target gives 3840000 > 2880000, so the source is too tall: ch
        // becomes 4000 * 720 / 1280 = 2250 and y0 becomes 375, trimming top and bottom equally.
        if (static_cast<std::uint64_t>(sh) * width > static_cast<std::uint64_t>(height) * sw) {
            ch = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sw) * height / width);
        } else {
            cw = static_cast<std::uint32_t>(static_cast<std::uint64_t>(width) * sh / height);
        }
        const std::uint32_t x0 = (sw - cw) / 2;
        const std::uint32_t y0 = (sh - ch) / 2;
        // The chroma planes have half the resolution, so the same margins are divided by 4 instead
        // of 2.
        const std::uint32_t cx0 = (sw - cw) / 4;
        const std::uint32_t cy0 = (sh - ch) / 4;
        if (!resize_plane(s.y.data() + static_cast<std::size_t>(y0) * s.y.stride + x0, s.y.stride,
                          cw, ch, y, w, width, height, false)) {
            m_log.Error("%s: failed to resize Y plane", op);
            return false;
        }
        if (!resize_plane(s.u.data() + static_cast<std::size_t>(cy0) * s.u.stride + cx0, s.u.stride,
                          cw / 2, ch / 2, u, w / 2, width / 2, height / 2, false)) {
            m_log.Error("%s: failed to resize U plane", op);
            return false;
        }
        if (!resize_plane(s.v.data() + static_cast<std::size_t>(cy0) * s.v.stride + cx0, s.v.stride,
                          cw / 2, ch / 2, v, w / 2, width / 2, height / 2, false)) {
            m_log.Error("%s: failed to resize V plane", op);
            return false;
        }
    }
    if (m_buffers) {
        m_buffers->background = std::move(prepared);
    }
    return true;
}

// Readies the library object and the buffers for the size in m_media. New buffers are gathered in
// a local and swapped in late, so an early failure leaves m_buffers alone and the local frees
// whatever was allocated.
bool PsySegFilter::init_psyseg() {
    auto api = getAPI();
    if (!api) {
        m_log.Error("failed to initialize PsySeg library");
        return false;
    }
    m_api = api;
    m_log.Info("Personify version: %s", api->get_version());
    // Rounds each side up to a multiple of 16 after applying the minimum. For 640x360 this gives
    // 640x368: 375 & ~15 is 368.
    const std::uint32_t pw = (std::max(m_media.width, kMinimumSide) + 15) & ~15u;
    const std::uint32_t ph = (std::max(m_media.height, kMinimumSide) + 15) & ~15u;
    if (api->handle != nullptr && (api->width != pw || api->height != ph)) {
        // Made for another picture size: pictures of this one would not fit.
        api->destroy(api->handle);
        api->handle = nullptr;
    }
    if (api->handle == nullptr) {
        const psy_seg_params params{pw, ph, -1};
        api->width = pw;
        api->height = ph;
        // An exception thrown by the library is treated like a null result, so both end in the
        // same error path.
        try {
            api->handle = api->create(&params);
        } catch (...) {
            api->handle = nullptr;
        }
        if (api->handle == nullptr) {
            m_log.Error("psy_seg_create function failed");
            return false;
        }
        m_log.Trace("PsySeg object created");
    }
    if (api->set_mode(api->handle, PSY_SEG_MODE_ULTRA_LITE) != 0) {
        m_log.Error("psy_seg_set_mode function failed");
        return false;
    }
    int mode = 0;
    if (api->get_mode(api->handle, &mode) != 0) {
        m_log.Error("psy_seg_get_mode function failed");
        return false;
    }
    if (mode != PSY_SEG_MODE_ULTRA_LITE) {
        m_log.Notice("psy_seg reports default mode instead of ultra lite");
    }
    const std::size_t luma = static_cast<std::size_t>(pw) * ph;
    auto buffers = std::make_unique<Buffers>();
    // I420 needs one byte per pixel for Y and a quarter of that for each of U and V, hence luma *
    // 3 / 2. U starts at luma and V at luma + luma / 4.
    buffers->intermediate = Allocate(luma * 3 / 2);
    if (!buffers->intermediate) {
        m_log.Error("failed to allocate intermediate YUV image");
        return false;
    }
    // Margins right of and below the picture stay mid-grey for good.
    std::uint8_t* planes[3] = {buffers->intermediate.get(), buffers->intermediate.get() + luma,
                               buffers->intermediate.get() + luma + luma / 4};
    for (int p = 0; p < 3; ++p) {
        const std::uint32_t div = p == 0 ? 1 : 2;
        const std::uint32_t planeW = pw / div, planeH = ph / div;
        const std::uint32_t frameW = m_media.width / div, frameH = m_media.height / div;
        for (std::uint32_t r = 0; r < planeH; ++r) {
            std::uint8_t* row = planes[p] + static_cast<std::size_t>(r) * planeW;
            // OnFrame copies only the picture area, so the margins are written just once, here.
            // For 640x360 in 640x368, these are Y rows 360 to 367 and chroma rows 180 to 183.
            if (r >= frameH) {
                std::memset(row, 128, planeW);
            } else if (planeW > frameW) {
                std::memset(row + frameW, 128, planeW - frameW);
            }
        }
    }
    buffers->blurred = Allocate(luma);
    if (!buffers->blurred) {
        m_log.Error("failed to allocate alpha_blended image");
        return false;
    }
    buffers->mask = Allocate(luma);
    if (!buffers->mask) {
        m_log.Error("failed to allocate alpha image");
        return false;
    }
    // The swap has to come before the background is prepared, because prepare_background_image
    // stores its result in m_buffers. After it, buffers holds the old set, and the failure paths
    // swap that back.
    std::swap(m_buffers, buffers);
    m_pw = pw;
    m_ph = ph;
    if (m_mode.load() == background) {
        if (!load_background_image() || !prepare_background_image(pw, ph)) {
            m_log.Error("failed to prepare background image");
            std::swap(m_buffers, buffers);
            return false;
        }
    }
    // Allocated last, so OnFrame can test this one buffer to know that the intermediate, blurred
    // and mask buffers exist too.
    m_buffers->output = Allocate(luma * 3 / 2);
    if (!m_buffers->output) {
        m_log.Error("failed to allocate output YUV image");
        std::swap(m_buffers, buffers);
        return false;
    }
    return true;
}

// The mode, the background path and the loaded library are kept, so the next OnStart resumes the
// same effect. A waiting picture is moved into m_source only to be deleted by the reset that
// follows.
void PsySegFilter::free_psyseg() {
    if (m_api && m_api->handle != nullptr) {
        m_api->destroy(m_api->handle);
        m_api->handle = nullptr;
    }
    m_buffers.reset();
    if (yuv420_image_t* waiting = m_waiting.exchange(nullptr)) {
        m_source.reset(waiting);
    }
    m_source.reset();
}

Error PsySegFilter::OnMediaChange(IMediaPin*, const Media& media) {
    FlfTrace trace(m_log, "OnMediaChange");
    const auto* video = dynamic_cast<const VideoMedia*>(&media);
    if (video == nullptr) {
        m_log.Error("Video media expected");
        return Error::MediaNotSupported;
    }
    if (video->width == 0 || video->height == 0 || video->color_kind != VideoMedia::COLOR_YUV ||
        video->pixel_format != VideoMedia::YV12) {
        m_log.Error("wrong video media");
        return Error::MediaNotSupported;
    }
    // Downstream is asked before m_media is stored, so a refused format leaves the previous one in
    // force.
    const Error e = out_pin.OnMediaChange(media);
    if (e != Error::Success) {
        m_log.Error("Downstream filter returned %d from OnMediaChange()", static_cast<int>(e));
        return e;
    }
    m_media = *video;
    if (m_log.IsEnabledFor(zor::log::Priority::Info)) {
        std::ostringstream text;
        m_media.Write(text);
        m_log.Info("%s", text.str().c_str());
    }
    return Error::Success;
}

Error PsySegFilter::OnStart(IMediaPin*) {
    FlfTrace trace(m_log, "OnStart");
    if (m_enabled.load()) {
        if (init_psyseg()) {
            m_log.Info("Personify started in %s mode", nameof_mode(m_mode.load()));
        } else {
            // A failed setup does not fail the start: the stream runs on in bypass, without the
            // effect.
            m_mode.store(bypass);
            m_log.Error("Failed to init PsySeg");
        }
    }
    // Makes the first processed frame a key frame, which is needed because the new mask buffers
    // hold nothing usable yet.
    m_frameCounter = 0;
    return out_pin.OnStart();
}

void PsySegFilter::OnStop(IMediaPin*) {
    FlfTrace trace(m_log, "OnStop");
    if (m_enabled.load()) {
        free_psyseg();
    }
    m_log.Info("Personify %s mode stopped", nameof_mode(m_mode.load()));
    out_pin.OnStop();
}

void PsySegFilter::set_bypass(const char* reason) {
    const std::int32_t mode = m_mode.exchange(bypass);
    m_log.Info("Personify %s mode was disabled", nameof_mode(mode));
    (void)reason;
}

Error PsySegFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    FlfTrace trace(m_log, "OnFrame");
    auto* picture = dynamic_cast<YUV420Block*>(block);
    if (picture == nullptr) {
        m_log.Error("input block is not YUV420Block");
        return Error::InvalidDestination;
    }
    if (picture->width != m_media.width || picture->height != m_media.height) {
        m_log.Error("dynamic resolution change not supported");
        return Error::InvalidDestination;
    }
    // Read once, so a frame is finished in the mode it began with even if another call changes the
    // mode meanwhile.
    const std::int32_t mode = m_mode.load();
    if (mode == bypass) {
        m_log.Trace("filter is disabled");
        return out_pin.OnFrame(block);
    }
    if (!m_api || m_api->handle == nullptr || !m_buffers || !m_buffers->output) {
        m_log.Trace("PsySeg is not initialized");
        return out_pin.OnFrame(block);
    }
    const bool timed = m_log.IsEnabledFor(zor::log::Priority::Notice);
    const auto began = timed ? zor::base::MonotonicNow() : std::chrono::nanoseconds{};
    // The destructor reports a slow frame from whichever return is taken below. The span lasts
    // until OnFrame returns, so it includes the downstream call. The clock is not read at all when
    // Notice messages are off.
    struct Timing {
        zor::log::Category& log;
        bool timed;
        std::chrono::nanoseconds began;
        ~Timing() {
            if (!timed) {
                return;
            }
            const auto took = zor::base::MonotonicNow() - began;
            if (took > kSlowFrame) {
                log.Notice("%s took too long (%u ms)", "PsySeg processing",
                           static_cast<unsigned>(took.count() / 1'000'000));
            }
        }
    } timing{m_log, timed, began};

    const std::size_t luma = static_cast<std::size_t>(m_pw) * m_ph;
    std::uint8_t* iy = m_buffers->intermediate.get();
    std::uint8_t* iu = iy + luma;
    std::uint8_t* iv = iu + luma / 4;
    const auto pw = static_cast<int>(m_pw);
    const auto w = static_cast<int>(picture->width);
    const auto h = static_cast<int>(picture->height);
    // The planes are copied row by row because the input pitch and the padded pitch differ. For a
    // 360-pixel-wide picture, pw is 368 and the last 8 bytes of each row stay grey.
    if (zor::platform::CopyRows(picture->y, static_cast<int>(picture->y_pitch), iy, pw, w, h) !=
        0) {
        m_log.Error("failed to copy Y plane to intermediate");
        return Error::NotCarriedOut;
    }
    if (zor::platform::CopyRows(picture->u, static_cast<int>(picture->u_pitch), iu, pw / 2, w / 2,
                                h / 2) != 0) {
        m_log.Error("failed to copy U plane to intermediate");
        return Error::NotCarriedOut;
    }
    if (zor::platform::CopyRows(picture->v, static_cast<int>(picture->v_pitch), iv, pw / 2, w / 2,
                                h / 2) != 0) {
        m_log.Error("failed to copy V plane to intermediate");
        return Error::NotCarriedOut;
    }
    psy_seg_image intermediate{m_pw, m_ph, PSY_SEG_FORMAT_I420, iy};
    psy_seg_image mask{m_pw, m_ph, PSY_SEG_FORMAT_MASK, m_buffers->mask.get()};
    psy_seg_image blurred{m_pw, m_ph, PSY_SEG_FORMAT_MASK, m_buffers->blurred.get()};
    psy_seg_image output{m_pw, m_ph, PSY_SEG_FORMAT_I420, m_buffers->output.get()};
    const int rate = std::max(1, m_keyFrameRate.load());
    // Frames between key frames reuse the blurred mask of the last key frame. At a rate of 3, the
    // mask is computed for frames 0, 3 and 6. The counter moves on only after success, so a failed
    // key frame is tried again with the next picture.
    if (m_frameCounter % static_cast<std::uint64_t>(rate) != 0) {
        ++m_frameCounter;
    } else {
        if (const int e =
                m_api->get_alpha(m_api->handle, &intermediate, PSY_SEG_COLORSPACE_I420, &mask)) {
            m_log.Error("psy_seg_get_alpha returns %d", e);
            return Error::NotCarriedOut;
        }
        if (const int e = m_api->blur_alpha(&mask, &blurred)) {
            m_log.Error("psy_seg_blur_alpha returns %d", e);
            return Error::NotCarriedOut;
        }
        ++m_frameCounter;
    }
    if (mode == background) {
        // The picture is scaled only when a new one is waiting; otherwise the prepared background
        // serves frame after frame.
        if (m_waiting.load() != nullptr && !prepare_background_image(m_pw, m_ph)) {
            m_log.Error("failed to prepare background image");
            // Switching to bypass gives up this frame only; the following ones pass through
            // unprocessed instead of failing one by one.
            set_bypass("background");
            return Error::NotCarriedOut;
        }
        if (!m_buffers->background) {
            m_log.Error("failed to prepare background image");
            set_bypass("background");
            return Error::NotCarriedOut;
        }
        m_log.Trace("applying background effect");
        psy_seg_image bg{m_pw, m_ph, PSY_SEG_FORMAT_I420, m_buffers->background.get()};
        if (const int e =
                m_api->overlay_bg(&blurred, &intermediate, &bg, &output, PSY_SEG_COLORSPACE_I420)) {
            m_log.Error("psy_seg_overlay_bg_colorspace returns %d", e);
            return Error::NotCarriedOut;
        }
    } else {
        const unsigned level = m_blurLevel.load();
        m_log.Trace("applying blur effect with level %u", level);
        if (const int e = m_api->blur_effect(&blurred, &intermediate, &output,
                                             PSY_SEG_COLORSPACE_I420, static_cast<int>(level))) {
            m_log.Error("psy_seg_blur_effect_colorspace returns %d", e);
            return Error::NotCarriedOut;
        }
    }
    YUV420Block out;
    MemCopyUserFlags(&out, picture);
    out.width = picture->width;
    out.height = picture->height;
    // The block only points into m_buffers->output, which the next processed frame overwrites, so
    // its pixels are valid just for the downstream call. The pitches are those of the padded
    // buffer while width and height are the picture's, which keeps the margins out of view.
    out.y = m_buffers->output.get();
    out.u = out.y + luma;
    out.v = out.u + luma / 4;
    out.y_pitch = m_pw;
    out.u_pitch = out.v_pitch = m_pw / 2;
    return out_pin.OnFrame(&out);
}

}  // namespace zor::medialib
