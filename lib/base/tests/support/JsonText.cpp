/*
 * Converts between JSON text and objects for tests, turning parse and write errors into test
 * failures at this spot instead of return values.
 */
#include "JsonText.h"

#include <gtest/gtest.h>

#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/Reader.h"
#include "zor/base/json/Writer.h"

namespace zor::test {

namespace json = base::json;

json::Object ParseJson(std::string_view text) {
    json::ErrorLog log;
    json::Object root = json::Reader().readString(text, log);
    // EXPECT doesn't stop the caller, which still gets the root after an error. The message is
    // built only on failure, when entry 0 exists.
    EXPECT_EQ(log.getNumErrors(), 0u)
        << text << "\nfirst error: " << log.getErrorMessage(std::size_t{0}) << " at "
        << log.getErrorLine(0) << ":" << log.getErrorPos(0);
    return root;
}

namespace {

std::string Write(const json::Object& object, bool pretty) {
    json::ErrorLog log;
    std::string text = json::Writer().writeString(object, log, pretty);
    EXPECT_EQ(log.getNumErrors(), 0u);
    return text;
}

}  // namespace

std::string CompactJson(const json::Object& object) {
    return Write(object, false);
}

std::string PrettyJson(const json::Object& object) {
    return Write(object, true);
}

}  // namespace zor::test
