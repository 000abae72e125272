#pragma once

namespace zor::base {
class SettingsIO;
}

namespace zor::medialib {

// An object configured from a settings node; the graph that owns it hands
// it the node, again whenever the settings change.
class knowledge_consumer {
public:
    virtual ~knowledge_consumer() = default;
    virtual void load_knowledge(const zor::base::SettingsIO& settings) = 0;
};

}  // namespace zor::medialib
