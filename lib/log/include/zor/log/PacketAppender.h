#pragma once

#include <cstdint>
#include <string>

#include "zor/log/Appender.h"

namespace zor::log {

// Type "packet": writes every binary event to a file of its own, named by the
// "prefix" format filled with the event's running number (from 1), such as
// "/tmp/pkt%04u.bin". Text events are ignored. Dump files are made 0600;
// a missing folder is made 0700. The prefix may hold one integer conversion
// and nothing else; a formatted name of more than 263 bytes loses the event.
class PacketAppender : public Appender {
public:
    class Factory : public AppenderFactory {
    public:
        Factory() : AppenderFactory("packet") {}
        // None without a usable "prefix"; a refused prefix is reported on stderr.
        std::unique_ptr<Appender> createAppender(const Priority& priority,
                                                 const base::json::Object& config) const override;
    };

    // `prefix` must have passed IsUsablePrefix.
    PacketAppender(const Priority& priority, const std::string& prefix);

    const char* getType() const override { return "packet"; }
    base::json::Object getConfiguration() const override;
    void UpdateConfiguration(const base::json::Object& config) override;
    void DoAppend(const EventPtr& event) override;

    // Checks a prefix; writes the reason for a refusal to stderr.
    static bool IsUsablePrefix(const std::string& prefix);

    static Factory m_Factory;

private:
    std::string m_prefix;
    std::uint32_t m_counter = 0;
};

}  // namespace zor::log
