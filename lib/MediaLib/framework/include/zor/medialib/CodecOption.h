#pragma once

#include "zor/medialib/G7221Endian.h"

namespace zor::medialib {

// Codec-specific options of a negotiated codec, typed at run time: holders
// keep a std::shared_ptr<CodecOption> and readers cast to the kind they expect.
class CodecOption {
public:
    virtual ~CodecOption() = default;

protected:
    CodecOption() = default;
    CodecOption(const CodecOption&) = default;
    CodecOption& operator=(const CodecOption&) = default;
};

// G.722.1 and Siren: the byte order of the peer's code words.
class G7221Option : public CodecOption {
public:
    explicit G7221Option(G7221Endian e = G7221_ENDIAN_UNKNOWN) : endian(e) {}
    G7221Endian endian;
};

// Opus: the negotiated bitrate (0 = none) and in-band FEC.
class OpusOption : public CodecOption {
public:
    OpusOption(int rate = 0, bool fec = false) : bitrate(rate), inband_fec(fec) {}
    int bitrate;
    bool inband_fec;
};

// Application-sharing video (x-data): marks the payload, no content.
class XRDP_VideoOption : public CodecOption {
public:
    XRDP_VideoOption() = default;
};

}  // namespace zor::medialib
