#include "EngineFacade/ValidationErrorsBase.h"

#include <utility>

#include "zor/base/Exception.h"
#include "zor/log/Category.h"

namespace facade {

namespace {

using zor::base::InvalidIntegerParameterException;
using zor::base::InvalidParameterException;
using zor::base::InvalidStringParameterException;

// The trace record of a getter: its full name on the class's category.
void TraceEntry(const char* fullName) {
    static zor::log::Category& log =
        zor::log::Category::GetInstance("zor::base::InvalidParameterException");
    log.Trace("%s", fullName);
}

void TraceCollection(const char* fullName) {
    static zor::log::Category& log = zor::log::Category::GetInstance("ValidationErrors");
    log.Trace("%s", fullName);
}

class ValidationErrorImpl : public virtual ZVMEValidationError {
public:
    explicit ValidationErrorImpl(std::shared_ptr<const ValidationEntry> entry)
        : m_entry(std::move(entry)) {}

    std::int64_t parameterIndex() const override {
        TraceEntry("-[ZVMEValidationErrorImpl parameterIndex]");
        return m_entry->index;
    }
    std::string parameterName() const override {
        TraceEntry("-[ZVMEValidationErrorImpl parameterName]");
        return m_entry->name;
    }
    std::int32_t errorCode() const override {
        TraceEntry("-[ZVMEValidationErrorImpl errorCode]");
        return m_entry->code;
    }
    std::string errorDescription() const override {
        TraceEntry("-[ZVMEValidationErrorImpl errorDescription]");
        return m_entry->description;
    }

protected:
    const std::shared_ptr<const ValidationEntry> m_entry;
};

class StringValidationErrorImpl : public ValidationErrorImpl, public ZVMEStringValidationError {
public:
    using ValidationErrorImpl::ValidationErrorImpl;

    std::string value() const override {
        TraceEntry("-[ZVMEStringValidationErrorImpl value]");
        return m_entry->text;
    }
    std::int64_t offset() const override {
        TraceEntry("-[ZVMEStringValidationErrorImpl offset]");
        return m_entry->offset;
    }
    bool mustBeNonEmpty() const override {
        TraceEntry("-[ZVMEStringValidationErrorImpl mustBeNonEmpty]");
        return m_entry->mustBeNonEmpty;
    }
    std::int64_t maxLength() const override {
        TraceEntry("-[ZVMEStringValidationErrorImpl maxLength]");
        return m_entry->maxLength;
    }
};

class IntegerValidationErrorImpl : public ValidationErrorImpl, public ZVMEIntegerValidationError {
public:
    using ValidationErrorImpl::ValidationErrorImpl;

    std::int64_t value() const override {
        TraceEntry("-[ZVMEIntegerValidationErrorImpl value]");
        return m_entry->value;
    }
    std::int64_t minValue() const override {
        TraceEntry("-[ZVMEIntegerValidationErrorImpl minValue]");
        return m_entry->minimum;
    }
    std::int64_t maxValue() const override {
        TraceEntry("-[ZVMEIntegerValidationErrorImpl maxValue]");
        return m_entry->maximum;
    }
};

std::shared_ptr<ZVMEValidationError> MakeEntryObject(std::shared_ptr<const ValidationEntry> entry) {
    switch (entry->kind) {
        case ValidationEntry::Kind::String:
            return std::make_shared<StringValidationErrorImpl>(std::move(entry));
        case ValidationEntry::Kind::Integer:
            return std::make_shared<IntegerValidationErrorImpl>(std::move(entry));
        case ValidationEntry::Kind::Base:
            break;
    }
    return std::make_shared<ValidationErrorImpl>(std::move(entry));
}

// The entries never change after the error is made, so reads need no lock.
class ValidationErrorsImpl : public ZVMEValidationErrors {
public:
    ValidationErrorsImpl(std::string interfaceID, std::string interfaceName, std::int64_t methodID,
                         std::string methodName,
                         std::vector<std::shared_ptr<const ValidationEntry>> entries)
        : m_interfaceID(std::move(interfaceID)),
          m_interfaceName(std::move(interfaceName)),
          m_methodID(methodID),
          m_methodName(std::move(methodName)),
          m_entries(std::move(entries)) {}

    std::uint64_t count() const override { return m_entries.size(); }

    std::shared_ptr<ZVMEValidationError> objectAtIndex(std::uint64_t index,
                                                       ZVMEErrorPtr* error) const override {
        if (index >= m_entries.size()) {
            if (error) {
                *error = MakeFailure(0, kIndexBeyondCount);
            }
            return nullptr;
        }
        if (error) {
            error->reset();
        }
        return MakeEntryObject(m_entries[index]);
    }

    std::vector<std::shared_ptr<ZVMEValidationError>> allObjects() const override {
        std::vector<std::shared_ptr<ZVMEValidationError>> objects;
        objects.reserve(m_entries.size());
        for (const auto& entry : m_entries) {
            objects.push_back(MakeEntryObject(entry));
        }
        return objects;
    }

    std::string interfaceID() const override {
        TraceCollection("-[ZVMEValidationErrorsImpl interfaceID]");
        return m_entries.empty() ? "" : m_interfaceID;
    }
    std::string interfaceName() const override {
        TraceCollection("-[ZVMEValidationErrorsImpl interfaceName]");
        return m_entries.empty() ? "" : m_interfaceName;
    }
    std::int64_t methodID() const override {
        TraceCollection("-[ZVMEValidationErrorsImpl methodID]");
        return m_entries.empty() ? 0 : m_methodID;
    }
    std::string methodName() const override {
        TraceCollection("-[ZVMEValidationErrorsImpl methodName]");
        return m_entries.empty() ? "" : m_methodName;
    }

private:
    const std::string m_interfaceID;
    const std::string m_interfaceName;
    const std::int64_t m_methodID;
    const std::string m_methodName;
    const std::vector<std::shared_ptr<const ValidationEntry>> m_entries;
};

// The engine keeps unsigned bounds; the facade reports them signed.
std::int64_t Signed(std::uint64_t value) { return static_cast<std::int64_t>(value); }

}  // namespace

const char* ValidationDescription(std::int64_t code) {
    if (code < InvalidParameterException::EmptyString ||
        code > InvalidParameterException::NullPointer) {
        return "";
    }
    return InvalidParameterException::DescriptionOf(code);
}

ValidationEntry ValidationEntry::FromException(const InvalidParameterException& e) {
    ValidationEntry entry;
    entry.index = e.GetPosition();
    entry.name = e.GetName();
    entry.code = static_cast<std::int32_t>(e.GetCode());
    entry.description = e.GetDescription();
    if (const auto* text = dynamic_cast<const InvalidStringParameterException*>(&e)) {
        entry.kind = Kind::String;
        entry.text = text->GetValue();
        entry.offset = Signed(text->GetValuePosition());
        entry.maxLength = text->GetMaxLength() == InvalidStringParameterException::NoMaximumLength
                              ? -1
                              : Signed(text->GetMaxLength());
        entry.mustBeNonEmpty = text->MustNotBeEmpty();
    } else if (const auto* number = dynamic_cast<const InvalidIntegerParameterException*>(&e)) {
        entry.kind = Kind::Integer;
        entry.value = Signed(number->GetValue());
        entry.minimum = Signed(number->GetMinimum());
        entry.maximum = Signed(number->GetMaximum());
    }
    return entry;
}

ValidationErrorsBase::ValidationErrorsBase(std::string interfaceID, std::string interfaceName)
    : m_interfaceID(std::move(interfaceID)), m_interfaceName(std::move(interfaceName)) {}

void ValidationErrorsBase::AddInvalidArg(const InvalidParameterException* entry) {
    if (entry) {
        m_entries.push_back(
            std::make_shared<const ValidationEntry>(ValidationEntry::FromException(*entry)));
    }
}

void ValidationErrorsBase::AddInvalidArg(std::uint64_t index, std::string name,
                                         std::int32_t code) {
    AddInvalidArg(index, std::move(name), code, ValidationDescription(code));
}

void ValidationErrorsBase::AddInvalidArg(std::uint64_t index, std::string name,
                                         std::int32_t code, std::string description) {
    auto entry = std::make_shared<ValidationEntry>();
    entry->index = Signed(index);
    entry->name = std::move(name);
    entry->code = code;
    entry->description = std::move(description);
    m_entries.push_back(std::move(entry));
}

ZVMEErrorPtr ValidationErrorsBase::InvalidArgs(const std::string& method, std::int64_t methodID) {
    m_methodID = methodID;
    m_methodName = method;
    std::vector<std::shared_ptr<const ValidationEntry>> entries;
    entries.swap(m_entries);
    return MakeValidationError(m_interfaceID, m_interfaceName, m_methodID, m_methodName,
                               std::move(entries));
}

ZVMEErrorPtr MakeValidationError(std::string interfaceID, std::string interfaceName,
                                 std::int64_t methodID, std::string methodName,
                                 std::vector<std::shared_ptr<const ValidationEntry>> entries) {
    // Names every rejected parameter and why: "initialize: parameter 1
    // \"applicationProfile\": Empty string".
    std::string description =
        methodName + (!methodName.empty() && methodName.back() == ':' ? "" : ":");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ValidationEntry& entry = *entries[i];
        description +=
            std::string(i == 0 ? " " : "; ") + "parameter " + std::to_string(entry.index) + " \"" +
            entry.name + "\": " +
            (entry.description.empty() ? "code " + std::to_string(entry.code) : entry.description);
    }
    auto errors = std::make_shared<const ValidationErrorsImpl>(
        std::move(interfaceID), std::move(interfaceName), methodID, std::move(methodName),
        std::move(entries));
    return std::make_shared<const ZVMEError>(-1, std::move(errors), 0, std::move(description));
}

ZVMEErrorPtr MakeFailure(std::int64_t engineCode, std::string description) {
    return std::make_shared<const ZVMEError>(0, nullptr, engineCode, std::move(description));
}

}  // namespace facade
