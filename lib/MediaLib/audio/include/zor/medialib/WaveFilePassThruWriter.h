#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/WaveFileWriterWrapper.h"

#include <mutex>
#include <string>

namespace zor::medialib {

// A debug tap: passes everything from "in" to "out" unchanged and, while a
// file name is set, records the audio into a WAV file opened at start and
// closed at stop. Nothing is opened while the name is empty or the format
// is unknown. The name may be set from another thread than the media one.
class WaveFilePassThruWriter : public source_filter_impl<put_buffer_filter> {
public:
    WaveFilePassThruWriter();
    ~WaveFilePassThruWriter() override;

    const char* GetFilterName() const override { return "WaveFilePassThruWriter"; }

    // Used at the next start.
    void SetFileName(const std::string& name);
    std::string GetFileName() const;
    bool IsRecording() const;

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    // Frames go past the tap while no file is open; under the mutex.
    void PassWhileClosed();

    mutable std::mutex m_mutex;
    std::string m_fileName;
    WaveFileWriterWrapper m_writer;
};

}  // namespace zor::medialib
