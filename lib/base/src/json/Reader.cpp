/*
 * Runs each read through its own short-lived parser, over memory or a file.
 */
#include "zor/base/json/Reader.h"

#include "Parser.h"

namespace zor::base::json {

Reader::~Reader() = default;

Object Reader::readString(std::string_view text, ErrorLog& errorLog) const {
    // The parser holds only a view, so text must outlive parse().
    StringParser parser(text, errorLog);
    return parser.parse();
}

Object Reader::readFile(const std::string& path, ErrorLog& errorLog) const {
    FileParser parser(path, errorLog);
    return parser.parse();
}

}  // namespace zor::base::json
