#pragma once
// BrokerTest: the fixture of the tests that run against a real broker in the private bus (bus_box.h). Each
// test enters the box (or skips loudly with the reason it cannot be made), gets fresh account credentials
// and a started broker in broker_.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/support/bus_box.h"

namespace testsupport {

class BrokerTest : public testing::Test {
 protected:
  // `extraConfig` is appended to the broker's generated configuration (for example "log_type debug").
  explicit BrokerTest(std::string extraConfig = "") : broker_(std::move(extraConfig)) {}

  void SetUp() override {
    if (!bus_box::Enter().empty())
      GTEST_SKIP() << "no private bus: " << bus_box::Enter();
    ASSERT_TRUE(bus_box::ResetCredentials());
    ASSERT_EQ(broker_.Start(), "");
  }

  // Whether SetUp left the test to run (not skipped, no failure): derived SetUps go on only then.
  bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }

  bus_box::Broker broker_;
};

}  // namespace testsupport
