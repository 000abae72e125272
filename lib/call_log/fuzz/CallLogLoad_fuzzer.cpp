// Writes the input as a CallLog.db image to a temporary file, opens it as a
// call log's database and loads every stored call. Nothing may crash; a
// file SQLite or the schema refuses ends the run quietly.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "calllog/CallLogRecord.h"
#include "calllog/Context.h"
#include "calllog/db/RecordMapper.h"
#include "endpoint/EndpointObject.h"
#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/StreamSupportPolicy.h"

namespace {

constexpr std::size_t kMaxImage = 256 * 1024;
constexpr std::size_t kMaxRecords = 1000;

// Works in builds with NDEBUG too, where assert would be compiled out.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Under TMPDIR; removed at exit.
const std::string& Directory() {
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "calllog-load-fuzz-XXXXXX").string();
        check(::mkdtemp(pattern.data()) != nullptr);
        return pattern;
    }();
    // Registered after `dir` is built, so at exit the handler runs before that string is destroyed
    // and can still read it.
    static const bool removedAtExit = [] {
        return std::atexit([] {
                   std::error_code ignored;
                   std::filesystem::remove_all(Directory(), ignored);
               }) == 0;
    }();
    (void)removedAtExit;
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxImage) {
        return 0;
    }
    const std::string path = Directory() + "/CallLog.db";
    // SQLite could roll a journal left by an earlier input back into this image, so it is removed
    // first; the result is ignored because there is often none.
    std::remove((path + "-journal").c_str());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr);
    check(std::fwrite(data, 1, size, file) == size);
    // Closing writes out what is still buffered, so SQLite opens the whole image.
    check(std::fclose(file) == 0);
    try {
        zor::base::SettingsIO settings =
            zor::base::SettingsIO::CreateFileSettingsIO(Directory() + "/settings.json")
                .CreateSubkeySettingsIO("CallLog");
        auto context = std::make_shared<calllog::Context>(path, settings, false);
        calllog::db::RecordMapper mapper(context->GetDatabase(), context);
        std::vector<std::int64_t> ids;
        // The bound lies near the least 64-bit integer, about -9.22e18, so negative ids are
        // selected too.
        mapper.SelectIdsWhere(ids, "id > ?", -9.2e18);
        // Bounds the time one input takes, as an image can hold many small rows.
        if (ids.size() > kMaxRecords) {
            ids.resize(kMaxRecords);
        }
        for (const std::int64_t id : ids) {
            // A new record for each id, so nothing a failed load left behind reaches the next.
            calllog::CallLogRecord record{
                0, std::make_shared<EndpointObject::CallInfo>(zor::medialib::StreamSupportPolicy())};
            // A call that can't be loaded costs only itself; the remaining ids are still tried.
            // Exceptions of other types pass both handlers and end the run as a crash.
            try {
                mapper.Load(record, id);
                check(record.id == id);
            } catch (const zor::base::Exception&) {
            }
        }
    } catch (const zor::base::Exception&) {
    }
    return 0;
}
