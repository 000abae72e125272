#pragma once

#include <string>

// What every facade object answers, whatever its protocol.
class ZVMEObject {
public:
    virtual ~ZVMEObject() = default;
    // "Class: <class>, Superclass: ZVMEObject, Implementor: name=<engine
    // object's kind>, ptr=<its address>".
    virtual std::string description() const = 0;
    // Whether `engineObject` is the address of the engine object this facade
    // object stands for; false for null.
    virtual bool isImplementedBy(const void* engineObject) const = 0;
};
