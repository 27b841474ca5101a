// What the scheduling server and the cloud hand the session reports: the
// input as a begin answer to KovSessionSyncAgent::readBeginAnswer (with no
// region yet and with one), and as a dialogue result to the end report's form.
#include "fuzzsupport.h"
#include "kovsessionsyncagent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));
    int ret = 0;
    QString region;
    KovSessionSyncAgent::readBeginAnswer(text, &ret, &region);
    QString learned = QStringLiteral("cn-east");
    KovSessionSyncAgent::readBeginAnswer(text, &ret, &learned);
    KovSessionSyncAgent::endForm(QStringLiteral("00000000-0000-0000-0000-000000000000"), 1, text, false);
    return 0;
}
