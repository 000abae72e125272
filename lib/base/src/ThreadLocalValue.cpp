/*
 * Owns one pthread key from construction to destruction; no destructor is registered with it, so
 * values left in the slots are not freed.
 */
#include "zor/base/ThreadLocalValue.h"

#include "zor/base/ThreadException.h"

namespace zor::base {

ThreadLocalValue::ThreadLocalValue() {
    const int error = ::pthread_key_create(&m_key, nullptr);
    if (error != 0) {
        throw ThreadException_ThreadLocalVariable(error);
    }
}

ThreadLocalValue::~ThreadLocalValue() {
    ::pthread_key_delete(m_key);
}

}  // namespace zor::base
