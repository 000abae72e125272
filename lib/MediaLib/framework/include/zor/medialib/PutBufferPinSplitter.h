#pragma once

#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Copies one put-buffer stream (media changes, start, stop, frames) to any
// number of named outputs, each of which can be added, enabled, disabled or
// removed from any thread while the stream runs. Every call is serialised by
// one recursive mutex, held while events are passed on.
class PutBufferPinSplitter : public Filter, public IPutBufferPinOwner {
public:
    struct output_pin_t {
        output_pin_t(Filter* owner, std::string pinName) : name(std::move(pinName)), pin(owner) {}

        bool enabled = false;
        bool started = false;
        std::string name;
        PutBufferOutputPin pin;
    };
    using output_ptr = std::shared_ptr<output_pin_t>;

    // Logs under the category of that name, all at trace.
    explicit PutBufferPinSplitter(const char* categoryName);
    ~PutBufferPinSplitter() override;

    const char* GetFilterName() const override { return "PutBufferPinSplitter"; }

    // Adds an output pin of that name at the front or back of the list,
    // enabled as by enable_output when `enable` is set.
    Error add_pin_to_front(const std::string& name, bool enable);
    Error add_pin_to_back(const std::string& name, bool enable);
    // Error::NoSuchPin when no output has the name.
    Error enable(const std::string& name);
    // Brings an output up to the stream's state: media change with the held
    // descriptor, then start when the splitter runs. On an error the output
    // stays disabled.
    Error enable_output(const output_ptr& output);
    // A started output gets OnStop. Unknown names do nothing.
    void disable(const std::string& name);
    void delete_pin(const std::string& name);
    void delete_all_pins();

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // After each frame delivery: true to go on to the next output. Codes 0
    // and 1 go on; 2 goes on and is recorded in `result` (the sender should
    // skip, so one slow consumer never starves the others); any other code is
    // recorded and stops the delivery.
    virtual bool can_send_frame_on_error(Error error, Error& result);

protected:
    output_ptr find_output(const std::string& name) const;
    Error add_pin(const std::string& name, bool enable, bool front);
    void stop_and_remove(output_ptr output);  // by value: it leaves the list

    zor::log::Category& category;
    std::recursive_mutex mutex;
    PutBufferPin input;
    std::list<output_ptr> outputs;
    bool started = false;
    std::unique_ptr<Media> media;
};

}  // namespace zor::medialib
