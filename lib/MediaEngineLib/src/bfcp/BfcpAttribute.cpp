#include "bfcp/BfcpAttribute.h"

#include <algorithm>

#include "zor/log/Category.h"

namespace bfcp {

namespace {

zor::log::Category& CodecLog() {
    return zor::log::Category::GetInstance("bfcp.Codec");
}

[[noreturn]] void ThrowAttributeLength() {
    throw BfcpException(BfcpException::INVALID_ATTRIBUTE_LENGTH);
}

std::uint16_t Read16(const NetMessage& message, std::size_t offset) {
    return static_cast<std::uint16_t>((message[offset] << 8) | message[offset + 1]);
}

}  // namespace

// AttributeContainer

void AttributeContainer::AddAttribute(const std::shared_ptr<BfcpAttribute>& attribute) {
    if (attribute) {
        m_attributes.push_back(attribute);
    }
}

std::shared_ptr<BfcpAttribute> AttributeContainer::GetAttribute(int type) const {
    for (const auto& attribute : m_attributes) {
        if (attribute->GetType() == type) {
            return attribute;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<BfcpAttribute>> AttributeContainer::GetAttributes(int type) const {
    std::vector<std::shared_ptr<BfcpAttribute>> all;
    for (const auto& attribute : m_attributes) {
        if (attribute->GetType() == type) {
            all.push_back(attribute);
        }
    }
    return all;
}

std::vector<int> AttributeContainer::GetAttributeTypes() const {
    std::vector<int> types;
    types.reserve(m_attributes.size());
    for (const auto& attribute : m_attributes) {
        types.push_back(attribute->GetType());
    }
    return types;
}

void AttributeContainer::RemoveAttribute(int type) {
    const auto it = std::find_if(m_attributes.begin(), m_attributes.end(),
                                 [type](const auto& a) { return a->GetType() == type; });
    if (it != m_attributes.end()) {
        m_attributes.erase(it);
    }
}

void AttributeContainer::ParseAttributes(const NetMessage& message, std::size_t offset,
                                         std::size_t end) {
    while (offset < end) {
        AddAttribute(BfcpAttribute::Parse(message, offset, end));
    }
}

bool AttributeContainer::ComposeAttributes(NetMessage& out) const {
    for (const auto& attribute : m_attributes) {
        if (!attribute->ComposeTo(out)) {
            return false;
        }
    }
    return true;
}

// BfcpAttribute

std::shared_ptr<BfcpAttribute> BfcpAttribute::CreateAttribute(int type) {
    switch (type) {
        case BFCP_BENEFICIARY_ID:
            return std::make_shared<BeneficiaryIdAttribute>();
        case BFCP_FLOOR_ID:
            return std::make_shared<FloorIdAttribute>();
        case BFCP_FLOOR_REQUEST_ID:
            return std::make_shared<FloorRequestIdAttribute>();
        case BFCP_PRIORITY:
            return std::make_shared<PriorityAttribute>();
        case BFCP_REQUEST_STATUS:
            return std::make_shared<RequestStatusAttribute>();
        case BFCP_ERROR_CODE:
            return std::make_shared<ErrorCodeAttribute>();
        case BFCP_ERROR_INFO:
            return std::make_shared<ErrorInfoAttribute>();
        case BFCP_PARTICIPANT_PROVIDED_INFO:
            return std::make_shared<ParticipantProviderInfoAttribute>();
        case BFCP_STATUS_INFO:
            return std::make_shared<StatusInfoAttribute>();
        case BFCP_SUPPORTED_ATTRIBUTES:
            return std::make_shared<SupportedAttributesAttribute>();
        case BFCP_SUPPORTED_PRIMITIVES:
            return std::make_shared<SupportedPrimitivesAttribute>();
        case BFCP_USER_DISPLAY_NAME:
            return std::make_shared<UserDisplayNameAttribute>();
        case BFCP_USER_URI:
            return std::make_shared<UserUriAttribute>();
        case BFCP_BENEFICIARY_INFORMATION:
            return std::make_shared<BeneficiaryInformationAttribute>();
        case BFCP_FLOOR_REQUEST_INFORMATION:
            return std::make_shared<FloorRequestInformationAttribute>();
        case BFCP_REQUESTED_BY_INFORMATION:
            return std::make_shared<RequestedByInformationAttribute>();
        case BFCP_FLOOR_REQUEST_STATUS_ATTR:
            return std::make_shared<FloorRequestStatusAttribute>();
        case BFCP_OVERALL_REQUEST_STATUS:
            return std::make_shared<OverallRequestStatusAttribute>();
        default:
            return std::make_shared<UnknownAttribute>(type);
    }
}

std::shared_ptr<BfcpAttribute> BfcpAttribute::Parse(const NetMessage& message, std::size_t& offset,
                                                    std::size_t end) {
    end = std::min(end, message.size());
    if (offset > end || end - offset < 2) {
        ThrowAttributeLength();
    }
    const std::uint8_t first = message[offset];
    const std::size_t length = message[offset + 1];
    if (length < 3 || length > end - offset) {
        ThrowAttributeLength();
    }
    auto attribute = CreateAttribute(first >> 1);
    attribute->SetMandatory((first & 1) != 0);
    attribute->OnParse(message, offset + 2, length - 2);
    offset += (length + 3) & ~std::size_t{3};
    return attribute;
}

std::shared_ptr<NetMessage> BfcpAttribute::Compose() const {
    auto out = std::make_shared<NetMessage>();
    if (!ComposeTo(*out)) {
        return nullptr;
    }
    return out;
}

bool BfcpAttribute::ComposeTo(NetMessage& out) const {
    NetMessage contents;
    if (!OnCompose(contents)) {
        return false;
    }
    if (contents.size() > kMaxContents) {
        CodecLog().Error("Attribute %d not composed: %u octets of contents (at most %u)", GetType(),
                         static_cast<unsigned>(contents.size()),
                         static_cast<unsigned>(kMaxContents));
        return false;
    }
    out.reserve(out.size() + ((contents.size() + 5) & ~std::size_t{3}));
    out.put8(static_cast<std::uint8_t>(((GetType() & 0x7F) << 1) | m_mandatory));
    out.put8(static_cast<std::uint8_t>(contents.size() + 2));
    out.put(contents.data(), contents.size());
    static const std::uint8_t kZeros[3] = {0, 0, 0};
    out.put(kZeros, (4 - (contents.size() + 2) % 4) % 4);
    return true;
}

// Contents

void U16Attribute::OnParse(const NetMessage& message, std::size_t offset, std::size_t length) {
    if (length < 2) {
        ThrowAttributeLength();
    }
    m_value = Read16(message, offset);
}

bool U16Attribute::OnCompose(NetMessage& out) const {
    out.put16(m_value);
    return true;
}

void PriorityAttribute::OnParse(const NetMessage& message, std::size_t offset, std::size_t length) {
    if (length < 1) {
        ThrowAttributeLength();
    }
    m_priority = message[offset] >> 5;
}

bool PriorityAttribute::OnCompose(NetMessage& out) const {
    out.put8(static_cast<std::uint8_t>((m_priority & 7) << 5));
    out.put8(0);
    return true;
}

void RequestStatusAttribute::OnParse(const NetMessage& message, std::size_t offset,
                                     std::size_t length) {
    if (length < 2) {
        ThrowAttributeLength();
    }
    m_status = message[offset];
    m_queuePosition = message[offset + 1];
}

bool RequestStatusAttribute::OnCompose(NetMessage& out) const {
    out.put8(static_cast<std::uint8_t>(m_status));
    out.put8(static_cast<std::uint8_t>(m_queuePosition));
    return true;
}

void ErrorCodeAttribute::OnParse(const NetMessage& message, std::size_t offset,
                                 std::size_t length) {
    if (length < 1) {
        ThrowAttributeLength();
    }
    m_code = message[offset];
    m_types.clear();
    if (m_code != kUnknownMandatoryAttribute) {
        return;
    }
    if (length < 2) {
        ThrowAttributeLength();
    }
    for (std::size_t i = 1; i < length; ++i) {
        m_types.push_back(message[offset + i] >> 1);
    }
}

bool ErrorCodeAttribute::OnCompose(NetMessage& out) const {
    out.put8(static_cast<std::uint8_t>(m_code));
    if (m_code == kUnknownMandatoryAttribute) {
        for (int type : m_types) {
            out.put8(static_cast<std::uint8_t>((type & 0x7F) << 1));
        }
    }
    return true;
}

void SupportedAttributesAttribute::OnParse(const NetMessage& message, std::size_t offset,
                                           std::size_t length) {
    m_types.clear();
    for (std::size_t i = 0; i < length; ++i) {
        const int octet = message[offset + i];
        m_types.push_back(octet < 38 ? octet >> 1 : 0);
    }
}

bool SupportedAttributesAttribute::OnCompose(NetMessage& out) const {
    for (int type : m_types) {
        out.put8(static_cast<std::uint8_t>((type & 0x7F) << 1));
    }
    return true;
}

void SupportedPrimitivesAttribute::OnParse(const NetMessage& message, std::size_t offset,
                                           std::size_t length) {
    m_primitives.clear();
    for (std::size_t i = 0; i < length; ++i) {
        const int octet = message[offset + i];
        m_primitives.push_back(octet < 19 ? octet : 0);
    }
}

bool SupportedPrimitivesAttribute::OnCompose(NetMessage& out) const {
    for (int primitive : m_primitives) {
        out.put8(static_cast<std::uint8_t>(primitive));
    }
    return true;
}

UnknownAttribute::UnknownAttribute(const std::uint8_t* data, std::size_t length, int type)
    : m_type(type & 0x7F), m_contents(reinterpret_cast<const char*>(data), length) {
    SetMandatory(true);
}

void UnknownAttribute::OnParse(const NetMessage& message, std::size_t offset, std::size_t length) {
    m_contents.assign(reinterpret_cast<const char*>(message.data() + offset), length);
}

bool UnknownAttribute::OnCompose(NetMessage& out) const {
    out.put(m_contents.data(), m_contents.size());
    return true;
}

void OctetStringAttribute::OnParse(const NetMessage& message, std::size_t offset,
                                   std::size_t length) {
    m_value.assign(reinterpret_cast<const char*>(message.data() + offset), length);
}

bool OctetStringAttribute::OnCompose(NetMessage& out) const {
    out.put(m_value.data(), m_value.size());
    return true;
}

void GroupedAttribute::OnParse(const NetMessage& message, std::size_t offset, std::size_t length) {
    if (length < 2) {
        ThrowAttributeLength();
    }
    m_id = Read16(message, offset);
    ClearAttributes();
    ParseAttributes(message, offset + 2, offset + length);
}

bool GroupedAttribute::OnCompose(NetMessage& out) const {
    out.put16(m_id);
    return ComposeAttributes(out);
}

}  // namespace bfcp
