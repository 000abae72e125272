// A request to join a meeting, from a launch URL or a remote-dial request,
// and its parser front end over the launch-argument parser.
#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace orvo {

class ZVLaunchParameters {
public:
    // Absent values are nullopt.
    using Value = std::optional<QString>;

    const Value& userName() const { return userName_; }
    const Value& room() const { return room_; }
    const Value& pin() const { return pin_; }
    const Value& mode() const { return mode_; }
    const Value& host() const { return host_; }
    // The port the host was given with: digits from 1 to 65535.
    const Value& port() const { return port_; }
    void setUserName(Value value) { userName_ = std::move(value); }
    void setRoom(Value value) { room_ = std::move(value); }
    void setPin(Value value) { pin_ = std::move(value); }
    void setMode(Value value) { mode_ = std::move(value); }
    void setHost(Value value) { host_ = std::move(value); }
    void setPort(Value value) { port_ = std::move(value); }

    // 1 for "presentationonly", else 0.
    int startCallMode() const;
    // True exactly for "audioonly".
    bool audioOnly() const;
    // "<ZVLaunchParameters: 0x…, userName: '…', pin: '***', mode: '…', host: '…'>":
    // the PIN masked ("***" when not empty), the room left out, absent values
    // "(null)". Every log line that shows a request uses it.
    QString description() const;

    bool operator==(const ZVLaunchParameters&) const = default;

private:
    Value userName_;
    Value room_;
    Value pin_;
    Value mode_;
    Value host_;
    Value port_;
};

using ZVLaunchParametersPtr = std::shared_ptr<const ZVLaunchParameters>;

class ZVLaunchParametersUtils {
public:
    // The request of one URL text (a null QString is no text), or null when
    // it does not parse or its port is not a number from 1 to 65535 (logged);
    // empty values stay absent.
    static std::shared_ptr<ZVLaunchParameters> parseURLString(const QString& url);
    // The URL as a log line may show it: the user information (first colon
    // to the first "@" after it) and every "password" value as "***",
    // control characters dropped.
    static QString maskedURL(const QString& url);
};

}  // namespace orvo
