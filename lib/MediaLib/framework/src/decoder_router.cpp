#include "zor/medialib/decoder_router.h"

#include "zor/medialib/Media.h"

namespace zor::medialib {

decoder_router::decoder_router() : input(this) {
    Filter::AddPin(IN_PIN_NAME, &input);
}

decoder_router::~decoder_router() {
    routes.fill(nullptr);
    outputs.clear();  // the outputs disconnect first
    Filter::RemovePin(&input);
}

IPin* decoder_router::find_pin(const std::string& name) {
    const auto it = outputs.find(name);
    if (it != outputs.end()) {
        return it->second.get();
    }
    return Filter::find_pin(name);
}

std::string decoder_router::get_pin_name(const IPin* pin) const {
    for (const auto& [name, output] : outputs) {
        if (output.get() == pin) {
            return name;
        }
    }
    return Filter::get_pin_name(pin);
}

Error decoder_router::AddPin(const std::string& name) {
    if (outputs.find(name) == outputs.end()) {
        outputs.emplace(name, std::make_unique<PutBufferOutputPin>(this));
    }
    return Error::Success;
}

void decoder_router::map_ptype_to_outpin(const std::map<std::uint8_t, std::string>& map) {
    for (unsigned type = 0; type < kNoRoute; ++type) {
        if (map.find(static_cast<std::uint8_t>(type)) == map.end()) {
            routes[type] = nullptr;
        }
    }
    for (const auto& [type, name] : map) {
        const auto it = outputs.find(name);
        if (it != outputs.end()) {
            routes[type % kNoRoute] = it->second.get();
        }
    }
}

Error decoder_router::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != CompressedMedia::kType) {
        return Error::MediaNotSupported;
    }
    const std::uint32_t type = static_cast<const CompressedMedia&>(media).payload_type;
    current = type >= kNoRoute ? kNoRoute : static_cast<std::uint8_t>(type);
    PutBufferOutputPin* route = routes[current];
    return route ? route->OnMediaChange(media) : Error::NoOutputForPayload;
}

Error decoder_router::OnStart(IMediaPin*) {
    PutBufferOutputPin* route = routes[current];
    return route ? route->OnStart() : Error::NoOutputForPayload;
}

void decoder_router::OnStop(IMediaPin*) {
    if (PutBufferOutputPin* route = routes[current]) {
        route->OnStop();
    }
}

Error decoder_router::OnFrame(IPutBufferPin*, mem_block* block) {
    PutBufferOutputPin* route = routes[current];
    return route ? route->OnFrame(block) : Error::NoOutputForPayload;
}

}  // namespace zor::medialib
