// The state-arc nets the decoders walk: filler units and keyword records,
// with their name tables. A net owns its two arrays and keeps no pointer into
// the resource data.
#pragma once

#include "WkxMemResBase.h"

#include <cstdint>

namespace WKX {

struct Filler_Arc {
    uint16_t stateId[2];
    uint16_t nStateNum;
    uint16_t nSymbolId;
    int16_t nValue;
};

struct SubCM {
    int16_t word;
    int16_t threshold;
};

enum { kMaxKeywordStates = 256, kMaxWordBounds = 86, kMaxSubCM = 86, kSpeechSlots = 5 };

struct KeyWord_Arc {
    uint16_t stateIds[kMaxKeywordStates];
    int16_t nState;
    int16_t keywordIndex;
    int16_t nCM;
    uint8_t bAbsord;
    int16_t nPass2CM;
    int16_t nID;
    int16_t wordBounds[kMaxWordBounds];
    int16_t nWordBound;
    SubCM subCM[kMaxSubCM];
    int16_t nSubCM;
};

// A record as the loaders start it: no states, thresholds 0, no checks.
void keyword_arc_reset(KeyWord_Arc& a);

template <class Arc, class Sym>
class StateArcNet {
public:
    StateArcNet() {}
    virtual ~StateArcNet()
    {
        delete[] pArcs;
        delete[] pSymbols;
    }
    StateArcNet(const StateArcNet&) = delete;
    StateArcNet& operator=(const StateArcNet&) = delete;

    Arc* pArcs = nullptr;
    int32_t nArcNum = 0;
    Sym* pSymbols = nullptr;
    int32_t nSymbolNum = 0;
    WkxMemResBase* pDecConfidence = nullptr;
};

template <class Arc, class Sym>
class SpeechStateArcNet : public StateArcNet<Arc, Sym> {
public:
    int32_t nUpdateCount = 0;
};

typedef StateArcNet<Filler_Arc, char[8]> FillerNet;
typedef StateArcNet<KeyWord_Arc, char[192]> KeywordNet;
typedef SpeechStateArcNet<KeyWord_Arc, char[192]> SpeechNet;

} // namespace WKX
