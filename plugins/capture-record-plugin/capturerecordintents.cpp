/*
 * Starts a screenshot or a screen recording and words the reply. Each subclass calls its own
 * ICapture method on an object that lives for that call, and the code goes to the shared
 * handleReply().
 */
#include "capturerecordintents.h"

#include <memory>

#include "abilitycode.h"
#include "desktopanswer.h"
#include "icapture.h"
#include "tesselabilitymanager.h"

ScreenRecorderIntent::ScreenRecorderIntent(QObject *parent, const char *name)
    : QObject(parent), m_name(QString::fromUtf8(name))
{
}

int ScreenRecorderIntent::handleReply(int code, const CloudIntent &)
{
    const char *unusable = "抱歉，%1程序不存在或没有执行权限。";
    // Both unusable codes share one text, which for CaptureIntent reads 抱歉，截图程序不存在或没有执行权限。
    // ERR_CAPTURE_FAILED is passed separately, having no text in this table.
    return DesktopAnswer::answer(m_reply, code,
                                 {
                                     {ERR_RECORDER_MISSING, unusable},
                                     {ERR_RECORDER_NOT_EXECUTABLE, unusable},
                                     {RET_OK, "好的，已为您开启%1。"},
                                 },
                                 {m_name}, {ERR_CAPTURE_FAILED});
}

CaptureIntent::CaptureIntent(QObject *parent) : ScreenRecorderIntent(parent, "截图") {}

int CaptureIntent::startCapture()
{
    std::unique_ptr<ICapture> capture(TesselAbilityManager::instance()->createCapture());
    return capture->startCapture();
}

RecordIntent::RecordIntent(QObject *parent) : ScreenRecorderIntent(parent, "录屏") {}

int RecordIntent::startRecord()
{
    std::unique_ptr<ICapture> capture(TesselAbilityManager::instance()->createCapture());
    return capture->startRecord();
}
