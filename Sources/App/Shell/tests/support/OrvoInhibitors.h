// What python3-dbusmock's logind lists of the program's inhibitors.
#pragma once

namespace zor::test {
class MockLogind;
}

namespace orvo::test {

// Whether logind lists the program's inhibitor of sleep ("Orvo", mode
// "delay").
bool listsSleepDelay(const zor::test::MockLogind& logind);
// Whether logind lists no inhibitor of the program.
bool listsNoInhibitor(const zor::test::MockLogind& logind);

}  // namespace orvo::test
