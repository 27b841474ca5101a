// The contacts application's answer through every analysis (with the records
// they fill), and the input as the cloud's time slot and dialogue result.
#include <QDateTime>

#include "contactutils.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));
    // Fixes the clock at 2024-05-06 14:20, so an input with relative times gives the same result
    // on each run. The comma expression yields true merely to initialise the static, which makes
    // setClock() run once per process.
    static const bool clockSet = (ContactUtils::setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(14, 20)); }),
                                  true);
    Q_UNUSED(clockSet);

    ContactUtils::analyzeReturnContext(text);
    ContactInviteMemberDetail members;
    ContactUtils::analyzeResultContext(text, {}, members);
    ContactCreatedConferenceDetail created;
    ContactUtils::analyzeResultContext(text, {}, true, 1, created);
    QVector<ContactDetailMsg> list;
    ContactUtils::analyzeJoinReturnContext(text, list);
    ContactUtils::analyzeQueryResultContext(text, 0, list);
    // Works on the record that the creation analysis above may have filled already, not on a fresh
    // one.
    ContactUtils::analyzeUpdateReturnContext(text, created);

    qint64 start = 0;
    ContactUtils::queryParamInit(text, start);
    bool isSchedule = false;
    // Cleared so that the schedule parse doesn't start from the previous call's time.
    start = 0;
    ContactUtils::scheduleTimeMsecsInit(text, isSchedule, start);
    ContactUtils::analyzeIsShouldEndSession(text);
    QString answer;
    QString spoken;
    ContactUtils::getVoiceAnswerContext(text, answer, spoken);
    return 0;
}
