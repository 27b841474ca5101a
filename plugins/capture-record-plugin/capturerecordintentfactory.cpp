/*
 * Maps the intent names SCREENSHOT and RECORD to their classes in the constructor, which
 * instance() runs on its first call.
 */
#include "capturerecordintentfactory.h"

#include "capturerecordintents.h"

CaptureRecordIntentFactory::CaptureRecordIntentFactory(QObject *parent) : DynamicRegisterIntentFactory(parent)
{
    registerIntent<CaptureIntent>(QStringLiteral("SCREENSHOT"));
    registerIntent<RecordIntent>(QStringLiteral("RECORD"));
}

CaptureRecordIntentFactory *CaptureRecordIntentFactory::instance()
{
    static CaptureRecordIntentFactory factory(nullptr);
    return &factory;
}
