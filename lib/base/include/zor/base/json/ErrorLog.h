#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zor::base::json {

// The errors of one JSON read or write, in the order found. Reader and writer
// only append; a read or write failed when the list is not empty.
class ErrorLog {
public:
    enum ErrorCode : int {
        CannotOpenFile = 0,
        ErrorReadingFile = 1,
        ErrorWritingFile = 2,
        BrokenUtf8Sequence = 3,
        MissingLf = 4,
        ControlCharacterInString = 5,
        BrokenEscapeSequence = 6,
        MalformedComment = 7,
        MissingClosingQuote = 8,
        OpenBraceExpected = 9,
        CloseBraceExpected = 10,
        CloseBracketExpected = 11,
        NameExpected = 12,
        PropertyAlreadyDefined = 13,
        ColonExpected = 14,
        ValueExpected = 15,
        GarbageAtEndOfFile = 16,
    };

    ErrorLog();
    virtual ~ErrorLog();

    void reset();
    // line counts from 0 and pos is the byte offset in that line; -1 where
    // none applies. context is the line's text, a path or empty.
    void add(ErrorCode code, std::int32_t line, std::int32_t pos, std::string context);
    // The same with a context text shared between entries (the reader records
    // every error of one line with one copy of that line).
    void addShared(ErrorCode code, std::int32_t line, std::int32_t pos,
                   std::shared_ptr<const std::string> context);

    std::size_t getNumErrors() const { return m_entries.size(); }
    // For index below getNumErrors(); other indexes give -1 and empty texts.
    ErrorCode getErrorCode(std::size_t index) const;
    std::int32_t getErrorLine(std::size_t index) const;
    std::int32_t getErrorPos(std::size_t index) const;
    const std::string& getErrorContext(std::size_t index) const;
    const char* getErrorMessage(std::size_t index) const;

    // The text of a code; "???" for codes outside the table.
    static const char* getErrorMessage(ErrorCode code);

private:
    struct Entry {
        ErrorCode code;
        std::int32_t line;
        std::int32_t pos;
        std::shared_ptr<const std::string> context;
    };
    std::vector<Entry> m_entries;
};

}  // namespace zor::base::json
