#include <gtest/gtest.h>

#include "support/TestEndpoint.h"

TEST(EndpointBaseTest, Placeholder) {}
