#pragma once

// The OS-control plugin's configuration file (under the root prefix) and the
// prefixes of its keys; the file-manager plugin reads the same file for its
// folders.
namespace OSControlConfig {
constexpr char kFile[] = "/etc/xdg/tessel-zirarududoz-plugins/os-control-plugin.json";
// + application key: the application's desktop file.
constexpr char kAppPathMapping[] = "/OSControl/EXEC_OPEN/AppPathMapping/";
// + category: the MIME type whose default application opens.
constexpr char kMimeMapping[] = "/OSControl/EXEC_OPEN/MimeMapping/";
// + folder name: the folder the file manager shows.
constexpr char kOpenFileMapping[] = "/OSControl/FILE_MANAGER/OpenFileMapping/";
} // namespace OSControlConfig
