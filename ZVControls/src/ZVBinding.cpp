/*
 * Writes a control's value into the property it is bound to, first reversing it through a value
 * transformer where the binding has one. Named transformers sit in one process-wide registry
 * guarded by a mutex, while the bindings belong to each ZVBindings object. A push without a target
 * object or key path is logged and dropped.
 */
#include "ZVControls/ZVBinding.h"

#include <QMutex>

namespace zvcontrols {

namespace {
struct Registry {
    QMutex mutex;
    QHash<QString, std::shared_ptr<ZVValueTransformer>> byName;
};
// Built on first use, so transformers can be registered during static initialisation too.
Registry& registry() {
    static Registry r;
    return r;
}
QString fill(const char* text, const QString& binding, const char* method) {
    // Both values go in through one arg() call, so a "%2" inside a binding name is not replaced.
    return QString::fromUtf8(text).arg(binding, QString::fromUtf8(method));
}
}  // namespace

// A null transformer removes the name; an existing name is replaced.
void ZVValueTransformer::setValueTransformer(const QString& name,
                                             std::shared_ptr<ZVValueTransformer> t) {
    QMutexLocker lock(&registry().mutex);
    if (t) {
        registry().byName.insert(name, std::move(t));
    } else {
        registry().byName.remove(name);
    }
}

// The shared pointer keeps the transformer alive even if its name is removed meanwhile. Unknown
// names give null.
std::shared_ptr<ZVValueTransformer> ZVValueTransformer::valueTransformerForName(
    const QString& name) {
    QMutexLocker lock(&registry().mutex);
    return registry().byName.value(name);
}

// The pointer leads into the hash, so use it before the bindings change.
const ZVBindingInfo* ZVBindings::infoForBinding(const QString& binding) const {
    const auto it = bindings_.constFind(binding);
    return it == bindings_.constEnd() ? nullptr : &it.value();
}

void ZVBindings::propagateValue(const QVariant& value, const QString& binding, const char* method,
                                const Logger& log) const {
    const ZVBindingInfo* info = infoForBinding(binding);
    if (!info) {
        return;
    }
    std::shared_ptr<ZVValueTransformer> transformer = info->valueTransformer;
    // The binding's own transformer wins. A name is looked up at each push, so later registrations
    // count; an unknown one leaves the value as it is.
    if (!transformer && info->valueTransformerName) {
        transformer = ZVValueTransformer::valueTransformerForName(*info->valueTransformerName);
    }
    QVariant written = value;
    if (transformer) {
        if (transformer->allowsReverseTransformation()) {
            written = transformer->reverseTransformedValue(value);
        } else {
            // Only a warning: the unreversed value is still written.
            log(
                fill("WARNING: binding \"%1\" has value transformer, but it doesn't allow reverse "
                     "transformations in %2",
                     binding, method));
        }
    }
    if (!info->observedObject) {
        log(fill("ERROR: NSObservedObjectKey was nil for binding \"%1\" in %2", binding, method));
        return;
    }
    if (!info->observedKeyPath) {
        log(fill("ERROR: NSObservedKeyPathKey was nil for binding \"%1\" in %2", binding, method));
        return;
    }
    info->observedObject->setProperty(info->observedKeyPath->constData(), written);
}

}  // namespace zvcontrols
