/*
 * Keeps the errors of a read in the order they were added and answers queries by index, with
 * fallback values instead of failures for an index past the end. Message texts are not stored per
 * entry but looked up from the code.
 */
#include "zor/base/json/ErrorLog.h"

#include <utility>

namespace zor::base::json {

namespace {

// Indexed by the numeric value of the error code, so the order here must match the enum.
const char* const kMessages[] = {
    "Cannot open file",
    "Error reading file",
    "Error writing file",
    "Broken UTF-8 sequence",
    "Missing LF",
    "Control character in string",
    "Broken escape sequence",
    "Malformed comment",
    "Missing closing '\"'",
    "'{' expected",
    "'}' expected",
    "']' expected",
    "Name expected",
    "Property already defined",
    "':' expected",
    "Value expected",
    "Garbage at the end of file",
};

// Gives getErrorContext something to refer to after it returns.
const std::string kEmpty;

}  // namespace

ErrorLog::ErrorLog() = default;

ErrorLog::~ErrorLog() = default;

void ErrorLog::reset() {
    m_entries.clear();
}

void ErrorLog::add(ErrorCode code, std::int32_t line, std::int32_t pos, std::string context) {
    // An empty context is stored as null, which getErrorContext turns back into an empty string.
    addShared(code, line, pos,
              context.empty() ? nullptr : std::make_shared<const std::string>(std::move(context)));
}

// Lets several errors on one line share a single copy of its text.
void ErrorLog::addShared(ErrorCode code, std::int32_t line, std::int32_t pos,
                         std::shared_ptr<const std::string> context) {
    m_entries.push_back(Entry{code, line, pos, std::move(context)});
}

ErrorLog::ErrorCode ErrorLog::getErrorCode(std::size_t index) const {
    return index < m_entries.size() ? m_entries[index].code : static_cast<ErrorCode>(-1);
}

std::int32_t ErrorLog::getErrorLine(std::size_t index) const {
    // The parser also records -1 for errors found before the first line, so -1 alone does not
    // prove a bad index.
    return index < m_entries.size() ? m_entries[index].line : -1;
}

std::int32_t ErrorLog::getErrorPos(std::size_t index) const {
    return index < m_entries.size() ? m_entries[index].pos : -1;
}

const std::string& ErrorLog::getErrorContext(std::size_t index) const {
    if (index < m_entries.size() && m_entries[index].context) {
        return *m_entries[index].context;
    }
    return kEmpty;
}

const char* ErrorLog::getErrorMessage(std::size_t index) const {
    return getErrorMessage(getErrorCode(index));
}

const char* ErrorLog::getErrorMessage(ErrorCode code) {
    int i = static_cast<int>(code);
    // With 17 messages, codes 0 to 16 pass; the -1 from a bad index ends here.
    if (i < 0 || i >= static_cast<int>(sizeof(kMessages) / sizeof(kMessages[0]))) {
        return "???";
    }
    return kMessages[i];
}

}  // namespace zor::base::json
