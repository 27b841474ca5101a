// Stack pool over the caller's work buffer: blocks are freed in reverse order.
#include "SarnFrontLib.h"

namespace {
// Blocks and the object keep the alignment of the pool's records: 4 bytes on
// 32-bit targets, the pointer size elsewhere.
constexpr uint32_t kAlign = alignof(FrontNode) > 4 ? alignof(FrontNode) : 4;
// The mask works because kAlign is a power of two. With kAlign 8, 13 becomes 16, while 16 and 0
// stay as they are.
uint32_t round4(uint32_t n) { return (n + kAlign - 1u) & ~(kAlign - 1u); }
}

void FrontPoolInit(FrontOSService** ppSvc, uint32_t nObjBytes, FrontUserSys* pUserSys)
{
    FIX_ASSERT(pUserSys);
    FIX_ASSERT(pUserSys->pWorkBuffer);
    uint8_t* base = static_cast<uint8_t*>(pUserSys->pWorkBuffer);
    uint8_t* end = base + pUserSys->nWorkBufferBytes;
    const uintptr_t mis = (uintptr_t)base & (kAlign - 1u);
    // Skips to the first aligned address: with kAlign 8, a base 3 bytes past a boundary moves up
    // by 5.
    uint8_t* start = mis ? base + (kAlign - mis) : base;
    FIX_ASSERT(nObjBytes >= sizeof(FrontOSService));
    const uint32_t obj = round4(nObjBytes);
    FIX_ASSERT(start < end && obj < (uint32_t)((end - start) & ~(intptr_t)3));
    FixMemZero(start, obj);
    FrontOSService* svc = reinterpret_cast<FrontOSService*>(start);
    svc->pHeapStart = start + obj;
    svc->pHeapEnd = end;
    svc->nRemain = (uint32_t)(end - svc->pHeapStart);
    // The root is an empty block: pBuf equals pFree, so the first real block starts at pHeapStart,
    // and its null pPrev marks the bottom of the stack.
    svc->tRoot.pBuf = svc->pHeapStart;
    svc->tRoot.pFree = svc->pHeapStart;
    svc->tRoot.pNext = nullptr;
    svc->tRoot.pPrev = nullptr;
    svc->pCurNode = &svc->tRoot;
    *ppSvc = svc;
}

// A null pMem pushes a new block, a FrontNode header with its data right behind. Otherwise pMem
// must be the newest block, which grows in place, so its address stays valid.
void* FrontPoolRealloc(FrontOSService* pOSSvc, void* pMem, uint32_t nBytes)
{
    FIX_ASSERT(pOSSvc);
    const uint32_t size = round4(nBytes);
    FrontNode* pCurNode = pOSSvc->pCurNode;
    if (!pMem) {
        uint8_t* at = pCurNode->pFree;
        FIX_ASSERT((uint32_t)(pOSSvc->pHeapEnd - at) >= sizeof(FrontNode));
        FrontNode* node = reinterpret_cast<FrontNode*>(at);
        node->pBuf = at + sizeof(FrontNode);
        FIX_ASSERT((uint32_t)(pOSSvc->pHeapEnd - node->pBuf) >= size);
        uint8_t* pFree = node->pBuf + size;
        FIX_ASSERT(pFree <= pOSSvc->pHeapEnd);
        node->pFree = pFree;
        node->pNext = nullptr;
        node->pPrev = pCurNode;
        pCurNode->pNext = node;
        pOSSvc->pCurNode = node;
        pOSSvc->nRemain = (uint32_t)(pOSSvc->pHeapEnd - pFree);
        return node->pBuf;
    }
    FIX_ASSERT(pCurNode->pBuf == pMem);
    // A smaller request changes nothing: the block keeps its size and nRemain stays the same.
    if ((uint32_t)(pCurNode->pFree - pCurNode->pBuf) >= size)
        return pMem;
    FIX_ASSERT((uint32_t)(pOSSvc->pHeapEnd - pCurNode->pBuf) >= size);
    uint8_t* pFree = pCurNode->pBuf + size;
    FIX_ASSERT(pFree <= pOSSvc->pHeapEnd);
    pCurNode->pFree = pFree;
    pOSSvc->nRemain = (uint32_t)(pOSSvc->pHeapEnd - pFree);
    return pMem;
}

// Pops the newest block only. The previous node's pFree is where the popped header began, so the
// next allocation reuses that space.
int FrontPoolFree(FrontOSService* pOSSvc, void* pMem)
{
    FIX_ASSERT(pOSSvc);
    FrontNode* pCurNode = pOSSvc->pCurNode;
    FIX_ASSERT(pMem == pCurNode->pBuf);
    // The root has no predecessor and must stay on the stack.
    FIX_ASSERT(pCurNode->pPrev);
    pOSSvc->pCurNode = pCurNode->pPrev;
    pOSSvc->pCurNode->pNext = nullptr;
    pOSSvc->nRemain = (uint32_t)(pOSSvc->pHeapEnd - pOSSvc->pCurNode->pFree);
    return 0;
}
