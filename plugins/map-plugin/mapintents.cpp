/*
 * Marks a place or plans a route on the map, with one intent class for each. In both, action runs
 * handleMap, which reads the slots and passes the places to the method that talks to the map, and
 * handleReply words the code. The slot names, the marker for the current position and the log
 * prefix are shared by the two classes.
 */
#include "mapintents.h"

#include <QDebug>

#include <memory>

#include "abilitycode.h"
#include "desktopanswer.h"
#include "imap.h"
#include "tesselabilitymanager.h"

namespace {
const char kMissingSlot[] = "Map Navigation required slot: ";
const QString kStart = QStringLiteral("startLoc.ori_loc");
const QString kEnd = QStringLiteral("endLoc.ori_loc");
const QString kLandmark = QStringLiteral("landmark.ori_loc");
// Compared with slot values, unlike the constants above, which are slot names.
const QString kCurrent = QStringLiteral("CURRENT_ORI_LOC");
} // namespace

MarkLocationIntent::MarkLocationIntent(QObject *parent) : QObject(parent) {}

int MarkLocationIntent::action(const CloudIntent &intent)
{
    return handleReply(handleMap(intent), intent);
}

int MarkLocationIntent::handleMap(const CloudIntent &intent)
{
    QString start, place, landmark;
    // Both slots must be present, although only the end is marked. The check stops at the first
    // missing slot, so one request logs at most one of them.
    if (!DesktopAnswer::requiredSlot(intent, kStart, start, kMissingSlot)
        || !DesktopAnswer::requiredSlot(intent, kEnd, place, kMissingSlot))
        return RET_SLOT_MISSING;
    // The landmark is optional: its absence is logged and the request goes on.
    if (!intent.getSlotValueByName(kLandmark, landmark))
        qDebug().noquote() << "Map Navigation no slot: " + kLandmark;
    // The marker in either slot refuses the request. The start is not compared, so a start at the
    // current position with a named end is still marked.
    if (landmark == kCurrent || place == kCurrent)
        return ERR_CURRENT_LOCATION;
    return mapLocate(place);
}

int MarkLocationIntent::mapLocate(const QString &location)
{
    // Repeats the test for callers that reach this method without handleMap.
    if (location == kCurrent)
        return ERR_CURRENT_LOCATION;
    std::unique_ptr<IMap> map(TesselAbilityManager::instance()->createMap());
    return map->markLocation(location);
}

// ERR_MAP_FAILED is passed as an extra generic code, so it gets the general failure text and needs
// no entry here.
int MarkLocationIntent::handleReply(int code, const CloudIntent &)
{
    return DesktopAnswer::answer(m_reply, code,
                                 {
                                     {ERR_CURRENT_LOCATION, "抱歉，无法获取当前位置，暂不支持包含当前位置的定位。"},
                                     {RET_OK, "已在浏览器地图上标记查询的位置。"},
                                 },
                                 {}, {ERR_MAP_FAILED});
}

NavigationIntent::NavigationIntent(QObject *parent) : QObject(parent) {}

int NavigationIntent::action(const CloudIntent &intent)
{
    return handleReply(handleMap(intent), intent);
}

int NavigationIntent::handleMap(const CloudIntent &intent)
{
    QString start, end;
    // A missing start ends the request before the end is looked up.
    if (!DesktopAnswer::requiredSlot(intent, kStart, start, kMissingSlot)
        || !DesktopAnswer::requiredSlot(intent, kEnd, end, kMissingSlot))
        return RET_SLOT_MISSING;
    return mapNavigation(start, end);
}

// A route needs both places, so the marker at either end refuses it. The test comes before the map
// object is created, so a refused request costs no map call.
int NavigationIntent::mapNavigation(const QString &from, const QString &to)
{
    if (from == kCurrent || to == kCurrent)
        return ERR_CURRENT_LOCATION;
    // Lives only until the method returns; each request creates its own.
    std::unique_ptr<IMap> map(TesselAbilityManager::instance()->createMap());
    return map->navigation(from, to);
}

// Differs from the marking reply only in its two texts.
int NavigationIntent::handleReply(int code, const CloudIntent &)
{
    return DesktopAnswer::answer(m_reply, code,
                                 {
                                     {ERR_CURRENT_LOCATION, "抱歉，无法获取当前位置，暂不支持包含当前位置的导航。"},
                                     {RET_OK, "已在浏览器地图上为您规划导航路线。"},
                                 },
                                 {}, {ERR_MAP_FAILED});
}
