#include "tests/support/log_capture.h"

#include <stdlib.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace testsupport {

LogCapture::LogCapture(const char* identity) : identity_(identity) {
  openlog(identity_, LOG_PERROR, LOG_USER);
  std::fflush(stderr);
  char path[] = "/tmp/updlog.XXXXXX";
  fd_ = mkstemp(path);
  if (fd_ < 0)
    return;
  unlink(path);
  saved_ = dup(STDERR_FILENO);
  dup2(fd_, STDERR_FILENO);
}

LogCapture::~LogCapture() {
  Stop();
  if (fd_ >= 0)
    close(fd_);
}

std::string LogCapture::Text() {
  std::fflush(stderr);
  std::string out;
  char buffer[4096];
  off_t offset = 0;
  ssize_t n;
  while (fd_ >= 0 && (n = pread(fd_, buffer, sizeof buffer, offset)) > 0) {
    out.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return out;
}

std::vector<std::string> LogCapture::Stop() {
  std::string text = Text();
  if (saved_ >= 0) {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  const std::string prefix = std::string(identity_) + ": ";
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0)
      lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

}  // namespace testsupport
