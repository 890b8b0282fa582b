#pragma once
// The topic catalogue of the device: one constant per topic, the same set in every process of the panel.
//
// Identity matters: a topic is recognised by the address held in its constant, so identical topics of several
// handlers are subscribed once. Always use these constants, never a literal copy of their text. The constants
// are defined in one translation unit; read-only after static initialisation, safe from any thread.
//
// The topics themselves, constant and text, are listed once in bus/topic_list.inc; the declarations here, the
// definitions, the count and the table `kAll` are all made from that list.

namespace bus::topic {

// Number of topics in the catalogue.
inline constexpr int kCount = 0
#define UPDATER_TOPIC(name, text) +1
#include "bus/topic_list.inc"
#undef UPDATER_TOPIC
    ;

// One constant per line of the list, e.g. kUpdaterCameraStatus ("updater/camera/status").
#define UPDATER_TOPIC(name, text) extern const char* const name;
#include "bus/topic_list.inc"
#undef UPDATER_TOPIC

// Every constant above, in catalogue order, for tools and tests (the process uses the constants one by one).
extern const char* const kAll[kCount];

}  // namespace bus::topic
