#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

namespace zor::medialib {

// Sends a stream of coded frames to the output that serves its RTP payload
// type. The route is chosen by the payload type of the last media change; the
// frames themselves are not looked at.
class decoder_router : public Filter, public IPutBufferPinOwner {
public:
    // routes[kNoRoute] is never set.
    static constexpr std::uint8_t kNoRoute = 128;

    decoder_router();
    ~decoder_router() override;

    const char* GetFilterName() const override { return "decoder_router"; }
    IPin* find_pin(const std::string& name) override;
    std::string get_pin_name(const IPin* pin) const override;

    // Adds an output named `name`; an existing one of that name stays. Always 0.
    Error AddPin(const std::string& name);
    using Filter::AddPin;

    // Routes each payload type (modulo 128) to the output named for it.
    // Payload types absent from the map lose their route; one mapped to a name
    // that no output has keeps the route it had.
    void map_ptype_to_outpin(const std::map<std::uint8_t, std::string>& map);

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    PutBufferPin input;
    std::map<std::string, std::unique_ptr<PutBufferOutputPin>> outputs;
    std::array<PutBufferOutputPin*, 129> routes{};
    std::uint8_t current = kNoRoute;
};

}  // namespace zor::medialib
