#pragma once

#include <memory>

#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/FilterTemplates.h"

class YUV420Block;

namespace zor::log {
class Category;
}

namespace zor::medialib {

struct yuv420_image_t;

// Centres a picture smaller than the output size on a canvas of that size
// filled with a bar colour. Only a picture no wider and no taller than the
// output and smaller in one side is padded; every other one passes as it is.
class LetterBox : public filter_with_out_pin<filter_with_in_pin<PutBufferPin, IPutBufferPinOwner>,
                                             PutBufferOutputPin> {
public:
    LetterBox();
    ~LetterBox() override;

    const char* GetFilterName() const override { return "LetterBox"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Rebuilds the canvas when the size differs; on the frames' thread.
    void set_output_resolution(const zor::mediadescription::VideoResolution& size);
    zor::mediadescription::VideoResolution get_output_resolution() const { return m_output; }
    // Builds a canvas of the output size in the bar colour; false (the old
    // canvas stays) when it cannot be had.
    bool configure();

    // Black (16,128,128) bars instead of dark grey (32,128,128); taken at the
    // next configure.
    bool black_bars = false;

private:
    bool pads(std::uint32_t width, std::uint32_t height) const;
    bool copy_into_canvas(const YUV420Block& picture);

    zor::log::Category& m_log;
    zor::mediadescription::VideoResolution m_output;
    std::unique_ptr<yuv420_image_t> m_canvas;
};

}  // namespace zor::medialib
