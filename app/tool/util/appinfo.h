#pragma once

// Names and version the program reports about itself.
namespace AppInfo {

extern const char *const kPackageName;   // "tessel-zirarududoz"
extern const char *const kPackageVersion; // the package version, from the build
extern const char *const kApplicationName; // "TesselZIRarududoz"
extern const char *const kOrganizationName; // "sarnova"
extern const char *const kApplicationVersion; // "0.9"
extern const char *const kDefaultSpeaker; // default voice identifier, from the build

} // namespace AppInfo
