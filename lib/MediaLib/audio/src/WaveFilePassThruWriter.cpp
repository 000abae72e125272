/*
 * Passes blocks from in_pin to out_pin and writes them to a wave file while one is open. OnStart
 * opens the file if a name is set and OnStop closes it, so a name set in between waits for a later
 * start. m_mutex guards the name and the writer, and is released before any call goes downstream.
 */
#include "zor/medialib/WaveFilePassThruWriter.h"

#include "zor/medialib/mem_block.h"

namespace zor::medialib {

WaveFilePassThruWriter::WaveFilePassThruWriter() {
    in_pin.pass_through(&out_pin);
}

WaveFilePassThruWriter::~WaveFilePassThruWriter() {
    std::lock_guard lock(m_mutex);
    m_writer.Close();
}

void WaveFilePassThruWriter::SetFileName(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_fileName = name;
}

std::string WaveFilePassThruWriter::GetFileName() const {
    std::lock_guard lock(m_mutex);
    return m_fileName;
}

bool WaveFilePassThruWriter::IsRecording() const {
    std::lock_guard lock(m_mutex);
    return m_writer.IsOpen();
}

Error WaveFilePassThruWriter::OnMediaChange(IMediaPin* pin, const Media& media) {
    {
        std::lock_guard lock(m_mutex);
        m_writer.HandleMediaChange(media);
        PassWhileClosed();
    }
    return source_filter_impl::OnMediaChange(pin, media);
}

Error WaveFilePassThruWriter::OnStart(IMediaPin* pin) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_fileName.empty() && !m_writer.IsOpen()) {
            m_writer.Open(m_fileName);
        }
        PassWhileClosed();
    }
    return source_filter_impl::OnStart(pin);
}

void WaveFilePassThruWriter::OnStop(IMediaPin* pin) {
    {
        std::lock_guard lock(m_mutex);
        m_writer.Close();
        PassWhileClosed();
    }
    source_filter_impl::OnStop(pin);
}

// Call with m_mutex held after a step that can open or close the file, so that the link on in_pin
// matches the writer's state.
void WaveFilePassThruWriter::PassWhileClosed() {
    in_pin.pass_through(m_writer.IsOpen() ? nullptr : &out_pin);
}

Error WaveFilePassThruWriter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block != nullptr) {
        std::lock_guard lock(m_mutex);
        // Check and write share one lock, so OnStop cannot close the file between them.
        if (m_writer.IsOpen()) {
            m_writer.WriteBlock(*block);
        }
    }
    return out_pin.OnFrame(block);
}

}  // namespace zor::medialib
