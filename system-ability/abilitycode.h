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
};
