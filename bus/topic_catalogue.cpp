#include "bus/topic_catalogue.h"

namespace topic {

// migration
const char* const kMigrationDowngradeStart = "migration/downgrade/start";
const char* const kMigrationDowngradeVersions = "migration/downgrade/versions";

// device
const char* const kDeviceLineVoltageCheck = "device/line/voltage/check";
const char* const kDeviceLineVoltageStatus = "device/line/voltage/status";
const char* const kDeviceUkdCheck = "device/ukd/check";
const char* const kDeviceUkdStatus = "device/ukd/status";
const char* const kDeviceBackupNotify = "device/backup/notify";
const char* const kDeviceBackupCallaliaseWait = "device/backup/callaliase/wait";
const char* const kDeviceBackupCallaliaseSet = "device/backup/callaliase/set";
const char* const kDeviceBackupCallaliaseGet = "device/backup/callaliase/get";
const char* const kDeviceBackupSet = "device/backup/set";
const char* const kDeviceBackupGet = "device/backup/get";
const char* const kDeviceBackupRequest = "device/backup/request";
const char* const kDeviceHardreset = "device/hardreset";
const char* const kDeviceClear = "device/clear";
const char* const kDeviceDoSet = "device/do/set";
const char* const kDeviceDoGet = "device/do/get";
const char* const kDeviceDoRefresh = "device/do/refresh";
const char* const kDeviceDiGet = "device/di/get";
const char* const kDeviceDiRefresh = "device/di/refresh";
const char* const kDeviceInfo = "device/info";
const char* const kDeviceInfoRefresh = "device/info/refresh";

// settings
const char* const kSettingsWebrtcSet = "settings/webrtc/set";
const char* const kSettingsWebrtcGet = "settings/webrtc/get";
const char* const kSettingsIncomingSet = "settings/incoming/set";
const char* const kSettingsIncomingGet = "settings/incoming/get";
const char* const kSettingsVlmevents204Get = "settings/vlmevents204/get";
const char* const kSettingsVlmevents204Set = "settings/vlmevents204/set";
const char* const kSettingsSecurityGet = "settings/security/get";
const char* const kSettingsSecuritySet = "settings/security/set";
const char* const kSettingsDisplayGet = "settings/display/get";
const char* const kSettingsDisplaySet = "settings/display/set";
const char* const kSettingsMotiondetectionGet = "settings/motiondetection/get";
const char* const kSettingsMotiondetectionSet = "settings/motiondetection/set";
const char* const kSettingsFacedetectionGet = "settings/facedetection/get";
const char* const kSettingsFacedetectionSet = "settings/facedetection/set";
const char* const kSettingsBackupGet = "settings/backup/get";
const char* const kSettingsBackupSet = "settings/backup/set";
const char* const kSettingsUpdatesFtpGet = "settings/updates/ftp/get";
const char* const kSettingsUpdatesFtpSet = "settings/updates/ftp/set";
const char* const kSettingsSyslogGet = "settings/syslog/get";
const char* const kSettingsSyslogSet = "settings/syslog/set";
const char* const kSettingsPhotoeventsFtpGet = "settings/photoevents/ftp/get";
const char* const kSettingsPhotoeventsFtpSet = "settings/photoevents/ftp/set";
const char* const kSettingsPhotoeventsGet = "settings/photoevents/get";
const char* const kSettingsPhotoeventsSet = "settings/photoevents/set";
const char* const kSettingsTimeGet = "settings/time/get";
const char* const kSettingsTimeSet = "settings/time/set";
const char* const kSettingsLanGet = "settings/lan/get";
const char* const kSettingsLanSet = "settings/lan/set";
const char* const kSettingsBleSet = "settings/ble/set";
const char* const kSettingsBleGet = "settings/ble/get";
const char* const kSettingsModeUkdnotifySet = "settings/mode/ukdnotify/set";
const char* const kSettingsModeUkdnotifyGet = "settings/mode/ukdnotify/get";
const char* const kSettingsModeInterfacesSet = "settings/mode/interfaces/set";
const char* const kSettingsModeInterfacesGet = "settings/mode/interfaces/get";
const char* const kSettingsModeFreepassageSet = "settings/mode/freepassage/set";
const char* const kSettingsModeFreepassageGet = "settings/mode/freepassage/get";
const char* const kSettingsModeDooropenanykeySet = "settings/mode/dooropenanykey/set";
const char* const kSettingsModeDooropenanykeyGet = "settings/mode/dooropenanykey/get";
const char* const kSettingsModeAutokeycollectionSet = "settings/mode/autokeycollection/set";
const char* const kSettingsModeAutokeycollectionGet = "settings/mode/autokeycollection/get";
const char* const kSettingsNfcsecureSet = "settings/nfcsecure/set";
const char* const kSettingsNfcreaderGet = "settings/nfcreader/get";
const char* const kSettingsNfcreaderSet = "settings/nfcreader/set";
const char* const kSettingsWiegandreaderGet = "settings/wiegandreader/get";
const char* const kSettingsWiegandreaderSet = "settings/wiegandreader/set";
const char* const kSettingsIotSet = "settings/iot/set";
const char* const kSettingsIotGet = "settings/iot/get";
const char* const kSettingsIotCertsRenew = "settings/iot/certs/renew";
const char* const kSettingsCommonSet = "settings/common/set";
const char* const kSettingsCommonGet = "settings/common/get";
const char* const kSettingsDeviceioSet = "settings/deviceio/set";
const char* const kSettingsDeviceioGet = "settings/deviceio/get";
const char* const kSettingsOsdSet = "settings/osd/set";
const char* const kSettingsOsdGet = "settings/osd/get";
const char* const kSettingsVideoSet = "settings/video/set";
const char* const kSettingsVideoGet = "settings/video/get";
const char* const kSettingsUkdSet = "settings/ukd/set";
const char* const kSettingsUkdGet = "settings/ukd/get";
const char* const kSettingsPortsSet = "settings/ports/set";
const char* const kSettingsPortsGet = "settings/ports/get";
const char* const kSettingsAudiortspSet = "settings/audiortsp/set";
const char* const kSettingsAudiortspGet = "settings/audiortsp/get";
const char* const kSettingsAudionotifySet = "settings/audionotify/set";
const char* const kSettingsAudionotifyGet = "settings/audionotify/get";
const char* const kSettingsAudioappSet = "settings/audioapp/set";
const char* const kSettingsAudioappGet = "settings/audioapp/get";
const char* const kSettingsAudioSet = "settings/audio/set";
const char* const kSettingsAudioGet = "settings/audio/get";
const char* const kSettingsSipSet = "settings/sip/set";
const char* const kSettingsSipGet = "settings/sip/get";

// webrtc
const char* const kWebrtcIceCandidate = "webrtc/ice/candidate";
const char* const kWebrtcSdpSet = "webrtc/sdp/set";
const char* const kWebrtcSdpGet = "webrtc/sdp/get";
const char* const kWebrtcPong = "webrtc/pong";
const char* const kWebrtcPing = "webrtc/ping";
const char* const kWebrtcClose = "webrtc/close";
const char* const kWebrtcOpen = "webrtc/open";

// factoryid
const char* const kFactoryidRead = "factoryid/read";

// tools
const char* const kToolsNetworkutilitiesResponse = "tools/networkutilities/response";
const char* const kToolsNetworkutilitiesRequest = "tools/networkutilities/request";

// https
const char* const kHttpsCertsSet = "https/certs/set";

// controls
const char* const kControlsInfrared = "controls/infrared";
const char* const kControlsGatemodeUnlock = "controls/gatemode/unlock";
const char* const kControlsAliasUnlock = "controls/alias/unlock";
const char* const kControlsSystemRestart = "controls/system/restart";
const char* const kControlsScriptSignal = "controls/script/signal";
const char* const kControlsScriptCmd = "controls/script/cmd";
const char* const kControlsFacedetection = "controls/facedetection";
const char* const kControlsSipUnlock = "controls/sip/unlock";
const char* const kControlsSipPickup = "controls/sip/pickup";
const char* const kControlsSipIncoming = "controls/sip/incoming";
const char* const kControlsSipCancelAlias = "controls/sip/cancel/alias";
const char* const kControlsSipCancel = "controls/sip/cancel";
const char* const kControlsSipDialAlias = "controls/sip/dial/alias";
const char* const kControlsSipDialDual = "controls/sip/dial/dual";
const char* const kControlsSipDialLocal = "controls/sip/dial/local";
const char* const kControlsSipDialGatemode = "controls/sip/dial/gatemode";
const char* const kControlsSipDial = "controls/sip/dial";

// image
const char* const kImageRequest = "image/request";
const char* const kImageGet = "image/get";
const char* const kImageUpload = "image/upload";

// sound
const char* const kSoundDelete = "sound/delete";
const char* const kSoundUploadEndconversation = "sound/upload/endconversation";
const char* const kSoundUploadNotifytenants = "sound/upload/notifytenants";
const char* const kSoundUploadExtremesituat = "sound/upload/extremesituat";
const char* const kSoundUploadCustomsituat = "sound/upload/customsituat";
const char* const kSoundUploadRinging = "sound/upload/ringing";
const char* const kSoundUploadKeypressed = "sound/upload/keypressed";
const char* const kSoundUploadError = "sound/upload/error";
const char* const kSoundUploadDopen = "sound/upload/dopen";
const char* const kSoundMessage = "sound/message";

// logs
const char* const kLogsPassingClear = "logs/passing/clear";
const char* const kLogsPassing = "logs/passing";
const char* const kLogsPassingRetrieve = "logs/passing/retrieve";
const char* const kLogsCallingClear = "logs/calling/clear";
const char* const kLogsCalling = "logs/calling";
const char* const kLogsCallingRetrieve = "logs/calling/retrieve";
const char* const kLogsMessageWeb = "logs/message/web";
const char* const kLogsMessageRetrieve = "logs/message/retrieve";
const char* const kLogsMessage = "logs/message";

// vlan
const char* const kVlanInterfacesList = "vlan/interfaces/list";
const char* const kVlanInterfacesListRetrieve = "vlan/interfaces/list/retrieve";
const char* const kVlanListChanged = "vlan/list/changed";
const char* const kVlanList = "vlan/list";
const char* const kVlanListDelete = "vlan/list/delete";
const char* const kVlanListUpdate = "vlan/list/update";
const char* const kVlanListAdd = "vlan/list/add";
const char* const kVlanListRetrieve = "vlan/list/retrieve";

// route
const char* const kRouteListChanged = "route/list/changed";
const char* const kRouteList = "route/list";
const char* const kRouteListDelete = "route/list/delete";
const char* const kRouteListUpdate = "route/list/update";
const char* const kRouteListAdd = "route/list/add";
const char* const kRouteListRetrieve = "route/list/retrieve";

// datetime
const char* const kDatetimeCurrentSet = "datetime/current/set";

// iot
const char* const kIotResponsesWebrtcPong = "iot/responses/webrtc_pong";
const char* const kIotResponsesWebrtcSdpSet = "iot/responses/webrtc_sdp_set";
const char* const kIotRequestsWebrtcIceCandidate = "iot/requests/webrtc_ice_candidate";
const char* const kIotRequestsWebrtcSdpGet = "iot/requests/webrtc_sdp_get";
const char* const kIotRequestsWebrtcPing = "iot/requests/webrtc_ping";
const char* const kIotRequestsWebrtcClose = "iot/requests/webrtc_close";
const char* const kIotRequestsWebrtcOpen = "iot/requests/webrtc_open";
const char* const kIotUpdates = "iot/updates";
const char* const kIotStatusesDeviceStatus = "iot/statuses/device_status";
const char* const kIotResponsesSnapshot = "iot/responses/snapshot";
const char* const kIotResponses = "iot/responses";
const char* const kIotRequestsSetSipChannel = "iot/requests/set_sip_channel";
const char* const kIotRequestsGetSipChannel = "iot/requests/get_sip_channel";
const char* const kIotRequestsGetCustomImage = "iot/requests/get_custom_image";
const char* const kIotRequestsSetVideoChannels = "iot/requests/set_video_channels";
const char* const kIotRequestsSetCustomImage = "iot/requests/set_custom_image";
const char* const kIotRequestsSetServiceCallButton = "iot/requests/set_service_call_button";
const char* const kIotRequestsSetWebrtc = "iot/requests/set_webrtc";
const char* const kIotRequestsSetInputsProfile = "iot/requests/set_inputs_profile";
const char* const kIotRequestsSetRelayProfile = "iot/requests/set_relay_profile";
const char* const kIotRequestsSetSl3Profile = "iot/requests/set_sl3_profile";
const char* const kIotRequestsSetSl0Profile = "iot/requests/set_sl0_profile";
const char* const kIotRequestsDelCodes = "iot/requests/del_codes";
const char* const kIotRequestsAddCodes = "iot/requests/add_codes";
const char* const kIotRequestsSetCodes = "iot/requests/set_codes";
const char* const kIotRequestsDelKeys = "iot/requests/del_keys";
const char* const kIotRequestsAddKeys = "iot/requests/add_keys";
const char* const kIotRequestsSetKeys = "iot/requests/set_keys";
const char* const kIotRequestsDelAliases = "iot/requests/del_aliases";
const char* const kIotRequestsAddAliases = "iot/requests/add_aliases";
const char* const kIotRequestsSetAliases = "iot/requests/set_aliases";
const char* const kIotRequestsSetFaceDetection = "iot/requests/set_face_detection";
const char* const kIotRequestsSetSip = "iot/requests/set_sip";
const char* const kIotRequestsSetTime = "iot/requests/set_time";
const char* const kIotRequestsSnapshot = "iot/requests/snapshot";
const char* const kIotRequestsUnlock = "iot/requests/unlock";

// apart_ranges
const char* const kApartRangesDeleteAll = "apart_ranges/delete/all";
const char* const kApartRangesDelete = "apart_ranges/delete";
const char* const kApartRangesUpdate = "apart_ranges/update";
const char* const kApartRangesAdd = "apart_ranges/add";
const char* const kApartRangesList = "apart_ranges/list";
const char* const kApartRangesListChanged = "apart_ranges/list/changed";
const char* const kApartRangesListRetrieve = "apart_ranges/list/retrieve";

// aliases
const char* const kAliasesFilterUnlockcode = "aliases/filter/unlockcode";
const char* const kAliasesFilterAccesskey = "aliases/filter/accesskey";
const char* const kAliasesFilterAlias = "aliases/filter/alias";
const char* const kAliasesDeleteAll = "aliases/delete/all";
const char* const kAliasesDeleteFromApi = "aliases/delete_from_api";
const char* const kAliasesDelete = "aliases/delete";
const char* const kAliasesSettingsUpdateAll = "aliases/settings/update/all";
const char* const kAliasesSettingsListUpdate = "aliases/settings/list/update";
const char* const kAliasesSettingsUpdate = "aliases/settings/update";
const char* const kAliasesUpdate = "aliases/update";
const char* const kAliasesAdd = "aliases/add";
const char* const kAliasesListFiltered = "aliases/list/filtered";
const char* const kAliasesSettingsListChanged = "aliases/settings/list/changed";
const char* const kAliasesSettingsRetrieve = "aliases/settings/retrieve";
const char* const kAliasesSettingsListRetrieve = "aliases/settings/list/retrieve";
const char* const kAliasesSettings = "aliases/settings";
const char* const kAliasesSettingsList = "aliases/settings/list";
const char* const kAliasesList = "aliases/list";
const char* const kAliasesListChanged = "aliases/list/changed";
const char* const kAliasesListRetrieve = "aliases/list/retrieve";

// users
const char* const kUsersListRights = "users/list/rights";
const char* const kUsersSetPassword = "users/set/password";
const char* const kUsersDelete = "users/delete";
const char* const kUsersUpdate = "users/update";
const char* const kUsersAdd = "users/add";
const char* const kUsersListRtsp = "users/list/rtsp";
const char* const kUsersList = "users/list";
const char* const kUsersListRetrieveRtsp = "users/list/retrieve/rtsp";
const char* const kUsersListRetrieve = "users/list/retrieve";

// rtsp
const char* const kRtspClientList = "rtsp/client/list";
const char* const kRtspClientListRetrieve = "rtsp/client/list/retrieve";

// events
const char* const kEventsNighttimeStarted = "events/nighttime/started";
const char* const kEventsDaytimeStarted = "events/daytime/started";
const char* const kEventsFacedetection = "events/facedetection";
const char* const kEventsDevice = "events/device";
const char* const kEventsAccess = "events/access";
const char* const kEventsMotionState = "events/motion_state";
const char* const kEventsMotion = "events/motion";
const char* const kEventsSyslog = "events/syslog";
const char* const kEventsCall = "events/call";
const char* const kEventsSipIncoming = "events/sip/incoming";
const char* const kEventsSipRegistration = "events/sip/registration";
const char* const kEventsSip = "events/sip";

// updater
const char* const kUpdaterCameraStatus = "updater/camera/status";
const char* const kUpdaterCameraChunkResponse = "updater/camera/chunk/response";
const char* const kUpdaterCameraChunkPut = "updater/camera/chunk/put";

const char* const kAll[kCount] = {
    kMigrationDowngradeStart,
    kMigrationDowngradeVersions,
    kDeviceLineVoltageCheck,
    kDeviceLineVoltageStatus,
    kDeviceUkdCheck,
    kDeviceUkdStatus,
    kDeviceBackupNotify,
    kDeviceBackupCallaliaseWait,
    kDeviceBackupCallaliaseSet,
    kDeviceBackupCallaliaseGet,
    kDeviceBackupSet,
    kDeviceBackupGet,
    kDeviceBackupRequest,
    kDeviceHardreset,
    kDeviceClear,
    kDeviceDoSet,
    kDeviceDoGet,
    kDeviceDoRefresh,
    kDeviceDiGet,
    kDeviceDiRefresh,
    kDeviceInfo,
    kDeviceInfoRefresh,
    kSettingsWebrtcSet,
    kSettingsWebrtcGet,
    kSettingsIncomingSet,
    kSettingsIncomingGet,
    kSettingsVlmevents204Get,
    kSettingsVlmevents204Set,
    kSettingsSecurityGet,
    kSettingsSecuritySet,
    kSettingsDisplayGet,
    kSettingsDisplaySet,
    kSettingsMotiondetectionGet,
    kSettingsMotiondetectionSet,
    kSettingsFacedetectionGet,
    kSettingsFacedetectionSet,
    kSettingsBackupGet,
    kSettingsBackupSet,
    kSettingsUpdatesFtpGet,
    kSettingsUpdatesFtpSet,
    kSettingsSyslogGet,
    kSettingsSyslogSet,
    kSettingsPhotoeventsFtpGet,
    kSettingsPhotoeventsFtpSet,
    kSettingsPhotoeventsGet,
    kSettingsPhotoeventsSet,
    kSettingsTimeGet,
    kSettingsTimeSet,
    kSettingsLanGet,
    kSettingsLanSet,
    kSettingsBleSet,
    kSettingsBleGet,
    kSettingsModeUkdnotifySet,
    kSettingsModeUkdnotifyGet,
    kSettingsModeInterfacesSet,
    kSettingsModeInterfacesGet,
    kSettingsModeFreepassageSet,
    kSettingsModeFreepassageGet,
    kSettingsModeDooropenanykeySet,
    kSettingsModeDooropenanykeyGet,
    kSettingsModeAutokeycollectionSet,
    kSettingsModeAutokeycollectionGet,
    kSettingsNfcsecureSet,
    kSettingsNfcreaderGet,
    kSettingsNfcreaderSet,
    kSettingsWiegandreaderGet,
    kSettingsWiegandreaderSet,
    kSettingsIotSet,
    kSettingsIotGet,
    kSettingsIotCertsRenew,
    kSettingsCommonSet,
    kSettingsCommonGet,
    kSettingsDeviceioSet,
    kSettingsDeviceioGet,
    kSettingsOsdSet,
    kSettingsOsdGet,
    kSettingsVideoSet,
    kSettingsVideoGet,
    kSettingsUkdSet,
    kSettingsUkdGet,
    kSettingsPortsSet,
    kSettingsPortsGet,
    kSettingsAudiortspSet,
    kSettingsAudiortspGet,
    kSettingsAudionotifySet,
    kSettingsAudionotifyGet,
    kSettingsAudioappSet,
    kSettingsAudioappGet,
    kSettingsAudioSet,
    kSettingsAudioGet,
    kSettingsSipSet,
    kSettingsSipGet,
    kWebrtcIceCandidate,
    kWebrtcSdpSet,
    kWebrtcSdpGet,
    kWebrtcPong,
    kWebrtcPing,
    kWebrtcClose,
    kWebrtcOpen,
    kFactoryidRead,
    kToolsNetworkutilitiesResponse,
    kToolsNetworkutilitiesRequest,
    kHttpsCertsSet,
    kControlsInfrared,
    kControlsGatemodeUnlock,
    kControlsAliasUnlock,
    kControlsSystemRestart,
    kControlsScriptSignal,
    kControlsScriptCmd,
    kControlsFacedetection,
    kControlsSipUnlock,
    kControlsSipPickup,
    kControlsSipIncoming,
    kControlsSipCancelAlias,
    kControlsSipCancel,
    kControlsSipDialAlias,
    kControlsSipDialDual,
    kControlsSipDialLocal,
    kControlsSipDialGatemode,
    kControlsSipDial,
    kImageRequest,
    kImageGet,
    kImageUpload,
    kSoundDelete,
    kSoundUploadEndconversation,
    kSoundUploadNotifytenants,
    kSoundUploadExtremesituat,
    kSoundUploadCustomsituat,
    kSoundUploadRinging,
    kSoundUploadKeypressed,
    kSoundUploadError,
    kSoundUploadDopen,
    kSoundMessage,
    kLogsPassingClear,
    kLogsPassing,
    kLogsPassingRetrieve,
    kLogsCallingClear,
    kLogsCalling,
    kLogsCallingRetrieve,
    kLogsMessageWeb,
    kLogsMessageRetrieve,
    kLogsMessage,
    kVlanInterfacesList,
    kVlanInterfacesListRetrieve,
    kVlanListChanged,
    kVlanList,
    kVlanListDelete,
    kVlanListUpdate,
    kVlanListAdd,
    kVlanListRetrieve,
    kRouteListChanged,
    kRouteList,
    kRouteListDelete,
    kRouteListUpdate,
    kRouteListAdd,
    kRouteListRetrieve,
    kDatetimeCurrentSet,
    kIotResponsesWebrtcPong,
    kIotResponsesWebrtcSdpSet,
    kIotRequestsWebrtcIceCandidate,
    kIotRequestsWebrtcSdpGet,
    kIotRequestsWebrtcPing,
    kIotRequestsWebrtcClose,
    kIotRequestsWebrtcOpen,
    kIotUpdates,
    kIotStatusesDeviceStatus,
    kIotResponsesSnapshot,
    kIotResponses,
    kIotRequestsSetSipChannel,
    kIotRequestsGetSipChannel,
    kIotRequestsGetCustomImage,
    kIotRequestsSetVideoChannels,
    kIotRequestsSetCustomImage,
    kIotRequestsSetServiceCallButton,
    kIotRequestsSetWebrtc,
    kIotRequestsSetInputsProfile,
    kIotRequestsSetRelayProfile,
    kIotRequestsSetSl3Profile,
    kIotRequestsSetSl0Profile,
    kIotRequestsDelCodes,
    kIotRequestsAddCodes,
    kIotRequestsSetCodes,
    kIotRequestsDelKeys,
    kIotRequestsAddKeys,
    kIotRequestsSetKeys,
    kIotRequestsDelAliases,
    kIotRequestsAddAliases,
    kIotRequestsSetAliases,
    kIotRequestsSetFaceDetection,
    kIotRequestsSetSip,
    kIotRequestsSetTime,
    kIotRequestsSnapshot,
    kIotRequestsUnlock,
    kApartRangesDeleteAll,
    kApartRangesDelete,
    kApartRangesUpdate,
    kApartRangesAdd,
    kApartRangesList,
    kApartRangesListChanged,
    kApartRangesListRetrieve,
    kAliasesFilterUnlockcode,
    kAliasesFilterAccesskey,
    kAliasesFilterAlias,
    kAliasesDeleteAll,
    kAliasesDeleteFromApi,
    kAliasesDelete,
    kAliasesSettingsUpdateAll,
    kAliasesSettingsListUpdate,
    kAliasesSettingsUpdate,
    kAliasesUpdate,
    kAliasesAdd,
    kAliasesListFiltered,
    kAliasesSettingsListChanged,
    kAliasesSettingsRetrieve,
    kAliasesSettingsListRetrieve,
    kAliasesSettings,
    kAliasesSettingsList,
    kAliasesList,
    kAliasesListChanged,
    kAliasesListRetrieve,
    kUsersListRights,
    kUsersSetPassword,
    kUsersDelete,
    kUsersUpdate,
    kUsersAdd,
    kUsersListRtsp,
    kUsersList,
    kUsersListRetrieveRtsp,
    kUsersListRetrieve,
    kRtspClientList,
    kRtspClientListRetrieve,
    kEventsNighttimeStarted,
    kEventsDaytimeStarted,
    kEventsFacedetection,
    kEventsDevice,
    kEventsAccess,
    kEventsMotionState,
    kEventsMotion,
    kEventsSyslog,
    kEventsCall,
    kEventsSipIncoming,
    kEventsSipRegistration,
    kEventsSip,
    kUpdaterCameraStatus,
    kUpdaterCameraChunkResponse,
    kUpdaterCameraChunkPut,
};

}  // namespace topic
