#include "zor/base/json/Writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Printer.h"
#include "zor/base/json/ValueImpl.h"

namespace zor::base::json {

namespace {

using Type = ValueImpl::Type;

// Arrays whose estimated width is below this print on one line.
constexpr std::size_t kShortArrayWidth = 40;

bool isContainer(const ValueImpl& node) {
    return node.getType() == Type::Array || node.getType() == Type::Object;
}

bool isIdentifier(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        if (!letter && (i == 0 || c < '0' || c > '9')) {
            return false;
        }
    }
    return true;
}

std::size_t estimateWidth(const ValueImpl& array) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < array.getArraySize(); ++i) {
        const ValueImpl& element = *array.getArrayElementAt(i);
        if (isContainer(element)) {
            return 1000;
        }
        width += element.getType() == Type::String ? element.getString().size() : 5;
    }
    return width;
}

}  // namespace

struct Printer::Frame {
    const ValueImpl* node;
    std::size_t next;  // index of the next property or element
    bool isObject;
    bool longForm;  // arrays: one element per line

    std::size_t count() const { return isObject ? node->getNumProperties() : node->getArraySize(); }
};

Printer::~Printer() = default;

void Printer::printDocument(const ValueImpl* root) {
    if (root && m_pretty && !root->getComment().empty()) {
        commentBlock(root->getComment());
    }
    if (root) {
        printTree(*root);
    } else {
        put('{');
        if (m_pretty) {
            put('\n');
        }
        put('}');
    }
    if (m_pretty) {
        put('\n');
    }
    finish();
}

void Printer::printTree(const ValueImpl& root) {
    std::vector<Frame> stack;
    stack.emplace_back();
    open(root, stack.back());
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.count()) {
            close(frame);
            stack.pop_back();
            if (!stack.empty()) {
                separate(stack.back());
            }
            continue;
        }
        std::size_t index = frame.next++;
        const ValueImpl* value;
        if (frame.isObject) {
            const Property& property = frame.node->getProperty(index);
            if (m_pretty && !property.comment.empty()) {
                if (index > 0) {
                    put('\n');  // an empty line before a commented property
                }
                commentBlock(property.comment);
            }
            indent();
            printName(property.name);
            put(':');
            if (m_pretty) {
                put(' ');
            }
            value = property.value.get();
        } else {
            value = frame.node->getArrayElementAt(index).get();
            if (m_pretty && value->getType() == Type::Object && !value->getComment().empty()) {
                commentBlock(value->getComment());
            }
            if (frame.longForm) {
                indent();
            }
        }
        if (isContainer(*value)) {
            Frame child;
            open(*value, child);
            stack.push_back(child);  // frame is not used after this
            continue;
        }
        printScalar(*value);
        separate(frame);
    }
}

void Printer::open(const ValueImpl& node, Frame& frame) {
    frame.node = &node;
    frame.next = 0;
    frame.isObject = node.getType() == Type::Object;
    frame.longForm = false;
    if (frame.isObject) {
        put('{');
        if (m_pretty) {
            put('\n');
        }
        ++m_level;
        return;
    }
    frame.longForm = estimateWidth(node) >= kShortArrayWidth;
    put('[');
    if (frame.longForm) {
        if (m_pretty) {
            put('\n');
        }
        ++m_level;
    }
}

void Printer::close(const Frame& frame) {
    if (frame.isObject) {
        --m_level;
        if (m_level != 0) {
            indent();
        }
        put('}');
        return;
    }
    if (frame.longForm) {
        if (m_pretty) {
            put('\n');
        }
        --m_level;
        if (m_level != 0) {
            indent();
        }
    }
    put(']');
}

// After the member frame.next - 1 of frame.
void Printer::separate(const Frame& frame) {
    bool last = frame.next == frame.count();
    if (frame.isObject) {
        if (!last) {
            put(',');
        }
        if (m_pretty) {
            put('\n');
        }
        return;
    }
    if (!last) {
        put(',');
        if (m_pretty) {
            put(frame.longForm ? '\n' : ' ');
        }
    }
}

void Printer::indent() {
    if (!m_pretty) {
        return;
    }
    static constexpr std::string_view kSpaces = "                                ";
    std::size_t count = std::size_t{4} * m_level;
    while (count > 0) {
        std::size_t n = std::min(count, kSpaces.size());
        put(kSpaces.substr(0, n));
        count -= n;
    }
}

// "// " before each line of the comment, up to its end or a zero byte.
void Printer::commentBlock(const std::string& comment) {
    if (!m_pretty || m_standard) {
        return;
    }
    indent();
    put("// ");
    std::size_t start = 0;
    std::size_t end = comment.find('\0');
    if (end == std::string::npos) {
        end = comment.size();
    }
    for (std::size_t i = 0; i < end; ++i) {
        if (comment[i] == '\n') {
            put(std::string_view(comment).substr(start, i - start));
            put('\n');
            indent();
            put("// ");
            start = i + 1;
        }
    }
    put(std::string_view(comment).substr(start, end - start));
    put('\n');
}

void Printer::printName(const std::string& name) {
    if (!m_standard && isIdentifier(name)) {
        put(name);
    } else {
        printQuoted(name);
    }
}

void Printer::printQuoted(const std::string& text) {
    put('"');
    std::size_t start = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        put(std::string_view(text).substr(start, i - start));
        start = i + 1;
        if (c == 0) {
            break;
        }
        switch (c) {
            case '\b':
                put("\\b");
                break;
            case '\t':
                put("\\t");
                break;
            case '\n':
                put("\\n");
                break;
            case '\f':
                put("\\f");
                break;
            case '\r':
                put("\\r");
                break;
            case '"':
                put("\\\"");
                break;
            case '\\':
                put("\\\\");
                break;
            default: {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", c);
                put(escape);
                break;
            }
        }
    }
    if (i == text.size()) {
        put(std::string_view(text).substr(start));
    }
    put('"');
}

void Printer::printScalar(const ValueImpl& node) {
    switch (node.getType()) {
        case Type::String:
            printQuoted(node.getString());
            break;
        case Type::Number:
            printNumber(node);
            break;
        case Type::Boolean:
            put(node.getBoolean() ? std::string_view("true") : std::string_view("false"));
            break;
        default:
            put("null");
            break;
    }
}

void Printer::printNumber(const ValueImpl& node) {
    char buffer[64];
    char* end = buffer;
    switch (node.getNumberKind()) {
        case ValueImpl::NumberKind::Integer:
            end = std::to_chars(buffer, buffer + sizeof buffer, node.getInteger()).ptr;
            break;
        case ValueImpl::NumberKind::Unsigned: {
            std::uint64_t value = node.getUnsigned();
            if (!node.isHex() || m_standard) {
                end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
                break;
            }
            const char* format = value <= 0xFF     ? "0x%02llX"
                                 : value <= 0xFFFF ? "0x%04llX"
                                                   : "0x%08llX";
            int n = std::snprintf(buffer, sizeof buffer, format,
                                  static_cast<unsigned long long>(value));
            end = buffer + n;
            break;
        }
        case ValueImpl::NumberKind::Double: {
            double value = node.getDouble();
            if (!std::isfinite(value)) {
                put("null");
                return;
            }
            // 15 significant digits when they give the same double back, else
            // 17, which always do. to_chars and from_chars ignore the locale.
            end =
                std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15)
                    .ptr;
            double back = 0.0;
            std::from_chars(buffer, end, back, std::chars_format::general);
            if (back != value) {
                end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::general, 17)
                          .ptr;
            }
            break;
        }
    }
    put(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

// FilePrinter

FilePrinter::~FilePrinter() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void FilePrinter::put(char c) {
    if (m_fill == kBufferSize) {
        flush();
    }
    m_buffer[m_fill++] = c;
}

// Opens the file on the first flush. After a failed open nothing is written
// and no later flush tries again.
void FilePrinter::flush() {
    if (m_fd < 0 && !m_openFailed) {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            m_openFailed = true;
            m_log.add(ErrorLog::CannotOpenFile, -1, -1, m_path);
        }
    }
    if (m_fd >= 0 && m_fill > 0) {
        std::size_t done = 0;
        while (done < m_fill) {
            ssize_t n = ::write(m_fd, m_buffer + done, m_fill - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (done < m_fill) {
            m_log.add(ErrorLog::ErrorWritingFile, -1, -1, m_path);
        }
    }
    m_fill = 0;
}

void FilePrinter::finish() {
    flush();
    if (m_fd >= 0) {
        if (::close(m_fd) != 0) {
            m_log.add(ErrorLog::ErrorWritingFile, -1, -1, m_path);
        }
        m_fd = -1;
    }
}

// Writer

Writer::~Writer() = default;

std::string Writer::writeString(const Object& object, ErrorLog& errorLog, bool pretty) const {
    StringPrinter printer(errorLog, pretty);
    printer.printDocument(object.getImpl().get());
    return std::move(printer.text());
}

std::string Writer::writeStandardString(const Object& object, ErrorLog& errorLog) const {
    StringPrinter printer(errorLog, true, true);
    printer.printDocument(object.getImpl().get());
    return std::move(printer.text());
}

void Writer::writeFile(const std::string& path, const Object& object, ErrorLog& errorLog) const {
    FilePrinter printer(path, errorLog);
    printer.printDocument(object.getImpl().get());
}

}  // namespace zor::base::json
