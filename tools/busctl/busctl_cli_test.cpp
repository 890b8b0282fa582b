// busctl as operators and scripts use it, against a real broker in the private bus (tests/support/bus_box.h).

#include <gtest/gtest.h>

#include <string>

#include "tests/support/broker_test.h"

namespace {

using BusctlTest = testsupport::BrokerTest;

TEST_F(BusctlTest, ExitStatusTellsWhatWentWrong) {
  struct Case {
    const char* args;
    int status;
  };
  const Case cases[] = {
      {"pub --as Nobody updater/camera/status --text x", 2},  // an unknown account is wrong usage
      {"pub --as PanelApi updater/camera/status --file /no/such/file", 1},
      {"pub --as PanelApi updater/camera/status", 2},
      {"pub --as PanelApi updater/camera/status --text x --file /dev/null", 2},
      {"sub --as PanelApi", 2},
      {"sub --as PanelApi --count x updater/camera/status", 2},
      {"frobnicate", 2},
      {"sub --as PanelApi --count 1 --timeout 1 updater/camera/status", 3},
      {"pub --as=PanelApi updater/camera/status --text=Success", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bus_box::Busctl(std::string(c.args) + " 2>/dev/null"), c.status) << c.args;
  }
  broker_.Stop();
  EXPECT_EQ(bus_box::Busctl("pub --as PanelApi updater/camera/status --text x 2>/dev/null"), 4)
      << "no broker";
}

TEST_F(BusctlTest, AccountsListsOneParagraphPerAccount) {
  std::string out;
  ASSERT_EQ(bus_box::Busctl("accounts", &out), 0);
  int paragraphs = 1;
  for (size_t at = out.find("\n\n"); at != std::string::npos; at = out.find("\n\n", at + 2))
    ++paragraphs;
  EXPECT_EQ(paragraphs, 13);
  EXPECT_NE(out.find("\n\nUpdater\ntopic readwrite updater/camera/chunk/response\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find(" \n"), std::string::npos);
}

}  // namespace
