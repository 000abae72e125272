#pragma once

#include "zor/base/NonCopyable.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/MediaStreamType.h"

#include <memory>
#include <string>

namespace zor::base {
class SettingsIO;
}
namespace zor::log {
class Category;
}
namespace zor::medialib {
class ErrorListener;
}

namespace FilterGraphs {

class RTPGraph;

// The device side of one media stream (capture and playout on the
// platform's devices), which the desktop device layer implements. The
// channel drives it by the start/stop protocol of MediaChannel.
class IOGraph : private zor::base::NonCopyable {
public:
    // `name` names the log category.
    IOGraph(const std::string& name, zor::medialib::MediaStreamType type, int index);
    virtual ~IOGraph();

    virtual void UseSettingsIO(zor::base::SettingsIO* io);
    virtual void SetErrorListener(zor::medialib::ErrorListener* listener);
    virtual void ConnectWith(RTPGraph& graph) = 0;
    virtual void DisconnectFrom(RTPGraph& graph) = 0;
    // Gives the graph's receive input the media clock that paces playout.
    virtual void ConfigureReceiving(RTPGraph& graph) = 0;
    virtual void UnconfigureReceiving(RTPGraph& graph) = 0;
    virtual zor::medialib::Error StartReceiving() = 0;
    virtual zor::medialib::Error StartTransmitting() = 0;
    virtual void StopReceiving() = 0;
    virtual void StopTransmitting() = 0;

    zor::medialib::MediaStreamType GetStreamType() const { return m_streamType; }
    int GetIndex() const { return m_index; }
    zor::base::SettingsIO* Settings() const { return m_settings; }
    zor::medialib::ErrorListener* GetErrorListener() const { return m_errorListener; }

protected:
    zor::log::Category& Log() const { return *m_category; }

private:
    std::unique_ptr<zor::log::Category> m_category;
    zor::medialib::MediaStreamType m_streamType;
    int m_index;
    zor::base::SettingsIO* m_settings = nullptr;
    zor::medialib::ErrorListener* m_errorListener = nullptr;
};

}  // namespace FilterGraphs
