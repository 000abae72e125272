#pragma once

#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

#include <string>

namespace zor::medialib {

// A filter with two input/output pairs under names given at construction
// (first input, first output, second input, second output). It owns its
// input pins; by default every media change, start, stop and block goes to
// the output of the pair it arrived on. Derived filters override the calls
// and tell the pairs apart with is_second().
template <class InPin, class Owner, class OutPin>
class border_control_source_filter : public Filter, public Owner {
public:
    border_control_source_filter(const std::string& first_in, const std::string& first_out,
                                 const std::string& second_in, const std::string& second_out)
        : m_first_in(static_cast<Owner*>(this)),
          m_second_in(static_cast<Owner*>(this)),
          m_first_out(this),
          m_second_out(this) {
        AddPin(first_in, &m_first_in);
        AddPin(first_out, &m_first_out);
        AddPin(second_in, &m_second_in);
        AddPin(second_out, &m_second_out);
    }

    const char* GetFilterName() const override { return "border_control_source_filter"; }

    Error OnMediaChange(IMediaPin* pin, const Media& media) override {
        return output_for(pin).OnMediaChange(media);
    }
    Error OnStart(IMediaPin* pin) override { return output_for(pin).OnStart(); }
    void OnStop(IMediaPin* pin) override { output_for(pin).OnStop(); }
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override {
        return output_for(pin).OnFrame(block);
    }

    InPin& first_input() { return m_first_in; }
    InPin& second_input() { return m_second_in; }
    OutPin& first_output() { return m_first_out; }
    OutPin& second_output() { return m_second_out; }

protected:
    bool is_second(const IPin* pin) const { return pin == &m_second_in; }
    OutPin& output_for(const IPin* pin) { return is_second(pin) ? m_second_out : m_first_out; }

    InPin m_first_in;
    InPin m_second_in;
    // After the inputs, so the outputs disconnect first.
    OutPin m_first_out;
    OutPin m_second_out;
};

using put_buffer_border_control_filter =
    border_control_source_filter<PutBufferPin, IPutBufferPinOwner, PutBufferOutputPin>;

}  // namespace zor::medialib
