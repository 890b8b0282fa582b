#pragma once
// A private bus for tests: a network namespace of its own (so localhost:1883 is free and nothing leaks), a
// mount namespace in which the credential folder is writable at its configured path (an overlay over the
// path's top folder; the host's file system is not touched), and a real mosquitto started with the set-up
// that `busctl provision /` makes there.
//
// Enter() must run on the main thread before the process starts any thread (network namespaces are per
// thread; threads made afterwards inherit it): the broker tests call it first thing in every SetUp. It needs
// root; where namespaces cannot be made it returns the reason and the tests skip loudly with it.

#include <sys/types.h>

#include <string>

namespace bus_box {

// Enters the box once per process; empty on success, otherwise why the box cannot be made.
const std::string& Enter();

// The box's private scratch folder (inside the box only).
const std::string& Scratch();

// Removes every credential and the broker set-up from the credential folder (the next Broker::Start
// provisions fresh ones). False on failure.
bool ResetCredentials();

// The credential file of `account` in the box.
std::string CredentialPath(const char* account);

// Runs busctl with `args` (a shell word list; no passwords ever travel this way), standard output to
// `out` when not null. Returns its exit status, or -1 when it could not run.
int Busctl(const std::string& args, std::string* out = nullptr);

// A mosquitto broker with the provisioned set-up, its copy of the configuration and its log in
// Scratch()/broker-N. `extraConfig` lines are appended to the configuration (for example more log types).
class Broker {
 public:
  explicit Broker(std::string extraConfig = "");
  ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Provisions the credentials and the broker set-up (first time; existing credentials stay), starts the broker and waits until it accepts connections on 1883.
  // Empty on success, otherwise the reason (with the broker's log).
  std::string Start();
  // Stops the broker (SIGTERM, then SIGKILL after 5 s) and waits for it.
  void Stop();
  bool Running() const { return pid_ > 0; }

  // The broker's log so far.
  std::string Log() const;
  // How often `needle` occurs in the broker's log.
  int CountInLog(const std::string& needle) const;

 private:
  std::string extraConfig_;
  std::string dir_;
  bool configured_ = false;
  pid_t pid_ = -1;
  int runs_ = 0;
};

}  // namespace bus_box
