// The HTTP proxy's answer to CONNECT, read in pieces.
//
// Input: byte 0 the size of every read (0 taken as 1), then the answer. Read
// piece by piece it must give the verdict and the tunnel bytes that reading
// it whole gives; a tunnel's headers end within the limit, and its bytes are
// what follows them.
#include "zor/medialib/turn/HTTPProxy.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using zor::medialib::turn::ProxyAnswerReader;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 20000) {
        return 0;
    }
    const std::size_t step = data[0] == 0 ? 1 : data[0];
    const std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);

    ProxyAnswerReader whole;
    const ProxyAnswerReader::Result once = whole.feed(answer.data(), answer.size());

    ProxyAnswerReader pieces;
    ProxyAnswerReader::Result result = ProxyAnswerReader::Result::NeedMore;
    std::size_t read = 0;
    for (std::size_t at = 0; at < answer.size(); at += step) {
        const std::size_t n = std::min(step, answer.size() - at);
        result = pieces.feed(answer.data() + at, n);
        read = at + n;
        if (result != ProxyAnswerReader::Result::NeedMore) {
            break;
        }
    }
    if (result == ProxyAnswerReader::Result::Tunnel) {
        // The headers end inside what was read; the rest of the read follows.
        const std::size_t end = answer.find("\r\n\r\n");
        Check(end != std::string::npos && end + 4 <= ProxyAnswerReader::kMaxHeaderBytes);
        Check(pieces.leftover() == answer.substr(end + 4, read - end - 4));
        Check(once == ProxyAnswerReader::Result::Tunnel);
        Check(answer.compare(0, 7, "HTTP/1.") == 0 && answer[9] == '2');
    } else if (result == ProxyAnswerReader::Result::Refused) {
        Check(once == ProxyAnswerReader::Result::Refused);
    } else if (once == ProxyAnswerReader::Result::NeedMore) {
        Check(result == ProxyAnswerReader::Result::NeedMore);
    }
    (void)pieces.statusLine();
    return 0;
}
