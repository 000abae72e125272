// Media controls: background blur and replacement of the camera picture,
// done by the hardware handler's camera graph.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "MediaEngineLib/SWEPHandler.h"
#include "endpoint/MediaControls.h"
#include "endpoint/WidePath.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace endpoint {

// Stricter than libstdc++'s UTF-8/UTF-16 facet, which drops a truncated last
// sequence and takes encoded surrogates.
std::wstring Utf8ToUtf16Wide(const std::string& text) {
    const auto fail = [] { throw std::range_error("wstring_convert: from_bytes error"); };
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        } else {
            fail();
        }
        if (text.size() - i < length) {
            fail();
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                fail();
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            fail();
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(code));
        }
        i += length;
    }
    return out;
}

bool MediaControls::GetPersonifyAllowed() const {
    return hardware_handler.is_personify_allowed();
}

void MediaControls::SetPersonifyAllowed(bool allowed) {
    FlfTrace trace(*log, "SetPersonifyAllowed");
    hardware_handler.set_personify_allowed(allowed);
}

bool MediaControls::IsPersonifySupported() const {
    FlfTrace trace(*log, "IsPersonifySupported");
    return hardware_handler.is_personify_supported();
}

bool MediaControls::DisablePersonify() {
    FlfTrace trace(*log, "DisablePersonify");
    return hardware_handler.disable_personify();
}

bool MediaControls::EnablePersonifyBlur(long level) {
    FlfTrace trace(*log, "EnablePersonifyBlur", "%u", static_cast<unsigned>(level));
    return hardware_handler.enable_personify_blur(static_cast<std::uint8_t>(level & 0xFF));
}

bool MediaControls::EnablePersonifyBackground(const std::string& image_path) {
    FlfTrace trace(*log, "EnablePersonifyBackground");
    return hardware_handler.enable_personify_background(Utf8ToUtf16Wide(image_path));
}

bool MediaControls::SetPersonifyFrameworksPath(const std::string& folder) {
    FlfTrace trace(*log, "SetPersonifyFrameworksPath");
    return hardware_handler.set_personify_frameworks_path(folder);
}

}  // namespace endpoint
