// An interface held weakly through the QObject that implements it: it reads
// as null once that object is gone.
#pragma once

#include <QObject>
#include <QPointer>

namespace orvo {

template <class Interface>
class WeakInterface {
public:
    WeakInterface() = default;
    // `object` is a QObject that implements `Interface` (or null).
    template <class T>
    WeakInterface(T* object) : object_(object), interface_(object) {}  // NOLINT
    // `object` must be a QObject (or null).
    void set(Interface* object) {
        object_ = dynamic_cast<QObject*>(object);
        interface_ = object_ ? object : nullptr;
    }
    Interface* get() const { return object_ ? interface_ : nullptr; }

private:
    QPointer<QObject> object_;
    Interface* interface_ = nullptr;
};

}  // namespace orvo
