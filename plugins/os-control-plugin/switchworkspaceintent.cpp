/*
 * Reads a workspace number or step from the slots, turns it into an absolute target and asks the
 * window manager to switch. Values stay in 64 bits until outOfIntRange() has accepted the target,
 * and only then are narrowed to int. The target is stored before the call because handleReply()
 * receives just a code and quotes targetWorkspace in its answer.
 */
#include "switchworkspaceintent.h"

#include <QDebug>
#include <QRegularExpression>

#include <limits>
#include <memory>

#include "abilitycode.h"
#include "intentanswer.h"
#include "iwindowsmanager.h"
#include "tesselabilitymanager.h"

namespace {
const QString kSpaceNumber = QStringLiteral("spaceNumber");
const QString kPrespace = QStringLiteral("prespace");
const QString kNextspace = QStringLiteral("nextspace");
// Far beyond int, so a clamped number still fails the range check, yet small enough that negating
// it or adding an int cannot overflow 64 bits.
constexpr qint64 kSpokenLimit = qint64(1) << 40;

// A workspace number the window manager can be asked for; the code that
// refuses the others.
int outOfIntRange(qint64 number)
{
    // The limits themselves pass: 2147483647 is accepted, 2147483648 is too high. Zero and
    // negative numbers within int also pass and are left to the window manager.
    if (number > std::numeric_limits<int>::max())
        return ERR_WORKSPACE_TOO_HIGH;
    if (number < std::numeric_limits<int>::min())
        return ERR_WORKSPACE_TOO_LOW;
    return RET_OK;
}
} // namespace

SwitchWorkSpaceIntent::SwitchWorkSpaceIntent(QObject *parent) : QObject(parent) {}

qint64 SwitchWorkSpaceIntent::spokenNumber(const QString &value)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok, 10);
    // "3" stays 3, while "5000000000000" is cut to 2^40, which is 1099511627776.
    if (ok)
        return qBound(-kSpokenLimit, number, kSpokenLimit);
    // Digits too many for 64 bits are still a (huge) decimal number.
    static const QRegularExpression decimal(QStringLiteral("^\\s*([+-]?)\\d+\\s*$"));
    // A failed conversion means either overflow or no number at all, and the pattern tells them
    // apart: thirty digits become 2^40, or -2^40 after a minus sign, while "three" gives 0.
    const QRegularExpressionMatch match = decimal.match(value);
    if (!match.hasMatch())
        return 0;
    return match.captured(1) == QLatin1String("-") ? -kSpokenLimit : kSpokenLimit;
}

int SwitchWorkSpaceIntent::action(const CloudIntent &intent)
{
    QString value;
    if (intent.getSlotValueByName(kSpaceNumber, value))
        return handleReply(switchToWorkSpace(spokenNumber(value)), intent);
    if (intent.getSlotValueByName(kPrespace, value))
        return handleReply(switchPrevWorkspace(spokenNumber(value)), intent);
    if (intent.getSlotValueByName(kNextspace, value))
        return handleReply(switchNextWorkspace(spokenNumber(value)), intent);
    qCritical().noquote() << "Switch workspace only can contain: " + kSpaceNumber + " or " + kPrespace + " or "
                                 + kNextspace;
    return IntentAnswer::answerUnsupportedIntent(m_reply);
}

void SwitchWorkSpaceIntent::saveForReply(int number)
{
    targetWorkspace = number;
}

int SwitchWorkSpaceIntent::switchToWorkSpace(qint64 number)
{
    if (const int refused = outOfIntRange(number))
        return refused;
    std::unique_ptr<IWindowsManager> wm(TesselAbilityManager::instance()->createWindowsManager());
    saveForReply(int(number));
    return wm->setCurrentWorkspace(int(number));
}

int SwitchWorkSpaceIntent::switchNextWorkspace(qint64 step)
{
    return switchRelative(step);
}

int SwitchWorkSpaceIntent::switchPrevWorkspace(qint64 step)
{
    // On workspace 5, a prespace of "2" becomes step -2 and target 3.
    return switchRelative(-step);
}

int SwitchWorkSpaceIntent::switchRelative(qint64 step)
{
    std::unique_ptr<IWindowsManager> wm(TesselAbilityManager::instance()->createWindowsManager());
    int current = 0;
    // Without the current number the step has no base, so a failed read returns its own code and
    // nothing is switched.
    const int read = wm->getCurrentWorkspace(current);
    if (read != RET_OK)
        return read;
    // Widened before the addition: 2147483647 plus 1 gives 2147483648, which is then refused,
    // where int arithmetic would overflow.
    const qint64 target = qint64(current) + step;
    if (const int refused = outOfIntRange(target))
        return refused;
    saveForReply(int(target));
    return wm->setCurrentWorkspace(int(target));
}

int SwitchWorkSpaceIntent::handleReply(int code, const CloudIntent &)
{
    if (IntentAnswer::answerGenericFailure(m_reply, code))
        return code;
    if (code == ERR_WORKSPACE_TOO_HIGH)
        IntentAnswer::answer(m_reply, code, QStringLiteral("未找到该工作区，目标工作区已超过最大范围。"));
    else if (code == RET_OK)
        IntentAnswer::answer(m_reply, code, QStringLiteral("好的，已为您切换到第%1工作区。").arg(targetWorkspace));
    else if (code == ERR_WORKSPACE_TOO_LOW)
        IntentAnswer::answer(m_reply, code, QStringLiteral("未找到该工作区，目标工作区已超过最小范围。"));
    return code;
}
