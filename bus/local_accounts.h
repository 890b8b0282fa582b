#pragma once
// The local broker accounts of the device: one row per process, each with the access list that the broker
// set-up (tools/busctl) turns into its access-control file. Shared data of the device; this process itself
// reads only the name of its own row. Read-only, safe from any thread.
//
// An access list is lines separated by "\n", each "topic", a blank, an access word ("read", "write" or
// "readwrite"; a line without one grants both), a blank and a topic or a filter ending in "#"; every line but
// the last carries a trailing blank, which is not part of the topic.

namespace bus::account {

struct LocalAccount {
  const char* name;
  const char* accessList;
};

inline constexpr int kCount = 13;

// The rows, in table order.
extern const LocalAccount kPanelApp;            // main panel application
extern const LocalAccount kSipAgent;            // SIP agent
extern const LocalAccount kRtspServer;          // RTSP server
extern const LocalAccount kUpdater;             // this process
extern const LocalAccount kMedia;               // media process
extern const LocalAccount kImageProcessing;     // image processing
extern const LocalAccount kSystemConfigurator;  // system configurator
extern const LocalAccount kSoundNotifier;       // sound notifier
extern const LocalAccount kPanelApi;            // panel API
extern const LocalAccount kFaceIdentification;  // face identification
extern const LocalAccount kOnvifService;        // ONVIF service
extern const LocalAccount kHttpServer;          // HTTP server
extern const LocalAccount kWebrtcAgent;         // WebRTC agent

// The whole table, in the same order.
extern const LocalAccount* const kTable[kCount];

// The account suffix of the device's login scheme: four characters, the first an underscore. It names the
// scheme to the login calls, which only check that it is not empty: no password is made from it (each
// account's password is its own random credential, read from its file).
extern const char* const kSuffix;

// The row named `name`, or null.
const LocalAccount* Find(const char* name);

}  // namespace bus::account
