// bare_reference: the smallest program of the updater's kind, for bench/footprint.sh to set the updater's
// memory against: libmosquitto and libstdc++ linked, one client connected to localhost:1883 (anonymously;
// a refused login still maps everything the client needs) with the library's network thread, and four
// more idle threads: five threads beside the main one's loop, as the updater keeps. Runs until SIGTERM.

#include <mosquitto.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

namespace {
std::atomic<bool> running{true};
void OnSignal(int) {
  running = false;
}
void* Idle(void*) {
  while (running)
    sleep(1);
  return nullptr;
}
}  // namespace

int main() {
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  mosquitto_lib_init();
  const std::string id = "bare-reference";
  mosquitto* client = mosquitto_new(id.c_str(), true, nullptr);
  if (client) {
    mosquitto_connect_async(client, "localhost", 1883, 120);
    mosquitto_loop_start(client);
  }
  std::vector<pthread_t> threads(4);
  for (pthread_t& t : threads)
    pthread_create(&t, nullptr, Idle, nullptr);
  while (running)
    usleep(200000);
  for (pthread_t& t : threads)
    pthread_join(t, nullptr);
  if (client) {
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, true);
    mosquitto_destroy(client);
  }
  mosquitto_lib_cleanup();
  return 0;
}
