#include "bus/topic_handler.h"

#include <cstring>

namespace bus {

bool TopicHandler::HandlesTopic(const char* topic) const {
  if (topic == nullptr)
    return false;
  for (const char* entry : topics_) {
    if (entry != nullptr && std::strcmp(entry, topic) == 0)
      return true;
  }
  return false;
}

}  // namespace bus
