/*
 * Announces video format changes at its pins to the graph's listeners before put_buffer_filter
 * handles them; other media types skip the listeners.
 */
#include "zor/medialib/MediaChangeFilter.h"

namespace zor::medialib {

Error MediaChangeFilter::OnMediaChange(IMediaPin* pin, const Media& media) {
    if (media.GetMediaType() == VideoMedia::kType && m_graph != nullptr) {
        for (MediaChangeListener* listener : m_graph->GetMediaChangeListeners()) {
            listener->OnMediaChanged(media);
        }
    }
    return put_buffer_filter::OnMediaChange(pin, media);
}

}  // namespace zor::medialib
