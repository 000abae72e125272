// Reads the input as the JSON form of a call to save and saves it through a
// call log on its write thread. Nothing may crash, and a call the input names
// (an integer id and a Call-ID text) is announced as created or updated.

#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <string_view>

#include "calllog/CallLog.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/Reader.h"

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Counts the saves; OnDelete of a negative id marks the jobs before it done.
class Changes : public calllog::EventHandler {
public:
    void OnCreate(const calllog::CallLogRecord&) override { Add(saved); }
    void OnUpdate(const calllog::CallLogRecord&) override { Add(saved); }
    void OnDelete(long long id) override {
        if (id < 0) {
            Add(marks);
        }
    }
    void WaitMarks(long long n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return marks >= n; });
    }
    long long Saved() {
        std::lock_guard lock(mutex);
        return saved;
    }

private:
    void Add(long long& counter) {
        std::lock_guard lock(mutex);
        ++counter;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    long long saved = 0;
    long long marks = 0;
};

// Under TMPDIR; removed at exit (the log itself is never destroyed).
std::string MakeDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "calllog-json-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr);
    static std::string made;
    made = pattern;
    check(std::atexit([] {
              std::error_code ignored;
              std::filesystem::remove_all(made, ignored);
          }) == 0);
    return pattern;
}

struct Log {
    Log()
        : dir(MakeDirectory()),
          settings(zor::base::SettingsIO::CreateFileSettingsIO(dir + "/settings.json")
                       .CreateSubkeySettingsIO("CallLog")),
          log(std::make_unique<calllog::CallLog>(dir + "/CallLog.db", settings, false)) {
        log->GetEventManager().AddHandler(&changes);
        log->Start();
    }
    std::string dir;
    zor::base::SettingsIO settings;
    Changes changes;
    std::unique_ptr<calllog::CallLog> log;
    long long marks = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    static Log* const log = new Log();
    zor::base::json::ErrorLog errors;
    const zor::base::json::Object input = zor::base::json::Reader().readString(
        std::string_view(reinterpret_cast<const char*>(data), size), errors);
    if (!input.isDefined()) {
        return 0;
    }
    const zor::base::json::Value id = input.get("CALL_LOG_OBJECT_ID");
    const zor::base::json::Value call = input.get("CallInfo");
    const bool names = id.isInteger() && id.asInteger().get() == 0 && call.isObject() &&
                       call.asObject().get("CALL_INFO_CALL_ID").isString();
    const long long before = log->changes.Saved();
    check(log->log->SaveOrUpdate(input));
    // Waits for the save, then keeps the file small.
    check(log->log->DeleteCallLog(-(++log->marks)));
    log->changes.WaitMarks(log->marks);
    if (names) {
        check(log->changes.Saved() == before + 1);
    }
    check(log->log->Purge());
    return 0;
}
