#include "zor/medialib/put_buffer_y_connector.h"

namespace zor::medialib {

put_buffer_y_connector::put_buffer_y_connector() : m_output(this) {
    Filter::AddPin(OUT_PIN_NAME, &m_output);
}

put_buffer_y_connector::~put_buffer_y_connector() {
    for (auto& [name, pin] : m_inputs) {
        RemovePin(pin.get());
    }
}

Error put_buffer_y_connector::AddPin(const std::string& name) {
    if (name == OUT_PIN_NAME) {
        return Error::CannotConnect;
    }
    if (m_inputs.count(name) != 0) {
        return Error::Success;
    }
    auto pin = std::make_unique<PutBufferPin>(static_cast<IPutBufferPinOwner*>(this));
    pin->pass_through(&m_output);
    Filter::AddPin(name, pin.get());
    m_inputs.emplace(name, std::move(pin));
    return Error::Success;
}

Error put_buffer_y_connector::OnMediaChange(IMediaPin*, const Media& media) {
    return m_output.OnMediaChange(media);
}

Error put_buffer_y_connector::OnStart(IMediaPin*) {
    return m_output.OnStart();
}

void put_buffer_y_connector::OnStop(IMediaPin*) {
    m_output.OnStop();
}

Error put_buffer_y_connector::OnFrame(IPutBufferPin*, mem_block* block) {
    return m_output.OnFrame(block);
}

}  // namespace zor::medialib
