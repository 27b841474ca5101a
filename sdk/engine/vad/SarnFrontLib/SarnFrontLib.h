// Fixed-point front end: energy VAD with noise reduction over one caller-given
// work buffer. Plain functions over records, integer status codes, no heap
// after creation, no global state, no locks.
#ifndef SARN_FRONT_LIB_H
#define SARN_FRONT_LIB_H

#include <cstdint>

// Programming errors (pool misuse, null records) stop the process with the
// violated condition; they cannot occur with the library's fixed block sizes.
void FixAssertFail(const char* cond, const char* file, int line);
#define FIX_ASSERT(c) ((c) ? (void)0 : FixAssertFail(#c, __FILE__, __LINE__))

// ---- arithmetic -----------------------------------------------------------

// Two's-complement helpers: every wrap the algorithms rely on goes through these.
inline int32_t FixWrap32(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
inline int32_t FixAdd32(int32_t a, int32_t b) { return FixWrap32((int64_t)a + b); }
inline int32_t FixSub32(int32_t a, int32_t b) { return FixWrap32((int64_t)a - b); }
inline int16_t FixWrap16(int32_t v) { return (int16_t)(uint16_t)(uint32_t)v; }
inline int32_t FixShl32(int32_t v, int n) { return FixWrap32((int64_t)((uint64_t)(int64_t)v << n)); }
inline int16_t FixSat16(int64_t v) { return (int16_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }
inline int32_t FixSat32(int64_t v) { return (int32_t)(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v)); }
// Energies saturate: a wrapped sum would make a loud window read as a quiet one.
inline int32_t FixEnergyAdd(int32_t acc, int64_t term) { return FixSat32((int64_t)acc + term); }

int32_t FixMulQ15(int32_t v, int32_t c);
int FixNorm(int32_t x);
int32_t FixLn(uint32_t x, int q);
int32_t FixSqrt(uint32_t x);
int32_t FixExp(int q, int16_t x);
int32_t FixLsaFactor(int16_t v);
void FixMemZero(void* p, uint32_t n);
void FixMemCopy(void* dst, const void* src, uint32_t n);

// Tables generated from their formulas (tests/sdk/vad/reference/gentables.py).
extern const int16_t T_ln[1024];
extern const int16_t T_sqrt[769];
extern const uint16_t T_exp[257];
extern const int32_t T_int[11];
extern const int32_t T_lsa1[1024];
extern const uint16_t T_lsa2[512];
extern const int16_t T_nrWindow[128];
extern const int16_t T_nrSmooth[33];
extern const int16_t T_fftCos[256];
extern const uint8_t T_bitRev7[128];

// ---- work buffer and pool -------------------------------------------------

struct FrontUserSys {
    void* pWorkBuffer;
    uint32_t nWorkBufferBytes;
};

struct FrontNode {
    uint8_t* pBuf;
    uint8_t* pFree;
    FrontNode* pNext;
    FrontNode* pPrev;
};

struct FrontOSService {
    uint8_t* pHeapStart;
    uint8_t* pHeapEnd;
    uint32_t nRemain;
    FrontNode tRoot;
    FrontNode* pCurNode;
};

// Places the owner's object (first member FrontOSService) at the buffer's first
// aligned address and makes the rest a stack pool.
void FrontPoolInit(FrontOSService** ppSvc, uint32_t nObjBytes, FrontUserSys* pUserSys);
void* FrontPoolRealloc(FrontOSService* pOSSvc, void* pMem, uint32_t nBytes);
int FrontPoolFree(FrontOSService* pOSSvc, void* pMem);

// ---- noise reduction ------------------------------------------------------

enum { FIX_NR_BLOCK_BYTES = 17048, FIX_NR_STATE_BYTES = 17016, FIX_NR_BINS = 129 };

struct FixFrontNRState {
    int32_t nFrame;
    int32_t nSubWin;
    int32_t nPrevMeanXi;
    int32_t nBandStart;
    int32_t nBandEnd;
    uint16_t nNoiseFactor;
    int16_t pad0;
    int16_t in[256];
    int16_t out[256];
    int32_t windowed[256];
    int16_t re[256];
    int16_t im[256];
    int32_t lambda[FIX_NR_BINS];
    int32_t lambdaAvg[FIX_NR_BINS];
    int32_t powX[FIX_NR_BINS];
    int32_t S[FIX_NR_BINS];
    int32_t St[FIX_NR_BINS];
    int32_t Smin[FIX_NR_BINS];
    int32_t SminSw[FIX_NR_BINS];
    int32_t StMin[FIX_NR_BINS];
    int32_t StMinSw[FIX_NR_BINS];
    int32_t histS[FIX_NR_BINS][5];
    int32_t histSt[FIX_NR_BINS][5];
    uint16_t gain[FIX_NR_BINS];
    uint16_t g2gamma[FIX_NR_BINS];
    uint16_t xi[FIX_NR_BINS];
    uint16_t xiS[FIX_NR_BINS];
    int32_t power[FIX_NR_BINS];  // this window's powers, on the common scale
};

struct FixNREnergy {
    int32_t nPlain;
    int32_t nScaled;
};

int FixFrontNRCreate(void* pObj, uint32_t* pnSize);
int FixFrontNRReset(void* pObj);
int FixFrontNRProcess(void* pObj, const int16_t* pSamples, int nSamples, FixNREnergy* pEnergy, int32_t* pnMeanSnr);
int FixFrontNRAnalyze(FixFrontNRState* s);
// Noise estimate and gains of one window; returns the mean a-posteriori SNR.
int32_t FixFrontNRGain(FixFrontNRState* s, int e);
void FixFrontNRSynthesize(FixFrontNRState* s, int a);
// Forward: 256 real samples -> bins 0..128 of re/im (bins 129..255 mirrored);
// returns 18 - (input shift + 5). Inverse: bins 0..128 -> 256 samples in re;
// returns its exponent - 8 (out = true inverse / 2^returned).
int FixRealFFT256(const int32_t* in, int16_t* re, int16_t* im);
int FixRealIFFT256(const int16_t* re, const int16_t* im, int16_t* out);

// ---- energy VAD -----------------------------------------------------------

struct EndpointTracker {
    int32_t bPending;
    int32_t nSavedBegin;
    int32_t nSavedEnd;
    int32_t nBegin;
    int32_t nEnd;
    int32_t nPhase;
    int32_t nRiseMark;
    int32_t nBeginMark;
    int32_t nFallMark;
    int32_t nReturnMark;
    int32_t nMean;
    int32_t nLow;
    int32_t nHigh;
    int32_t nMad;
    int32_t nDist;
    int32_t bReady;
    int32_t T[4];  // A: T1, T2, T3, T4; B: T0, T_low, T_high
    int32_t nCode;
    int32_t nState;
    int32_t nPrevState;
    int32_t bStrong;
    int32_t nLoud;
    int32_t nStateFrames;
    int32_t bEarlyStart;
    int32_t nBackOff;
    int32_t nScale;
};

struct FixVADBuffer {
    int32_t* pFrameEnergy;
    int32_t nCapacity;
    int32_t nSearchStart;
    int32_t nCount;
    int32_t nNext;
    int32_t nAnchor;
    int32_t nRestart;
};

struct FixVADResult {
    int32_t nBegin;
    int32_t nEnd;
    int32_t bBeginPending;
    int32_t bEndPending;
    int32_t nSilence;
    int32_t nEndState;
    int32_t nEndCount;
    int32_t nBeginMode;
};

struct FixNAXOVAD {
    FrontOSService* pOSW;
    void* pNR;
    EndpointTracker tA;
    EndpointTracker tB;
    FixVADBuffer m_tVADBuffer;
    int32_t* m_nVADBufferEnergy;
    int32_t* m_nVADBufferEnergyQ8;
    FixVADResult tResult;
    int32_t nBeginCount;
    int32_t nFloor;
    int32_t nSelector;
    int32_t bOverflow;
    int32_t nSumPlain;
    int32_t nSumScaled;
    int32_t nRate;
    int32_t w1, w2, z;
    int16_t* m_pPCMFrame;
    int32_t nProcessed;
    int32_t nBeforeSpeech;
    int32_t nSpeechFrames;
    int32_t bInSpeech;
    int32_t nVariant;
    int32_t nStartTimeoutMs;
    int32_t nEndSilenceMs;
    int32_t nEndHoldMs;
    int32_t nMeasure;
    int32_t nMaxSpeechMs;
    int32_t nStored;
    int32_t nStatus;
};

int FixNAXOVADCreate(FixNAXOVAD* pThis, FrontOSService* pOSW, int nRate, int nCapacity);
void FixNAXOVADDestroy(FixNAXOVAD* pThis);
void FixNAXOVADReset(FixNAXOVAD* pThis);
int FixNAXOVADProcessOneFrameData(FixNAXOVAD* pThis, const uint8_t* pData, int nBytes, int32_t* pBegin, int32_t* pEnd,
                                  int32_t* pSnr);
int FixNAXOVADFlush(FixNAXOVAD* pThis, int32_t* pBegin, int32_t* pEnd);
void FixEndpointTrackerReset(EndpointTracker* t, FixVADBuffer* b);
// Run the tracker over every appended, unclassified frame.
void FixEndpointTrackerA(FixNAXOVAD* v);
void FixEndpointTrackerB(FixNAXOVAD* v);
// Statistics and thresholds over `len` ring frames from `start`.
void FixVADThresholds(EndpointTracker* t, const FixVADBuffer* b, int32_t start, int32_t len, int variant);
void FixVADConfirmBegin(FixNAXOVAD* v, EndpointTracker* t, int32_t a);
void FixVADConfirmEnd(FixNAXOVAD* v, EndpointTracker* t, int32_t p, int variant);
// Watches shared by both trackers; the silence watch returns 1 when it confirmed the end.
int FixVADSilenceWatch(FixNAXOVAD* v, EndpointTracker* t, int32_t p, int variant);
void FixVADSpeechWatch(FixNAXOVAD* v, EndpointTracker* t, int32_t p);
void FixVADFallWaiting(FixNAXOVAD* v, EndpointTracker* t, int32_t p);
inline EndpointTracker* FixVADTracker(FixNAXOVAD* v) { return v->nVariant == 1 ? &v->tB : &v->tA; }

// ---- front end ------------------------------------------------------------

enum { SARN_RING_SAMPLES = 32000, SARN_OUT_BYTES = 64000, SARN_WORK_BYTES = 1048576 };

struct SarnNAXOFixFront {
    FrontOSService tPool;
    FrontOSService* pOSW;
    FixNAXOVAD tVAD;
    int32_t nRate;
    int32_t nHop;
    int32_t nWindow;
    int16_t* m_pPCMBuffer;
    uint8_t nPendingByte;
    uint8_t bPending;
    int32_t nWrite;
    int32_t nFrameRead;
    int32_t nOutRead;
    int16_t* m_pPCMFrame;
    uint8_t* m_pOutDataBufferWav;
    int32_t nFrames;
    int32_t nOutFrame;
    int32_t nBeginFrame;
    int32_t nEndFrame;
    int32_t bStreamWhileSpeaking;
    int32_t bEndReached;
    int32_t nStatus;
};

int SarnNAXOFixFrontCreate(SarnNAXOFixFront** ppHandle, FrontUserSys* pUserSys, int nRate);
int SarnNAXOFixFrontDestroy(SarnNAXOFixFront* pThis);
int SarnNAXOFixFrontReset(SarnNAXOFixFront* pThis);
int SarnNAXOFixFrontAppendData(SarnNAXOFixFront* pThis, const void* pData, int nBytes);
int SarnNAXOFixFrontGetSpeech(SarnNAXOFixFront* pThis, const uint8_t** ppData, int* pnBytes, int* pbShort, int* pnEndState,
                              int* pnTailFrames, int* pnBeginMode, int* pnWaitFrames);
int SarnNAXOFixFrontSetParam(SarnNAXOFixFront* pThis, int nId, int nValue);
int FixFrontNextFrame(SarnNAXOFixFront* pThis);

#endif
