#pragma once

#include <map>
#include <memory>
#include <string>

#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

namespace zor::medialib {

// Joins any number of named inputs to one output ("out").
class abstract_y_connector : public Filter {
public:
    // Adds an input of that name; an existing one stays. Error::CannotConnect
    // when the name is the output's.
    virtual Error AddPin(const std::string& name) = 0;
    using Filter::AddPin;
};

// Media changes, starts, stops and frames of every input go to the output
// unchanged.
class put_buffer_y_connector : public abstract_y_connector, public IPutBufferPinOwner {
public:
    put_buffer_y_connector();
    ~put_buffer_y_connector() override;

    const char* GetFilterName() const override { return "put_buffer_y_connector"; }
    Error AddPin(const std::string& name) override;
    using abstract_y_connector::AddPin;

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    PutBufferOutputPin m_output;
    std::map<std::string, std::unique_ptr<PutBufferPin>> m_inputs;
};

}  // namespace zor::medialib
