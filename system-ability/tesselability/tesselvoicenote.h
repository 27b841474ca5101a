/*
 * Declares the voice note ability, a QObject reached through IVoiceMemo, whose single call creates
 * a memo.
 */
#pragma once

#include <QObject>
#include <QString>

#include "ivoicememo.h"
#include "tesselability_global.h"

class TESSEL_ABILITY_EXPORT TesselVoiceNote : public QObject, public IVoiceMemo
{
    Q_OBJECT
    Q_INTERFACES(IVoiceMemo)
public:
    explicit TesselVoiceNote(QObject *parent = nullptr);
    ~TesselVoiceNote() override;

    int createMemo() override;
};
