#pragma once

#include <string>

namespace zor::platform {

// Opens a serial device for one exclusive user: read/write, not as the
// controlling terminal, non-blocking, close-on-exec; TIOCEXCL refuses further
// opens and a non-blocking exclusive flock refuses a second user that honours
// locks. The line is put in raw mode (no echo, no line discipline, 8 bits,
// receiver on, modem lines ignored). Returns the descriptor; throws
// std::system_error naming the step that failed ("open", "flock",
// "TIOCEXCL", "tcsetattr"), having closed the descriptor.
int OpenSerialPortExclusive(const std::string& path);

}  // namespace zor::platform
