#include "zor/dtls/DtlsStream.h"

namespace zor::dtls {

const char* dtlsStreamState2str(DtlsStreamState state) {
    switch (state) {
        case IDLE:
            return "IDLE";
        case RUNNING:
            return "RUNNING";
        case COMPLETED:
            return "COMPLETED";
        case FAILED:
            return "FAILED";
    }
    return "???";
}

}  // namespace zor::dtls
