#include <gtest/gtest.h>
TEST(Desktop, Placeholder) {}
