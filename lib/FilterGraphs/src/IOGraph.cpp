/*
 * Keeps a log category, a stream type and index, and plain pointers to settings and an error
 * listener, neither of which it deletes.
 */
#include "FilterGraphs/IOGraph.h"

#include "zor/log/Category.h"

namespace FilterGraphs {

IOGraph::IOGraph(const std::string& name, zor::medialib::MediaStreamType type, int index)
    : m_category(std::make_unique<zor::log::Category>(name)), m_streamType(type), m_index(index) {}

IOGraph::~IOGraph() = default;

void IOGraph::UseSettingsIO(zor::base::SettingsIO* io) {
    m_settings = io;
}

void IOGraph::SetErrorListener(zor::medialib::ErrorListener* listener) {
    m_errorListener = listener;
}

}  // namespace FilterGraphs
