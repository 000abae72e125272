#include "zor/endpoint/BitrateUser.h"

#include <algorithm>

namespace endpoint {

namespace {

bool IsAdjustable(const BitrateUser& user) {
    return user.GetBitrateType() == BitrateUser::UNDEFINED ||
           user.GetBitrateType() == BitrateUser::ALLOCATED;
}

}  // namespace

void BitrateUser::Reset() {
    if (m_bitrateType == ALLOCATED || m_bitrateType == CONFIGURED) {
        m_bitrateType = UNDEFINED;
        m_bitrate = 0;
    }
}

void BitrateUser::SetBitrate(BitrateType type, unsigned int bitrate) {
    m_bitrateType = type;
    m_bitrate = type == UNDEFINED ? 0 : bitrate;
}

unsigned int BitrateUser::DefaultRequestBitrate(unsigned int offered) const {
    switch (m_bitrateType) {
        case STATIC:
        case ALLOCATED:
        case CONFIGURED:
            return m_bitrate;
        default:
            return offered;
    }
}

const char* BitrateUser::GetBitrateTypeStr() const {
    switch (m_bitrateType) {
        case STATIC:
            return "STATIC";
        case ALLOCATED:
            return "ALLOCATED";
        case CONFIGURED:
            return "CONFIGURED";
        default:
            return "UNDEFINED";
    }
}

unsigned int BitrateAllocator::AllocateBitrate(unsigned int available) {
    std::vector<BitrateUser*> users = m_users;
    std::stable_sort(users.begin(), users.end(), [](const BitrateUser* a, const BitrateUser* b) {
        return a->GetPriorityValue() < b->GetPriorityValue();
    });

    unsigned int requested = 0;
    for (auto first = users.begin(); first != users.end();) {
        const unsigned int priority = (*first)->GetPriorityValue();
        auto last = std::find_if(first, users.end(), [priority](const BitrateUser* u) {
            return u->GetPriorityValue() != priority;
        });

        std::uint32_t open = 0;
        for (auto it = first; it != last; ++it) {
            if ((*it)->GetBitrateType() != BitrateUser::STATIC) {
                open += (*it)->GetShare();
            }
        }
        if (open == 0) {
            open = 1;
        }

        for (auto it = first; it != last; ++it) {
            BitrateUser& user = **it;
            if (user.GetBitrateType() != BitrateUser::STATIC) {
                continue;
            }
            const unsigned int own = user.GetBitrate();
            const unsigned int r = user.RequestBitrate(own);
            if (r <= own && r <= available) {
                available -= r;
            }
            requested += r;
        }

        for (auto it = first; it != last; ++it) {
            BitrateUser& user = **it;
            if (user.GetBitrateType() == BitrateUser::STATIC) {
                continue;
            }
            const std::uint32_t share = user.GetShare();
            std::uint32_t offer = available;
            // The last one (its share is all that is open) gets the rest; the
            // others a rounded-up part, in 32-bit arithmetic as deployed.
            if (share != open && open != 0) {
                // In 64 bits: share × available passes 2^32 above ~43 Mbit/s.
                offer = static_cast<std::uint32_t>(
                    (std::uint64_t{share} * available + open - 1) / open);
            }
            open -= std::min(share, open);
            const unsigned int r = user.RequestBitrate(offer);
            const bool adjustable = IsAdjustable(user);
            if (r <= available) {
                available -= r;
                if (adjustable) {
                    user.SetBitrate(BitrateUser::ALLOCATED, r);
                }
            } else {
                available = 0;
                if (adjustable) {
                    user.SetBitrate(BitrateUser::UNDEFINED, 0);
                }
            }
            requested += r;
        }
        first = last;
    }
    return requested;
}

unsigned int BitrateAllocator::AllocateSharedBitrate(unsigned int available) {
    unsigned int largest = 0;
    for (BitrateUser* user : m_users) {
        const bool adjustable = IsAdjustable(*user);
        const unsigned int r = user->RequestBitrate(available);
        if (adjustable) {
            if (r <= available) {
                user->SetBitrate(BitrateUser::ALLOCATED, r);
            } else {
                user->SetBitrate(BitrateUser::UNDEFINED, 0);
            }
        }
        largest = std::max(largest, r);
    }
    return largest;
}

}  // namespace endpoint
