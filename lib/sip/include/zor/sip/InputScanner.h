#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace boost::asio {
class const_buffer;
}

class SipParsingException;

namespace zor::sip {

class LineScanner;

// Receiver of what an InputScanner assembles. Called on the scanner's thread
// from inside onInput and onEndOfInput; it may change the scanner's mode.
class ScannerCallback {
public:
    virtual ~ScannerCallback() = default;
    // One complete logical line.
    virtual void onNewLine(LineScanner& line) = 0;
    // A framing failure of the input scanner.
    virtual void onException(const SipParsingException& e) = 0;
    // Body bytes have arrived, or a body part has been cut.
    virtual void onMoreData() = 0;
};

// Turns received bytes (or one string) into logical lines of SIP text:
// assembles lines, unfolds continuation lines, reduces white space to single
// SPs, collects body bytes and cuts multipart body parts at their delimiter
// lines.
//
// How an owner steers it, from inside its callbacks:
// - DATA: every further byte goes to the data buffer and onMoreData follows.
//   Take the body with extract_part_payload and set MULTI: bytes left in the
//   buffer are then scanned as new input (the next message of a stream).
// - MULTIPART_DATA (with setDataParsingParam): the body is kept in the data
//   buffer while its lines are delivered; PART_DATA after a part's blank line
//   cuts the part at the next CR LF and delimiter. onMoreData then finds
//   isMessagePartFinished() set (also for an empty part) and the part in
//   getMessagePartDataBuffer(); scanning goes on at that CR LF, so an empty
//   line comes before the delimiter line. Once the closing delimiter line has
//   been delivered the body is over and what follows is scanned as new input.
// - reset() starts the next message. Input not yet scanned survives it and
//   is scanned in the fresh state; body bytes already in the data buffer
//   (DATA) do not.
// Not reentrant: callbacks must not feed input to the same scanner.
class InputScanner {
public:
    enum Mode : int {
        // The whole input is one line; white space, CR and LF become one SP.
        SINGLE = 0,
        // SIP message lines with line ends and header folding.
        MULTI = 1,
        // Bytes go to the data buffer, followed by onMoreData.
        DATA = 2,
        // Set after the headers of a multipart message: buffering on, MULTI.
        MULTIPART_DATA = 3,
        // Set after the headers of a body part: the end of the part is sought.
        PART_DATA = 4,
    };

    enum CharClass : int { CR = 0, LF = 1, WSP = 2, END = 3, OTHER = 4 };

    explicit InputScanner(ScannerCallback* callback);
    InputScanner(const InputScanner&) = delete;
    InputScanner& operator=(const InputScanner&) = delete;
    ~InputScanner();

    // Back to the start of a message: MULTI, line count 0, nothing buffered,
    // no delimiter.
    void reset();
    void onStartOfInput() { reset(); }
    // The multipart delimiter line ("--" and the boundary); null or "" for
    // none. Buffering off, no part start.
    void setDataParsingParam(const char* delimiter);

    void onInput(const boost::asio::const_buffer& buffer);
    // As the buffer form, except that NUL bytes reach the line assembly as
    // ordinary bytes (single strings, short bodies).
    void onInput(const char* data, std::size_t length);
    // Unless in DATA: delivers a pending line, or reports kind 0 when the
    // input ends inside a MULTI line.
    void onEndOfInput();

    // One step of the line assembly.
    void onNextChar(char c, CharClass cls);
    static CharClass getCharClass(char c);

    std::size_t get_buffer_size() const { return m_Data.size(); }
    // Removes the first n bytes (at most all) of the data buffer.
    std::string extract_part_payload(std::size_t n);
    bool isMessagePartFinished() const { return m_bPartFinished; }
    std::string getMessagePartDataBuffer() const { return m_sPartData; }

    int GetMode() const { return m_nMode; }
    void SetMode(int mode) { m_nMode = mode; }
    int GetLineCount() const { return m_nLineCount; }
    // The logical line being assembled (what a stream failure records).
    const std::string& GetLine() const { return m_sLine; }
    const std::string& GetDelimiter() const { return m_sDelimiter; }
    bool IsBuffering() const { return m_bBuffering; }

    // Limit of one logical line in bytes (0 for none, the default). A line
    // that grows beyond it is reported once as kind 0 through onException
    // with IsLineTooLong() set; the scanner then ignores all input until
    // reset(), so a stream's owner can stop reading.
    void SetMaxLineLength(std::size_t n) { m_nMaxLineLength = n; }
    std::size_t GetMaxLineLength() const { return m_nMaxLineLength; }
    bool IsLineTooLong() const { return m_bLineTooLong; }

    // The owner writes the mode between callbacks; MULTI at construction.
    int m_nMode = MULTI;

    static const signed char g_nNextState[2][7][5];
    static const unsigned char g_nAction[2][7][5];

private:
    // One step of the line assembly; sets m_bAgain when the byte is to be
    // processed once more (as the first byte of the next line).
    void step(char c, CharClass cls);
    void deliverLine();
    void appendToLine(char c);
    // Appends a run of ordinary bytes inside text at once; the count taken.
    std::size_t appendRun(const char* data, std::size_t length);
    void reportLineError();
    void finishMultipart();
    // Scans bytes that are not buffered: lines byte by byte, then whatever
    // the mode asks for with the rest.
    void runPlain(const char* data, std::size_t length);
    // Scans inside the data buffer from m_nScan while buffering.
    void runBuffered();
    // Scans bytes left over after a body (or after a reset inside a
    // callback) as new input.
    void drain();
    // The closing delimiter line at the end of an input.
    void deliverPendingClose();
    // Searches the data buffer for CR LF and the delimiter from where the
    // last search stopped; the position of the CR, or npos.
    std::size_t findPartEnd();
    bool isLineMode() const { return m_nMode == SINGLE || m_nMode == MULTI; }

    ScannerCallback* m_pCallback;
    int m_nLineCount = 0;
    std::string m_sLine;
    int m_nState = 0;
    std::vector<char> m_Data;
    std::optional<std::size_t> m_nPartStart;
    // Resumable search for the end of a part: the candidate CR being tried
    // (npos: none yet), the buffer position reached and the needle bytes
    // matched so far.
    std::size_t m_nSearchFrom = 0;
    std::size_t m_nCandidate = std::string::npos;
    std::size_t m_nCandidatePos = 0;
    std::size_t m_nCandidateMatched = 0;
    std::string m_sPartData;
    bool m_bPartFinished = false;
    bool m_bBuffering = false;
    std::string m_sDelimiter;
    std::size_t m_nMaxLineLength = 0;
    bool m_bLineTooLong = false;
    bool m_bSkipNul = true;
    // Buffered scanning: the next byte of the data buffer to scan, whether a
    // step runs inside the buffer, and where scanning resumes after the
    // callback that runs now.
    std::size_t m_nScan = 0;
    bool m_bInBufferedStep = false;
    std::size_t m_nResume = 0;
    bool m_bAgain = false;
    // Counts resets, so a loop notices a reset made by a callback.
    unsigned m_nGeneration = 0;
    // Unscanned bytes saved by a reset inside a buffered step.
    std::string m_sPending;
};

}  // namespace zor::sip
