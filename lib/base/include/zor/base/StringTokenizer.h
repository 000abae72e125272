#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace zor::base {

// Splits a string at any byte of a delimiter set. Without returnDelims, runs
// of delimiters separate like one and no empty token is produced; with it,
// every delimiter byte comes back as a one-byte token of its own.
//
// Not synchronised; the const members may run concurrently.
class StringTokenizer {
public:
    using size_type = std::string::size_type;
    static constexpr size_type npos = std::string::npos;

    // Space, tab, line feed, carriage return and form feed.
    static const char* const DEFAULT_DELIMS;

    // Thrown by value when no token is left. Not derived from any exception
    // class.
    class NoMoreTokensException {
    public:
        NoMoreTokensException(std::string text, std::string delims, bool returnDelims,
                              size_type position)
            : m_Text(std::move(text)),
              m_Delims(std::move(delims)),
              m_ReturnDelims(returnDelims),
              m_Position(position) {}

        const std::string& GetText() const { return m_Text; }
        const std::string& GetDelimiters() const { return m_Delims; }
        bool GetReturnDelims() const { return m_ReturnDelims; }
        size_type GetPosition() const { return m_Position; }

        // "No more tokens in '<text>' at position '<pos> where delimiters are
        // '<delims>' and we are [not] returning them".
        operator std::string() const;

    private:
        std::string m_Text;
        std::string m_Delims;
        bool m_ReturnDelims;
        size_type m_Position;
    };

    explicit StringTokenizer(const std::string& text, const char* delims = DEFAULT_DELIMS,
                             bool returnDelims = false);

    bool hasMoreTokens() const { return hasMoreTokens(m_Pos); }
    bool hasMoreTokens(size_type pos) const { return pos != npos && pos < m_Text.size(); }

    std::string nextToken();
    // The token at `pos`; advances `pos` instead of the tokenizer.
    std::string nextToken(size_type& pos) const;
    // Replaces the delimiters (without moving) and returns the next token.
    std::string nextToken(const std::string& delims);

    // Replaces the delimiters; without returnDelims the position then moves
    // past delimiters of the new set.
    void setDelimiters(const std::string& delims);

    // Tokens left from the current position; the tokenizer does not move.
    std::size_t countTokens() const;

    // Whether the byte at `pos` (below the text length) is a delimiter.
    bool isAtDelim(size_type pos) const;

private:
    bool IsDelim(char c) const { return m_Delims.find(c) != npos; }
    // False where nextToken throws.
    bool Advance(size_type& pos, std::string* token) const;

    std::string m_Text;
    std::string m_Delims;
    bool m_ReturnDelims;
    size_type m_Pos;
};

}  // namespace zor::base
