#pragma once

#include <QString>

#include <optional>

namespace orvo {

// What calls, answers and participants share of a contact.
class ZVSimpleContact {
public:
    virtual ~ZVSimpleContact() = default;
    virtual QString displayName() const = 0;
    virtual QString url() const = 0;
    virtual bool isEqualToContact(const ZVSimpleContact* other) const = 0;
};

// A display name and a URI; the name is never empty.
class ZVContact final : public ZVSimpleContact {
public:
    // nullopt without a URI (null or empty); an empty name becomes the URI
    // without "sip:".
    static std::optional<ZVContact> contactWithName(const QString& name, const QString& uri);
    static std::optional<ZVContact> contactWithUri(const QString& uri);
    // "Name <uri>" or a bare URI; nullopt for an unmatched "<".
    static std::optional<ZVContact> contactWithLongName(const QString& text);

    const QString& name() const { return name_; }
    const QString& uri() const { return uri_; }
    QString displayName() const override { return name_; }
    QString url() const override { return uri_; }
    bool isEqualToContact(const ZVSimpleContact* other) const override;

private:
    ZVContact(QString name, QString uri) : name_(std::move(name)), uri_(std::move(uri)) {}

    QString name_;
    QString uri_;
};

}  // namespace orvo
