// Reads any input as a JSON document; whatever reads without errors must
// print (pretty and compact) as text that reads back as an equal tree. A
// number may come back in another kind (-0.0 as the integer 0), so printed
// text is only stable from the second print on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/Reader.h"
#include "zor/base/json/Value.h"
#include "zor/base/json/Writer.h"

using namespace zor::base::json;

namespace {

// Pretty text indents four blanks per level, so a deep input prints much
// larger than it is; the cap keeps every run well below the time limit.
constexpr std::size_t kMaxInput = 16 * 1024;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void useErrors(const ErrorLog& log) {
    for (std::size_t i = 0; i < log.getNumErrors(); ++i) {
        int code = log.getErrorCode(i);
        check(code >= 0 && code <= 16);
        check(log.getErrorMessage(i) != nullptr);
        check(log.getErrorPos(i) >= 0);
        if (log.getErrorLine(i) >= 0 && code != ErrorLog::CannotOpenFile) {
            check(static_cast<std::size_t>(log.getErrorPos(i)) <= log.getErrorContext(i).size());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Reader reader;
    const Writer writer;

    ErrorLog log;
    Object root = reader.readString(text, log);
    useErrors(log);
    check(!root.isModified());
    if (log.getNumErrors() != 0) {
        // Partial trees print too.
        ErrorLog ignored;
        writer.writeString(root, ignored, false);
        return 0;
    }
    check(root.isDefined());
    check(root.deepCopy() == root);

    ErrorLog printLog;
    const std::string pretty = writer.writeString(root, printLog, true);
    const std::string compact = writer.writeString(root, printLog, false);
    check(printLog.getNumErrors() == 0);

    ErrorLog backLog;
    Object back = reader.readString(pretty, backLog);
    check(backLog.getNumErrors() == 0);
    // Comments print up to a zero byte, so one that holds one comes back cut.
    if (std::memchr(data, 0, size) == nullptr) {
        check(back == root);
    }
    const std::string pretty2 = writer.writeString(back, printLog, true);
    check(writer.writeString(reader.readString(pretty2, backLog), printLog, true) == pretty2);

    Object backCompact = reader.readString(compact, backLog);
    check(backLog.getNumErrors() == 0);
    const std::string compact2 = writer.writeString(backCompact, printLog, false);
    check(writer.writeString(reader.readString(compact2, backLog), printLog, false) == compact2);
    check(backLog.getNumErrors() == 0);
    return 0;
}
