// A control's bindings: a named binding writes the control's value into a
// property of an observed object through QMetaProperty, optionally through
// a value transformer's reverse transformation.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "ZVControls/ZVControlsExport.h"

namespace zvcontrols {

class ZVCONTROLS_EXPORT ZVValueTransformer {
public:
    virtual ~ZVValueTransformer() = default;
    virtual bool allowsReverseTransformation() const { return false; }
    virtual QVariant reverseTransformedValue(const QVariant& value) const { return value; }

    // The transformers known by name.
    static void setValueTransformer(const QString& name, std::shared_ptr<ZVValueTransformer> t);
    static std::shared_ptr<ZVValueTransformer> valueTransformerForName(const QString& name);
};

// One binding's information; an absent field is the null marker.
struct ZVBindingInfo {
    QPointer<QObject> observedObject;
    std::optional<QByteArray> observedKeyPath;
    std::shared_ptr<ZVValueTransformer> valueTransformer;
    std::optional<QString> valueTransformerName;
};

class ZVCONTROLS_EXPORT ZVBindings {
public:
    // Where the binding messages go, filled with the binding's name and
    // `method`.
    using Logger = std::function<void(const QString& line)>;

    void bind(const QString& binding, const ZVBindingInfo& info) { bindings_[binding] = info; }
    void unbind(const QString& binding) { bindings_.remove(binding); }
    const ZVBindingInfo* infoForBinding(const QString& binding) const;

    // Pushes `value` into the binding (nothing without one).
    void propagateValue(const QVariant& value, const QString& binding, const char* method,
                        const Logger& log) const;

private:
    QHash<QString, ZVBindingInfo> bindings_;
};

}  // namespace zvcontrols
