// Chunk messages into the chunk handler, with the bus replaced by a recording fake and the partitions as
// temporary files.
// Input: byte 0 chooses the form. Even: the rest is the whole message as received (any length). Odd: the
// rest is an 8-byte chunk header and the start of the data, laid into a full 65544-byte message (the data
// repeated), so that the index, header and writer checks are reached as well. Every 64th such message is
// also offered on the syslog settings topic.
#include <syslog.h>

#include <memory>
#include <vector>

#include "bus/bus_client.h"
#include "bus/topic_catalogue.h"
#include "settings/settings_storage.h"
#include "tests/support/update_test_support.h"
#include "updater/testing/fake_mqtt.h"
#include "updater/updater_handler.h"

namespace {
struct World {
  updtest::Panel panel;
  bus::BusClient bus;
  settings::SettingsStorage storage{settings::SettingsStorage::Mode::kReadOnly};
  updater::UpdaterHandler handler{&bus, &storage, panel.Config()};
};
World* world = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setlogmask(LOG_UPTO(LOG_EMERG));
  fakemqtt::SetRecording(fakemqtt::Recording::kOff);
  world = new World;  // lives for the whole run; the fuzzer ends the process
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  std::vector<uint8_t> message;
  if ((data[0] & 1) == 0) {
    message.assign(data + 1, data + size);
  } else {
    message.resize(65544, 0xFF);
    const size_t n = size - 1;
    for (size_t i = 0; n > 0 && i < message.size(); ++i)
      message[i] = data[1 + i % n];
  }
  const uint8_t empty = 0;
  const uint8_t* payload = message.empty() ? &empty : message.data();
  world->handler.OnMessage(bus::topic::kUpdaterCameraChunkPut, payload, static_cast<int32_t>(message.size()));
  if (data[0] % 64 == 1) {
    world->handler.OnMessage(bus::topic::kSettingsSyslogGet, payload, static_cast<int32_t>(message.size()));
  }
  return 0;
}
