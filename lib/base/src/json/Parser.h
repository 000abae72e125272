#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/Value.h"
#include "zor/base/json/ValueImpl.h"

namespace zor::base::json {

class NodeArena;

// One read of a document. The input arrives in blocks (open, then fill); the
// parser cuts it into lines and every token stands on one line. A line that
// lies inside one block that stays valid for the whole read is not copied.
//
// Nesting is handled with an explicit stack of open containers, so input
// nesting costs heap, not call stack; it is capped at Reader::kMaxDepth.
class Parser {
public:
    explicit Parser(ErrorLog& errorLog) : m_log(errorLog) {}
    virtual ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Reads the whole document.
    Object parse();

protected:
    // Starts the input from its beginning. Sets m_data/m_size (possibly
    // empty) and m_final when no block follows.
    virtual void open() = 0;
    // Next block into m_data/m_size; false when the input is exhausted. The
    // previous block may be overwritten.
    virtual bool fill() = 0;

    void record(ErrorLog::ErrorCode code, std::size_t pos);
    std::int32_t lineNumber() const { return m_line; }
    std::size_t markPosition() const { return m_mark; }
    ErrorLog& log() { return m_log; }

    const char* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_final = true;

private:
    struct Frame;

    bool fetch();
    bool moreInput();
    void nextLine();
    void skip();
    void takePending(std::string& target);
    void skipSlow();
    void parseBody(ValueImpl* root);
    bool readName(std::string& name);
    bool readQuoted(std::string& out);
    bool readUnicodeEscape(std::size_t& p, std::string& out);
    ValueImplPtr readScalar();
    ValueImplPtr readNumber();
    ValueImplPtr readKeyword();
    template <class... Args>
    ValueImplPtr makeNode(Args&&... args);

    ErrorLog& m_log;
    NodeArena* m_arena = nullptr;                      // where this read's nodes are made
    std::size_t m_offset = 0;                          // read position in the current block
    std::int32_t m_line = -1;                          // current line, -1 before the first
    std::size_t m_mark = 0;                            // where the current token began
    std::size_t m_pos = 0;                             // read position in the line
    std::string_view m_text;                           // the current line, without terminator
    std::string m_lineStore;                           // m_text's bytes when it is not in a block
    std::string m_pending;                             // comment gathered by the last skip
    std::string m_scratch;                             // text of the last quoted string
    std::shared_ptr<const std::string> m_lineContext;  // m_text, once an error needs it
};

class StringParser final : public Parser {
public:
    StringParser(std::string_view text, ErrorLog& errorLog) : Parser(errorLog), m_source(text) {}

protected:
    void open() override;
    bool fill() override { return false; }

private:
    std::string_view m_source;
};

class FileParser final : public Parser {
public:
    FileParser(std::string path, ErrorLog& errorLog) : Parser(errorLog), m_path(std::move(path)) {}
    ~FileParser() override;

protected:
    void open() override;
    bool fill() override;

private:
    static constexpr std::size_t kBufferSize = 512;

    std::string m_path;
    int m_fd = -1;
    bool m_failed = false;
    char m_buffer[kBufferSize];
};

}  // namespace zor::base::json
