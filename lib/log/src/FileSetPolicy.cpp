/*
 * Builds a file set from the configuration; the priority is not used.
 */
#include "zor/log/FileSetPolicy.h"

namespace zor::log {

ThreadAppenderFactory<FileSetPolicy> FileSetPolicy::m_Factory;

FileSetPolicy::FileSetPolicy(const Priority&, const base::json::Object& config)
    : m_fileSet(config) {}

}  // namespace zor::log
