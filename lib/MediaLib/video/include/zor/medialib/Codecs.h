#pragma once

#include <memory>
#include <string>
#include <system_error>

#include <boost/filesystem/path.hpp>

#include "zor/platform/CodecKit.h"

namespace boost::dll {
class shared_library;
}

namespace zor::medialib {

// The codec kit libCodecs, loaded at run time and bound by name. Either no
// library is held and every entry point is null, or one is open and all 105
// are bound into it. load/unload run while no media runs (engine start and
// end); the pointers are then read without a lock from any media thread.
class Codecs {
public:
    Codecs() = delete;

    // Base name of the file: folder/lib<library_name>.so.
    static inline const std::string library_name = "Codecs";

    // Loads folder/libCodecs.so and binds every entry point; true when the
    // kit is (or already was) loaded. The folder must be absolute: an empty
    // or relative one fails without asking the dynamic loader's search path.
    // A file lacking any entry point is refused as a whole.
    static bool load(const boost::filesystem::path& folder);
    // Clears every entry point and closes the library. Never throws.
    static void unload() noexcept;
    static bool is_loaded();

    // Cause of the last failed load; clear after a successful one.
    static inline std::error_code last_error_code;

#define ZOR_CODECS_DECLARE_ENTRY(name) static inline decltype(&::name) name = nullptr;
    ZOR_CODEC_KIT_ENTRY_POINTS(ZOR_CODECS_DECLARE_ENTRY)
#undef ZOR_CODECS_DECLARE_ENTRY

private:
    struct library_deleter {
        void operator()(boost::dll::shared_library* library) const noexcept;
    };
    static std::unique_ptr<boost::dll::shared_library, library_deleter> _library;
};

}  // namespace zor::medialib
