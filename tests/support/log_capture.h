#pragma once
// LogCapture: the local log lines of a test. The log is opened as `identity` with LOG_PERROR, so syslog
// echoes every line on standard error, and standard error goes into an unlinked temporary file until Stop()
// or the end of the object.

#include <string>
#include <vector>

namespace testsupport {

class LogCapture {
 public:
  // `identity` must outlive the log (a string literal): syslog keeps the pointer.
  explicit LogCapture(const char* identity = "t");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written on standard error since the capture began.
  std::string Text();
  // Ends the capture (standard error is back) and returns the log lines of the identity, without the
  // "identity: " prefix; other output is left out.
  std::vector<std::string> Stop();

 private:
  const char* identity_;
  int fd_ = -1;
  int saved_ = -1;
};

}  // namespace testsupport
