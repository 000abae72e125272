// Lays out an arbitrary message (text or binary) and checks the line rules:
// the output ends in one line feed and every output line of a multi-line
// message carries the full prefix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zor/log/Event.h"
#include "zor/log/Layout.h"

using namespace zor::log;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 8192) {
        return 0;
    }
    static const SharedString name = MakeSharedString("fuzz.layout");
    const bool binary = (data[0] & 1) != 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    EventPtr event =
        binary ? loging_event_factory::create(name, Priority::Info, bytes, length)
               : loging_event_factory::create(name, Priority::Info, std::string(bytes, length));
    event->SetTimeForTest(Event::TimePoint(std::chrono::microseconds(1700000000123456)));
    event->SetThreadForTest(MakeSharedString("fuzz"), 42);

    std::string line = BasicLayout().Format(*event);
    const std::string prefix = " [fuzz[42]] fuzz.layout info: ";
    if (line.empty() || line.back() != '\n' ||
        (line.size() >= 2 && line[line.size() - 2] == '\n')) {
        std::abort();
    }
    std::string message(bytes, length);
    std::size_t first = message.find('\n');
    if (first != std::string::npos && first + 1 < message.size()) {
        if (line == "\n") {
            // Only empty lines: nothing but line feeds may have been given.
            if (message.find_first_not_of('\n') != std::string::npos) {
                std::abort();
            }
            return 0;
        }
        // Every output line holds the prefix right after the time.
        std::size_t pos = 0;
        while (pos < line.size()) {
            std::size_t end = line.find('\n', pos);
            if (end - pos < 19 + prefix.size() ||
                line.compare(pos + 19, prefix.size(), prefix) != 0) {
                std::abort();
            }
            pos = end + 1;
        }
    } else if (line.find(prefix) != 19) {
        std::abort();
    }
    return 0;
}
