#pragma once

// Placeholder for a media description this side refuses or no longer uses:
// it keeps the description's position and is written back with port 0 and
// no attributes.

#include "zor/endpoint/Stream.h"

namespace endpoint {

class DisabledStream : public Stream {
public:
    // No codecs, no transport channels, inactive, "RTP/AVP".
    DisabledStream(zor::medialib::MediaStreamType kind, int index);
    // The same with the other stream's kind and index; it keeps that
    // stream's media type, so the placeholder of a presentation stream is
    // offered again with the type the peer saw in that position.
    explicit DisabledStream(const Stream* other);

    // From the media name, else the replaced stream's media type, else from
    // the kind; 8 (no SDP media type, the media name is written as the
    // token) for the others.
    int GetMediaType() const override;
    void make_payload_list() override {}
    bool IsDisabled() const override { return true; }
    void on_create_offer() override {}

private:
    int m_replacedMediaType = 0;
};

}  // namespace endpoint
