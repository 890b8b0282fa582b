// The shared data of the bus: the topic catalogue and the local account table.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "bus/local_accounts.h"
#include "bus/topic_catalogue.h"

namespace bus {

namespace {

TEST(TopicCatalogue, HoldsEveryTopicOnceWithTheGroupsOfTheDevice) {
  std::set<std::string> texts;
  std::set<const char*> pointers;
  std::map<std::string, int> groups;
  for (const char* t : topic::kAll) {
    ASSERT_NE(t, nullptr);
    texts.insert(t);
    pointers.insert(t);
    groups[std::string(t).substr(0, std::string(t).find('/'))]++;
    EXPECT_EQ(std::strpbrk(t, " #+"), nullptr) << t;
  }
  EXPECT_EQ(topic::kCount, 246);
  EXPECT_EQ(texts.size(), 246u);
  EXPECT_EQ(pointers.size(), 246u);
  const std::map<std::string, int> expected = {
      {"migration", 2},    {"device", 20},  {"settings", 70}, {"webrtc", 7},   {"factoryid", 1},
      {"tools", 2},        {"https", 1},    {"controls", 17}, {"image", 3},    {"sound", 10},
      {"logs", 9},         {"vlan", 8},     {"route", 6},     {"datetime", 1}, {"iot", 36},
      {"apart_ranges", 7}, {"aliases", 20}, {"users", 9},     {"rtsp", 2},     {"events", 12},
      {"updater", 3}};
  EXPECT_EQ(groups, expected);
  // The process's own topics, by constant.
  EXPECT_STREQ(topic::kUpdaterCameraChunkPut, "updater/camera/chunk/put");
  EXPECT_STREQ(topic::kUpdaterCameraChunkResponse, "updater/camera/chunk/response");
  EXPECT_STREQ(topic::kUpdaterCameraStatus, "updater/camera/status");
  EXPECT_STREQ(topic::kSettingsSyslogGet, "settings/syslog/get");
  EXPECT_STREQ(topic::kMigrationDowngradeVersions, "migration/downgrade/versions");
  // The ends of the list and of a few groups, by constant and by position.
  EXPECT_STREQ(topic::kAll[0], "migration/downgrade/start");
  EXPECT_STREQ(topic::kAll[245], "updater/camera/chunk/put");
  EXPECT_STREQ(topic::kApartRangesDeleteAll, "apart_ranges/delete/all");
  EXPECT_STREQ(topic::kEventsMotionState, "events/motion_state");
  EXPECT_STREQ(topic::kDeviceHardreset, "device/hardreset");
}

TEST(LocalAccounts, TableRowsAreWellFormed) {
  EXPECT_EQ(std::strlen(account::kSuffix), 4u);
  EXPECT_EQ(account::kSuffix[0], '_');
  EXPECT_EQ(account::kTable[3], &account::kUpdater);
  EXPECT_STREQ(account::kUpdater.name, "Updater");
  EXPECT_STREQ(
      account::kUpdater.accessList,
      "topic readwrite updater/camera/chunk/response \ntopic readwrite updater/camera/chunk/put \ntopic "
      "readwrite updater/camera/status \ntopic write device/hardreset \ntopic write events/syslog \ntopic "
      "read settings/syslog/get \ntopic write migration/downgrade/versions");

  std::set<std::string> names;
  std::set<std::string> catalogue(std::begin(topic::kAll), std::end(topic::kAll));
  for (const account::LocalAccount* row : account::kTable) {
    names.insert(row->name);
    EXPECT_EQ(account::Find(row->name), row);
    std::string list = row->accessList;
    std::istringstream lines(list);
    std::string line;
    int count = 0;
    int total = 1;
    for (char c : list)
      total += c == '\n' ? 1 : 0;
    while (std::getline(lines, line)) {
      ++count;
      SCOPED_TRACE(std::string(row->name) + ": '" + line + "'");
      // Every line but the last ends in one blank; the last has none.
      bool last = count == total;
      ASSERT_EQ(!line.empty() && line.back() == ' ', !last);
      if (!last)
        line.pop_back();
      std::istringstream words(line);
      std::string keyword, access, filter, extra;
      words >> keyword >> access >> filter >> extra;
      if (filter.empty())
        std::swap(access, filter);  // no access word
      EXPECT_EQ(keyword, "topic");
      EXPECT_TRUE(access.empty() || access == "read" || access == "write" || access == "readwrite");
      EXPECT_TRUE(extra.empty());
      // A topic of the catalogue, or a filter that ends in "#" after a whole level.
      if (filter.size() >= 2 && filter.compare(filter.size() - 2, 2, "/#") == 0) {
        std::string prefix = filter.substr(0, filter.size() - 1);
        bool matches = false;
        for (const std::string& t : catalogue)
          matches = matches || t.rfind(prefix, 0) == 0;
        EXPECT_TRUE(matches) << "the filter matches no topic";
      } else {
        EXPECT_EQ(catalogue.count(filter), 1u) << "not a topic of the catalogue";
      }
    }
  }
  EXPECT_EQ(names.size(), 13u);
  EXPECT_EQ(account::Find("Nobody"), nullptr);
  EXPECT_EQ(account::Find(nullptr), nullptr);
}

}  // namespace

}  // namespace bus
