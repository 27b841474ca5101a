/*
 * Defines the program's constants; the two TZ_ macros have to expand to strings when this source
 * is compiled.
 */
#include "appinfo.h"

namespace AppInfo {

const char *const kPackageName = "tessel-zirarududoz";
const char *const kPackageVersion = TZ_PACKAGE_VERSION;
const char *const kApplicationName = "TesselZIRarududoz";
const char *const kOrganizationName = "sarnova";
const char *const kApplicationVersion = "0.9";
const char *const kDefaultSpeaker = TZ_DEFAULT_SPEAKER;

} // namespace AppInfo
