/*
 * Renders a record's body as text and holds the process-wide upload factory, atomic so threads may
 * set and read it.
 */
#include "SessLog.h"

#include <atomic>

#include "JsonUtil.h"
#include "SessLogUpload.h"

std::string SessLog::toString() const
{
    return JsonUtil::toString(body);
}

namespace {
std::atomic<SessLogUploadFactory> gUploadFactory{nullptr};
}

void setSessLogUploadFactory(SessLogUploadFactory factory)
{
    gUploadFactory.store(factory);
}

SessLogUploadFactory getSessLogUploadFactory()
{
    return gUploadFactory.load();
}
