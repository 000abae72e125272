#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/mem_block.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zor::medialib::test {

// Records what reaches its put-buffer input ("media <type>", "start",
// "frame <length>", "stop") and answers with `result`; frames answer with
// `frameResult` when it is set, and `work` runs inside each frame call (a
// test makes the chain slow with it).
class RecordingSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "Sink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        calls.push_back("media " + std::to_string(media.GetMediaType()));
        return result;
    }
    Error OnStart(IMediaPin*) override {
        calls.push_back("start");
        return result;
    }
    void OnStop(IMediaPin*) override { calls.push_back("stop"); }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        calls.push_back("frame " + std::to_string(block->length));
        if (work) {
            work();
        }
        return frameResult.value_or(result);
    }
    PutBufferPin& input() { return in_pin; }

    std::vector<std::string> calls;
    Error result = Error::Success;
    std::optional<Error> frameResult;
    std::function<void()> work;
};

}  // namespace zor::medialib::test
