#include "zor/medialib/Codecs.h"

#include <boost/dll/shared_library.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/system_error.hpp>

namespace zor::medialib {

void Codecs::library_deleter::operator()(boost::dll::shared_library* library) const noexcept {
    if (library != nullptr) {
        library->unload();
        delete library;
    }
}

std::unique_ptr<boost::dll::shared_library, Codecs::library_deleter> Codecs::_library;

bool Codecs::load(const boost::filesystem::path& folder) {
    if (_library) {
        return true;
    }
    // Only the folder the caller names: an empty or relative path would let
    // the dynamic loader pick a kit from its own search folders.
    if (folder.empty() || !folder.is_absolute()) {
        last_error_code = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    std::unique_ptr<boost::dll::shared_library, library_deleter> library(
        new boost::dll::shared_library());
    boost::system::error_code ec;
    // The decorated name formed here rather than by the decorating load mode,
    // which would go on to try the undecorated file as well.
    const boost::filesystem::path file =
        folder / ("lib" + library_name + boost::dll::shared_library::suffix().string());
    library->load(file, boost::dll::load_mode::rtld_now, ec);
    last_error_code = ec;
    if (ec) {
        return false;
    }
    // Every name first, so that a kit lacking one is refused before anything
    // is bound.
    bool complete = true;
#define ZOR_CODECS_HAS_ENTRY(name) complete = complete && library->has(#name);
    ZOR_CODEC_KIT_ENTRY_POINTS(ZOR_CODECS_HAS_ENTRY)
#undef ZOR_CODECS_HAS_ENTRY
    if (!complete) {
        last_error_code = std::make_error_code(std::errc::function_not_supported);
        return false;
    }
#define ZOR_CODECS_BIND_ENTRY(name) \
    name = &library->get<std::remove_pointer_t<decltype(name)>>(#name);
    ZOR_CODEC_KIT_ENTRY_POINTS(ZOR_CODECS_BIND_ENTRY)
#undef ZOR_CODECS_BIND_ENTRY
    _library = std::move(library);
    return true;
}

void Codecs::unload() noexcept {
#define ZOR_CODECS_CLEAR_ENTRY(name) name = nullptr;
    ZOR_CODEC_KIT_ENTRY_POINTS(ZOR_CODECS_CLEAR_ENTRY)
#undef ZOR_CODECS_CLEAR_ENTRY
    _library.reset();
}

bool Codecs::is_loaded() {
    return _library && _library->native() != nullptr;
}

}  // namespace zor::medialib
