#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/ValueImpl.h"

namespace zor::base::json {

// One print of a document. Subclasses take the bytes; the tree walk uses an
// explicit stack, so any depth prints without deep recursion.
class Printer {
public:
    // `standard`: RFC 8259 text (every name quoted, numbers in decimal, no
    // comments).
    Printer(ErrorLog& errorLog, bool pretty, bool standard = false)
        : m_log(errorLog), m_pretty(pretty), m_standard(standard) {}
    virtual ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // Prints the document (root may be null: an empty object) and finishes.
    void printDocument(const ValueImpl* root);

protected:
    virtual void put(char c) = 0;
    virtual void put(std::string_view bytes) {
        for (char c : bytes) {
            put(c);
        }
    }
    virtual void finish() = 0;

    ErrorLog& m_log;

private:
    struct Frame;

    void printTree(const ValueImpl& root);
    void open(const ValueImpl& node, Frame& frame);
    void close(const Frame& frame);
    void separate(const Frame& frame);
    void printScalar(const ValueImpl& node);
    void printName(const std::string& name);
    void printQuoted(const std::string& text);
    void printNumber(const ValueImpl& node);
    void commentBlock(const std::string& comment);
    void indent();

    std::uint32_t m_level = 0;
    bool m_pretty;
    bool m_standard;
};

class StringPrinter final : public Printer {
public:
    StringPrinter(ErrorLog& errorLog, bool pretty, bool standard = false)
        : Printer(errorLog, pretty, standard) {}
    std::string& text() { return m_text; }

protected:
    void put(char c) override { m_text += c; }
    void put(std::string_view bytes) override { m_text.append(bytes); }
    void finish() override {}

private:
    std::string m_text;
};

class FilePrinter final : public Printer {
public:
    FilePrinter(std::string path, ErrorLog& errorLog)
        : Printer(errorLog, true), m_path(std::move(path)) {}
    ~FilePrinter() override;

protected:
    using Printer::put;
    void put(char c) override;
    void finish() override;

private:
    static constexpr std::size_t kBufferSize = 512;

    void flush();

    std::string m_path;
    int m_fd = -1;
    bool m_openFailed = false;
    std::size_t m_fill = 0;
    char m_buffer[kBufferSize];
};

}  // namespace zor::base::json
