#include "bus/topic_catalogue.h"

namespace bus::topic {

#define UPDATER_TOPIC(name, text) const char* const name = text;
#include "bus/topic_list.inc"
#undef UPDATER_TOPIC

const char* const kAll[kCount] = {
#define UPDATER_TOPIC(name, text) name,
#include "bus/topic_list.inc"
#undef UPDATER_TOPIC
};

}  // namespace bus::topic
