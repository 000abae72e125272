#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"

#include <set>

namespace zor::medialib {

// The listeners a video codec graph keeps, walked in set order.
class MediaChangeListenerSet {
public:
    virtual ~MediaChangeListenerSet() = default;
    virtual const std::set<MediaChangeListener*>& GetMediaChangeListeners() const = 0;
};

// Passes everything through and tells the codec graph's listeners of every
// video descriptor on the way.
class MediaChangeFilter : public put_buffer_filter {
public:
    const char* GetFilterName() const override { return "MediaChangeEventGenerator"; }
    // The graph is not owned; null stops the reports.
    void SetCodecGraph(MediaChangeListenerSet* graph) { m_graph = graph; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;

private:
    MediaChangeListenerSet* m_graph = nullptr;
};

}  // namespace zor::medialib
