#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The engine's debug log: the application's own records, the logging
// configuration (JSON) and the in-memory log for feedback reports.
class ZVMEDebugLogging : public virtual ZVMEObject {
public:
    // Writes `message` to the category of that dotted name (made on first
    // use) when the category admits `level`: 0 fatal, 1 critical, 2 error,
    // 3 warn, 4 notice, 5 info, 6 debug, 7 trace; any other level writes
    // nothing. Not given is the empty text. Null once the record has been
    // handed to the appenders.
    virtual ZVMEErrorPtr log(std::int32_t level, const std::optional<std::string>& category,
                             const std::optional<std::string>& message) = 0;
    // The logging configuration as JSON text; a "network" appender shows the
    // port it listens on.
    virtual std::string configuration() const = 0;
    // Replaces the logging configuration (not given is the empty text). Null
    // when it was read and applied; the code-0 error when the text is not
    // JSON (nothing is changed then).
    virtual ZVMEErrorPtr setConfiguration(const std::optional<std::string>& configuration) = 0;
    // The in-memory log as one gzip member; empty without an in-memory log
    // (or when it would not shrink); nullopt without an engine object.
    virtual std::optional<std::vector<std::uint8_t>> inMemoryLogCompressed() const = 0;
    // The same bytes in standard Base64; "" when there are none.
    virtual std::string inMemoryLogCompressedBase64() const = 0;
};
