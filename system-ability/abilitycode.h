#pragma once

// Results of the ability operations: 0 is success, each ability fails with
// codes from its own band. The plugins choose their answers by these numbers,
// so they never change (two of them serve two abilities: -11001, -11701).
enum AbilityCode : int {
    RET_OK = 0,
    RET_NOT_IMPLEMENTED = -23,

    // ILauncher, IProcess
    ERR_LAUNCH_FAILED = -10001,
    ERR_FILE_NOT_EXIST = -10002,
    ERR_NO_DEFAULT_APP = -10003,
    ERR_NOT_DESKTOP_FILE = -10004,
    ERR_NOT_EXECUTABLE = -10005,
    ERR_LAUNCHER_FAILED = -11901,

    // IWindowsManager
    ERR_WORKSPACE_TOO_HIGH = -10401,
    ERR_WORKSPACE_TOO_LOW = -10402,
    ERR_WM_CALL_FAILED = -10403,

    // IDesktop
    ERR_DESKTOP_CALL_FAILED = -11601,
    ERR_WALLPAPER_LIST_INVALID = -11602,
    ERR_WALLPAPER_SWITCH_FAILED = -11603,

    // IShutdownRequest
    ERR_LOCK_SCREEN_FAILED = -11701,
    ERR_SHUTDOWN_FRONT_FAILED = -12001,

    // IFileManager
    ERR_SHOW_FOLDER_FAILED = -13001,

    // IBrowser, IMap
    ERR_NO_KEYWORD = -10201,
    ERR_BROWSER_FAILED = -10202,
    ERR_MAP_FAILED = -11401,

    // ICapture, IManual, IMail
    ERR_MANUAL_FAILED = -11001,
    ERR_MAIL_CLIENT_MISSING = -11201,
    ERR_MAIL_CLIENT_NOT_EXECUTABLE = -11202,
    ERR_CAPTURE_FAILED = -12101,
    ERR_RECORDER_MISSING = -12102,
    ERR_RECORDER_NOT_EXECUTABLE = -12103,

    // IAppStore
    ERR_APPSTORE_FAILED = -15001,
    ERR_APP_MULTIPLE = -15002,
    ERR_APP_NOT_FOUND = -15003,
    ERR_APP_NOT_INSTALLED = -15004,
    ERR_APP_INSTALLED = -15005,
    ERR_APP_IS_LATEST = -15006,
    ERR_APPSTORE_NETWORK = -15007,

    // ISchedule (the lock screen's number), IVoiceMemo
    ERR_VOICE_MEMO_FAILED = -17001,

    // ISystemSetting
    ERR_DEVICE_STATE_FAILED = -1001,
    ERR_SETTING_CALL_FAILED = -10601,
    ERR_DEVICE_MISSING = -10602,
    ERR_DEVICE_NOT_UNIQUE = -10603,
    ERR_ALREADY_ON = -10605,
    ERR_ALREADY_OFF = -10606,
    ERR_CONTROL_CENTER_PAGE_FAILED = -10612,
};
