/*
 * Turns each write into a signal; reading yields no bytes.
 */
#include "audiobufreader.h"

qint64 AudioBufReader::readData(char *, qint64)
{
    return 0;
}

qint64 AudioBufReader::writeData(const char *data, qint64 len)
{
    emit audioWrite(QByteArray(data, int(len)));
    return len;
}
