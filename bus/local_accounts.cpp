#include "bus/local_accounts.h"

#include <cstring>

namespace bus::account {

const char* const kSuffix = "_lcl";

const LocalAccount kPanelApp = {"PanelApp",
                                "topic read migration/# \n"
                                "topic read settings/# \n"
                                "topic readwrite device/# \n"
                                "topic readwrite controls/# \n"
                                "topic readwrite aliases/# \n"
                                "topic readwrite apart_ranges/# \n"
                                "topic readwrite users/# \n"
                                "topic readwrite logs/# \n"
                                "topic write events/# \n"
                                "topic write sound/message \n"
                                "topic write image/request \n"
                                "topic readwrite factoryid/read \n"
                                "topic read datetime/current/set"};

const LocalAccount kSipAgent = {"SipAgent",
                                "topic read migration/# \n"
                                "topic read settings/sip/get \n"
                                "topic read settings/incoming/get \n"
                                "topic readwrite controls/sip/# \n"
                                "topic write events/sip/# \n"
                                "topic write events/call \n"
                                "topic read aliases/list \n"
                                "topic write logs/calling"};

const LocalAccount kRtspServer = {"RtspServer",
                                  "topic read settings/audiortsp/get \n"
                                  "topic read settings/video/get \n"
                                  "topic read users/list/rtsp \n"
                                  "topic write users/list/retrieve/rtsp \n"
                                  "topic readwrite rtsp/#"};

const LocalAccount kUpdater = {"Updater",
                               "topic readwrite updater/camera/chunk/response \n"
                               "topic readwrite updater/camera/chunk/put \n"
                               "topic readwrite updater/camera/status \n"
                               "topic write device/hardreset \n"
                               "topic write events/syslog \n"
                               "topic read settings/syslog/get \n"
                               "topic write migration/downgrade/versions"};

const LocalAccount kMedia = {"Media",
                             "topic read settings/audio/get \n"
                             "topic read settings/audioapp/get \n"
                             "topic read settings/video/get \n"
                             "topic read settings/osd/get \n"
                             "topic read settings/display/get \n"
                             "topic read sound/message \n"
                             "topic read controls/sip/# \n"
                             "topic write events/device"};

const LocalAccount kImageProcessing = {"ImageProcessing",
                                       "topic read settings/motiondetection/get \n"
                                       "topic read settings/facedetection/get \n"
                                       "topic read settings/photoevents/# \n"
                                       "topic readwrite image/# \n"
                                       "topic write events/motion \n"
                                       "topic write events/motion_state \n"
                                       "topic write events/facedetection"};

const LocalAccount kSystemConfigurator = {"SystemConfigurator",
                                          "topic readwrite settings/# \n"
                                          "topic read migration/# \n"
                                          "topic readwrite vlan/# \n"
                                          "topic readwrite route/# \n"
                                          "topic readwrite device/backup/# \n"
                                          "topic read datetime/current/set \n"
                                          "topic read https/certs/set \n"
                                          "topic readwrite tools/# \n"
                                          "topic write events/nighttime/started \n"
                                          "topic write events/daytime/started"};

const LocalAccount kSoundNotifier = {"SoundNotifier",
                                     "topic read settings/audionotify/get \n"
                                     "topic readwrite sound/# \n"
                                     "topic read events/access \n"
                                     "topic read events/call"};

const LocalAccount kPanelApi = {"PanelApi",
                                "topic write updater/camera/chunk/put \n"
                                "topic read updater/camera/chunk/response \n"
                                "topic read updater/camera/status \n"
                                "topic readwrite settings/# \n"
                                "topic write controls/# \n"
                                "topic readwrite device/# \n"
                                "topic readwrite aliases/# \n"
                                "topic readwrite apart_ranges/# \n"
                                "topic readwrite users/# \n"
                                "topic readwrite logs/# \n"
                                "topic readwrite vlan/# \n"
                                "topic readwrite route/# \n"
                                "topic readwrite sound/# \n"
                                "topic readwrite image/# \n"
                                "topic readwrite iot/# \n"
                                "topic read events/# \n"
                                "topic write datetime/current/set"};

const LocalAccount kFaceIdentification = {"FaceIdentification",
                                          "topic read settings/facedetection/get \n"
                                          "topic read controls/facedetection \n"
                                          "topic read image/get \n"
                                          "topic write events/facedetection"};

const LocalAccount kOnvifService = {"OnvifService",
                                    "topic read settings/video/get \n"
                                    "topic read settings/lan/get \n"
                                    "topic read settings/time/get \n"
                                    "topic read users/list \n"
                                    "topic write users/list/retrieve \n"
                                    "topic read events/motion"};

const LocalAccount kHttpServer = {"HttpServer",
                                  "topic read settings/lan/get \n"
                                  "topic read settings/ports/get \n"
                                  "topic read settings/security/get \n"
                                  "topic https/certs/set \n"
                                  "topic read users/list \n"
                                  "topic write users/list/retrieve"};

const LocalAccount kWebrtcAgent = {"WebrtcAgent",
                                   "topic read settings/webrtc/get \n"
                                   "topic webrtc/# \n"
                                   "topic read iot/requests/# \n"
                                   "topic write iot/responses/#"};

const LocalAccount* const kTable[kCount] = {
    &kPanelApp,        &kSipAgent,           &kRtspServer,    &kUpdater,  &kMedia,
    &kImageProcessing, &kSystemConfigurator, &kSoundNotifier, &kPanelApi, &kFaceIdentification,
    &kOnvifService,    &kHttpServer,         &kWebrtcAgent,
};

const LocalAccount* Find(const char* name) {
  if (name == nullptr)
    return nullptr;
  for (const LocalAccount* row : kTable) {
    if (std::strcmp(row->name, name) == 0)
      return row;
  }
  return nullptr;
}

}  // namespace bus::account
