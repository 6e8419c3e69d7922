#pragma once
// Included once by each launch test program: the program holds a hidden window of its own for its
// whole run (see DesktopHold), so that no box it waits for meets a desktop that is just restarting.

#include <gtest/gtest.h>

#include <optional>

#include "screen.h"

namespace TorvaneTest {

class HoldTheDesktop : public ::testing::Environment {
  std::optional<DesktopHold> hold_;
  void SetUp() override { hold_.emplace(); }
  void TearDown() override { hold_.reset(); }
};

inline ::testing::Environment* const desktopHold = ::testing::AddGlobalTestEnvironment(new HoldTheDesktop);

}  // namespace TorvaneTest
