#pragma once

#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

namespace zor::medialib {

// A filter with one input pin of class InPin, whose owner is the filter,
// registered as "in".
template <class InPin, class Owner>
class filter_with_in_pin : public Filter, public Owner {
public:
    filter_with_in_pin() : in_pin(static_cast<Owner*>(this)) { AddPin(IN_PIN_NAME, &in_pin); }

protected:
    InPin in_pin;
};

// Adds one output pin of class OutPin, registered as "out". Destroyed
// before the base, so the output disconnects first.
template <class Base, class OutPin>
class filter_with_out_pin : public Base {
public:
    filter_with_out_pin() : out_pin(this) { this->AddPin(OUT_PIN_NAME, &out_pin); }

protected:
    OutPin out_pin;
};

template <class InPin, class Owner, class OutPin>
class filter_with_in_out_pins
    : public filter_with_out_pin<filter_with_in_pin<InPin, Owner>, OutPin> {};

// The put-buffer form passes every call through to its output.
template <>
class filter_with_in_out_pins<PutBufferPin, IPutBufferPinOwner, PutBufferOutputPin>
    : public filter_with_out_pin<filter_with_in_pin<PutBufferPin, IPutBufferPinOwner>,
                                 PutBufferOutputPin> {
public:
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        return out_pin.OnMediaChange(media);
    }
    Error OnStart(IMediaPin*) override { return out_pin.OnStart(); }
    void OnStop(IMediaPin*) override { out_pin.OnStop(); }
    Error OnFrame(IPutBufferPin*, mem_block* block) override { return out_pin.OnFrame(block); }
};

using put_buffer_filter =
    filter_with_in_out_pins<PutBufferPin, IPutBufferPinOwner, PutBufferOutputPin>;

// A filter that makes or reworks the frames it passes on: media changes, start
// and stop go through to the output as in its base, and the derived filter
// implements OnFrame. Defined for the put-buffer form only.
template <class Base>
class source_filter_impl;

template <>
class source_filter_impl<put_buffer_filter> : public put_buffer_filter {
public:
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override = 0;
};

}  // namespace zor::medialib
