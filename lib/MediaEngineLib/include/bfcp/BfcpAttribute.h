#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bfcp/BfcpTypes.h"
#include "bfcp/NetMessage.h"

namespace bfcp {

class BfcpAttribute;

// Ordered attributes, several of one type allowed: every attribute added is
// kept, in the order added (and received), and written in that order.
class AttributeContainer {
public:
    virtual ~AttributeContainer() = default;

    void AddAttribute(const std::shared_ptr<BfcpAttribute>& attribute);
    // The first attribute of `type`, or null.
    std::shared_ptr<BfcpAttribute> GetAttribute(int type) const;
    // The first attribute of `type` as the class T, or null.
    template <class T>
    std::shared_ptr<T> Get(int type) const {
        return std::dynamic_pointer_cast<T>(GetAttribute(type));
    }
    // Every attribute of `type`, in order.
    std::vector<std::shared_ptr<BfcpAttribute>> GetAttributes(int type) const;
    // Every attribute of `type` that is of the class T, in order.
    template <class T>
    std::vector<std::shared_ptr<T>> GetAll(int type) const {
        std::vector<std::shared_ptr<T>> all;
        for (const auto& attribute : GetAttributes(type)) {
            if (auto typed = std::dynamic_pointer_cast<T>(attribute)) {
                all.push_back(std::move(typed));
            }
        }
        return all;
    }
    std::vector<int> GetAttributeTypes() const;
    // Removes the first attribute of `type`.
    void RemoveAttribute(int type);

    const std::vector<std::shared_ptr<BfcpAttribute>>& GetAttributes() const {
        return m_attributes;
    }
    std::size_t GetAttributeCount() const { return m_attributes.size(); }

protected:
    void ClearAttributes() { m_attributes.clear(); }
    // Parses attributes in [offset, end) into this container.
    void ParseAttributes(const NetMessage& message, std::size_t offset, std::size_t end);
    // Appends every attribute whole; false when one cannot be encoded.
    bool ComposeAttributes(NetMessage& out) const;

private:
    std::vector<std::shared_ptr<BfcpAttribute>> m_attributes;
};

// One TLV attribute. Contents are at most kMaxContents octets.
class BfcpAttribute {
public:
    static constexpr std::size_t kMaxContents = 253;

    virtual ~BfcpAttribute() = default;

    virtual int GetType() const = 0;
    // Reads the contents only: `length` octets at `offset`. Throws
    // BfcpException when they are too short for the type.
    virtual void OnParse(const NetMessage& message, std::size_t offset, std::size_t length) = 0;
    // Appends the contents only; false when they cannot be encoded.
    virtual bool OnCompose(NetMessage& out) const = 0;

    bool GetMandatory() const { return m_mandatory != 0; }
    void SetMandatory(bool mandatory) { m_mandatory = mandatory ? 1 : 0; }

    // A fresh attribute of the class for `type`, defaults and M set; any type
    // outside 1-18 gives an UnknownAttribute of that type.
    static std::shared_ptr<BfcpAttribute> CreateAttribute(int type);
    // Decodes the attribute at `offset`, which must end by `end` (the end of
    // the enclosing payload or group); advances `offset` past its padding.
    static std::shared_ptr<BfcpAttribute> Parse(const NetMessage& message, std::size_t& offset,
                                                std::size_t end);
    static std::shared_ptr<BfcpAttribute> Parse(const NetMessage& message, std::size_t& offset) {
        return Parse(message, offset, message.size());
    }

    // Header, contents and padding; null when the contents exceed
    // kMaxContents (logged as an error).
    std::shared_ptr<NetMessage> Compose() const;
    // The same, appended to `out`; false (and `out` unchanged) on refusal.
    bool ComposeTo(NetMessage& out) const;

protected:
    BfcpAttribute() = default;

private:
    std::uint8_t m_mandatory = 1;
};

// Shared form of the attributes holding one unsigned 16-bit value.
class U16Attribute : public BfcpAttribute {
public:
    void OnParse(const NetMessage& message, std::size_t offset, std::size_t length) override;
    bool OnCompose(NetMessage& out) const override;

protected:
    explicit U16Attribute(std::uint16_t value) : m_value(value) {}
    std::uint16_t m_value;
};

class BeneficiaryIdAttribute : public U16Attribute {
public:
    BeneficiaryIdAttribute() : U16Attribute(0xFFFF) {}
    int GetType() const override { return BFCP_BENEFICIARY_ID; }
    std::uint16_t GetBeneficiaryId() const { return m_value; }
    void SetBeneficiaryId(std::uint16_t id) { m_value = id; }
};

class FloorIdAttribute : public U16Attribute {
public:
    FloorIdAttribute() : U16Attribute(0) {}
    int GetType() const override { return BFCP_FLOOR_ID; }
    std::uint16_t GetFloorId() const { return m_value; }
    void SetFloorId(std::uint16_t id) { m_value = id; }
};

class FloorRequestIdAttribute : public U16Attribute {
public:
    FloorRequestIdAttribute() : U16Attribute(0xFFFF) {}
    int GetType() const override { return BFCP_FLOOR_REQUEST_ID; }
    std::uint16_t GetFloorRequestId() const { return m_value; }
    void SetFloorRequestId(std::uint16_t id) { m_value = id; }
};

class PriorityAttribute : public BfcpAttribute {
public:
    int GetType() const override { return BFCP_PRIORITY; }
    void OnParse(const NetMessage& message, std::size_t offset, std::size_t length) override;
    bool OnCompose(NetMessage& out) const override;
    int GetPriority() const { return m_priority; }
    void SetPriority(int priority) { m_priority = priority & 7; }

private:
    int m_priority = 2;
};

class RequestStatusAttribute : public BfcpAttribute {
public:
    int GetType() const override { return BFCP_REQUEST_STATUS; }
    void OnParse(const NetMessage& message, std::size_t offset, std::size_t length) override;
    bool OnCompose(NetMessage& out) const override;
    int GetRequestStatus() const { return m_status; }
    void SetRequestStatus(int status) { m_status = status & 0xFF; }
    int GetQueuePosition() const { return m_queuePosition; }
    void SetQueuePosition(int position) { m_queuePosition = position & 0xFF; }

private:
    int m_status = BFCP_STATUS_CANCELLED;
    int m_queuePosition = 255;
};

class ErrorCodeAttribute : public BfcpAttribute {
public:
    // The code whose contents list the unknown attribute types.
    static constexpr int kUnknownMandatoryAttribute = 4;

    int GetType() const override { return BFCP_ERROR_CODE; }
    void OnParse(const NetMessage& message, std::size_t offset, std::size_t length) override;
    bool OnCompose(NetMessage& out) const override;
    int GetErrorCode() const { return m_code; }
    void SetErrorCode(int code) { m_code = code & 0xFF; }
    const std::vector<int>& GetUnknownTypes() const { return m_types; }
    void SetUnknownTypes(std::vector<int> types) { m_types = std::move(types); }

private:
    int m_code = 6;
    std::vector<int> m_types;
};

class SupportedAttributesAttribute : public BfcpAttribute {
public:
    int GetType() const override { return BFCP_SUPPORTED_ATTRIBUTES; }
    void OnParse(const NetMessage& message, std::size_t offset, std::size_t length) override;
    bool OnCompose(NetMessage& out) const override;
    const std::vector<int>& GetAttributeTypes() const { return m_types; }
    void SetAttributeTypes(std::vector<int> types) { m_types = std::move(types); }

private:
    std::vector<int> m_types;
};

// Wire values of primitives, as received or to be sent.
class SupportedPrimitivesAttribute : public BfcpAttribute {
public:
    int GetType() const override { return BFCP_SUPPORTED_PRIMITIVES; }
    void OnParse(const NetMessage& message, std::size_t offset, std::size_t length) override;
    bool OnCompose(NetMessage& out) const override;
    const std::vector<int>& GetPrimitives() const { return m_primitives; }
    void SetPrimitives(std::vector<int> primitives) { m_primitives = std::move(primitives); }

private:
    std::vector<int> m_primitives;
};

// An attribute of a type the codec does not know: its raw contents under
// the type it was received with.
class UnknownAttribute : public BfcpAttribute {
public:
    explicit UnknownAttribute(int type = BFCP_ATTR_UNKNOWN) : m_type(type & 0x7F) {}
    UnknownAttribute(const std::uint8_t* data, std::size_t length, int type = BFCP_ATTR_UNKNOWN);
    int GetType() const override { return m_type; }
    void OnParse(const NetMessage& message, std::size_t offset, std::size_t length) override;
    bool OnCompose(NetMessage& out) const override;
    const std::string& GetContents() const { return m_contents; }

private:
    int m_type;
    std::string m_contents;
};

class OctetStringAttribute : public BfcpAttribute {
public:
    void OnParse(const NetMessage& message, std::size_t offset, std::size_t length) override;
    bool OnCompose(NetMessage& out) const override;
    const std::string& GetValue() const { return m_value; }
    void SetValue(std::string value) { m_value = std::move(value); }

private:
    std::string m_value;
};

class ErrorInfoAttribute : public OctetStringAttribute {
public:
    int GetType() const override { return BFCP_ERROR_INFO; }
};
class ParticipantProviderInfoAttribute : public OctetStringAttribute {
public:
    int GetType() const override { return BFCP_PARTICIPANT_PROVIDED_INFO; }
};
class StatusInfoAttribute : public OctetStringAttribute {
public:
    int GetType() const override { return BFCP_STATUS_INFO; }
};
class UserDisplayNameAttribute : public OctetStringAttribute {
public:
    int GetType() const override { return BFCP_USER_DISPLAY_NAME; }
};
class UserUriAttribute : public OctetStringAttribute {
public:
    int GetType() const override { return BFCP_USER_URI; }
};

// A 16-bit ID followed by nested attributes, bounded by the group's Length.
class GroupedAttribute : public BfcpAttribute, public AttributeContainer {
public:
    void OnParse(const NetMessage& message, std::size_t offset, std::size_t length) override;
    bool OnCompose(NetMessage& out) const override;
    std::uint16_t GetId() const { return m_id; }
    void SetId(std::uint16_t id) { m_id = id; }

protected:
    explicit GroupedAttribute(std::uint16_t id) : m_id(id) {}

private:
    std::uint16_t m_id;
};

class BeneficiaryInformationAttribute : public GroupedAttribute {
public:
    BeneficiaryInformationAttribute() : GroupedAttribute(0xFFFF) {}
    int GetType() const override { return BFCP_BENEFICIARY_INFORMATION; }
    std::uint16_t GetBeneficiaryId() const { return GetId(); }
    void SetBeneficiaryId(std::uint16_t id) { SetId(id); }
};

class FloorRequestInformationAttribute : public GroupedAttribute {
public:
    FloorRequestInformationAttribute() : GroupedAttribute(0xFFFF) {}
    int GetType() const override { return BFCP_FLOOR_REQUEST_INFORMATION; }
    std::uint16_t GetFloorRequestId() const { return GetId(); }
    void SetFloorRequestId(std::uint16_t id) { SetId(id); }
};

class RequestedByInformationAttribute : public GroupedAttribute {
public:
    RequestedByInformationAttribute() : GroupedAttribute(0) {}
    int GetType() const override { return BFCP_REQUESTED_BY_INFORMATION; }
    std::uint16_t GetRequestedById() const { return GetId(); }
    void SetRequestedById(std::uint16_t id) { SetId(id); }
};

class FloorRequestStatusAttribute : public GroupedAttribute {
public:
    FloorRequestStatusAttribute() : GroupedAttribute(0) {}
    int GetType() const override { return BFCP_FLOOR_REQUEST_STATUS_ATTR; }
    std::uint16_t GetFloorId() const { return GetId(); }
    void SetFloorId(std::uint16_t id) { SetId(id); }
};

class OverallRequestStatusAttribute : public GroupedAttribute {
public:
    OverallRequestStatusAttribute() : GroupedAttribute(0xFFFF) {}
    int GetType() const override { return BFCP_OVERALL_REQUEST_STATUS; }
    std::uint16_t GetFloorRequestId() const { return GetId(); }
    void SetFloorRequestId(std::uint16_t id) { SetId(id); }
};

}  // namespace bfcp
