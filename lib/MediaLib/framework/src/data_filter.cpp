#include "zor/medialib/data_filter.h"

namespace zor::medialib {

Error data_filter::OnData(IDataPin*, void* data, std::size_t length,
                          const zor::net::ConnectionDesc& connection) {
    return out_pin.OnData(data, length, connection);
}

Error data_filter::OnData(void* data, std::size_t length,
                          const zor::net::ConnectionDesc& connection) {
    return out_pin.OnData(data, length, connection);
}

}  // namespace zor::medialib
