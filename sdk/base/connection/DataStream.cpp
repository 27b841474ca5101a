/*
 * Collects what happens to one upload stream from its first packet to its last result.
 * addSendPacket numbers and stores outgoing packets and takes the stream's description from the
 * begin packet, until an end packet closes the stream. Received packets are filed per sub-service
 * by addRecvPacket, and isResultComplete compares them with the names that setSubs recorded, so
 * setSubs has to come before that question. Errors are gathered separately and without duplicates
 * for network errors. Packets, errors, results and ids each have their own mutex.
 */
#include "DataStream.h"

#include "JsonUtil.h"
#include "StringUtil.h"
#include "TimeBase.h"

namespace {

std::mutex sNumberMutex;
int32_t sNextNumber = 1;

} // namespace

int DataStream::nextStreamNo()
{
    std::lock_guard<std::mutex> guard(sNumberMutex);
    const int32_t value = sNextNumber;
    // The sum is formed in 64 bits because 2147483646 + 2 does not fit into int32_t. From
    // 2147483645 the next value is 0, and from 2147483646 it is 1.
    sNextNumber = static_cast<int32_t>((static_cast<int64_t>(value) + 2) % 2147483647);
    return value;
}

void DataStream::setNextStreamNoForTest(int value)
{
    std::lock_guard<std::mutex> guard(sNumberMutex);
    sNextNumber = value;
}

// The number is taken at construction, so a stream that never sends a packet uses one up too.
DataStream::DataStream(const std::string& streamId) : streamId(streamId), streamNo(nextStreamNo()) {}

DataStream::~DataStream() = default;

void DataStream::setSid(const std::string& v)
{
    std::lock_guard<std::mutex> guard(idMutex);
    sid = v;
}

std::string DataStream::getSid()
{
    std::lock_guard<std::mutex> guard(idMutex);
    return sid;
}

void DataStream::setChid(const std::string& v)
{
    std::lock_guard<std::mutex> guard(idMutex);
    chid = v;
}

std::string DataStream::getChid()
{
    std::lock_guard<std::mutex> guard(idMutex);
    return chid;
}

// Accepts a packet under packetMutex, so the checks, the frame id and the position in the list
// belong together. The stored order is therefore the order in which ids were given.
bool DataStream::addSendPacket(const android::sp<SendPacket>& packet)
{
    std::lock_guard<std::mutex> guard(packetMutex);
    if (packet == nullptr || ended || packet->getStreamId() != streamId) {
        return false;
    }
    const int64_t now = naxo::TimeBase::wallMs();
    const android::sp<DataBlock> block = packet->getDataBlock();
    // The begin packet describes the whole stream: tag, data type and parameters are copied from
    // its block and later blocks do not change them.
    if (packet->isBegin()) {
        firstDataTime = now;
        vcmsgType = packet->getVcmsgType();
        if (block != nullptr) {
            tag = JsonUtil::getString(block->params, "tag", "");
            dataType = block->dataType;
            params = block->params;
        }
    }
    // The end packet itself is still stored; the flag turns away those after it. A packet with
    // status 3 passes both branches with the same now, which gives a duration of 0.
    if (packet->isEnd()) {
        ended = true;
        dataDuration = now - firstDataTime;
    }
    packet->setFrameId(nextFrameId);
    // Ids run 1, 2, ... 2147483646; the next step gives 0, which is replaced by 1, so that 0
    // remains the value of a packet without an id.
    nextFrameId = (nextFrameId + 1) % 2147483647;
    if (nextFrameId == 0) {
        nextFrameId = 1;
    }
    sendPackets.push_back(packet);
    if (block != nullptr) {
        dataLength += block->getDataLen();
    }
    return true;
}

int DataStream::getSendPacketCount()
{
    std::lock_guard<std::mutex> guard(packetMutex);
    return static_cast<int>(sendPackets.size());
}

// The copy lets a caller walk the packets while others are being added; the packet objects
// themselves are shared.
std::vector<android::sp<SendPacket>> DataStream::copySendPackets()
{
    std::lock_guard<std::mutex> guard(packetMutex);
    return sendPackets;
}

android::sp<SendPacket> DataStream::getSendPacket(int frameId)
{
    std::lock_guard<std::mutex> guard(packetMutex);
    for (const auto& p : sendPackets) {
        if (p->getFrameId() == frameId) {
            return p;
        }
    }
    return nullptr;
}

int DataStream::getAckTimerId(int frameId)
{
    const android::sp<SendPacket> p = getSendPacket(frameId);
    // -1 when the stream has no packet with this frame id.
    return p == nullptr ? -1 : p->getAckTimerId();
}

bool DataStream::isEnded()
{
    std::lock_guard<std::mutex> guard(packetMutex);
    return ended;
}

// Test and set happen under one lock, so of several threads reporting the same stream just one
// gets true.
bool DataStream::markFailureReported()
{
    std::lock_guard<std::mutex> guard(errorMutex);
    const bool first = !failureReported;
    failureReported = true;
    return first;
}

void DataStream::setErrorCode(const std::string& sub, int code)
{
    std::lock_guard<std::mutex> guard(errorMutex);
    errorCodes[sub] = code;
}

int DataStream::getErrorCode(const std::string& sub)
{
    std::lock_guard<std::mutex> guard(errorMutex);
    const auto it = errorCodes.find(sub);
    // Uses find because operator[] would add an entry for each sub that is merely asked about; 0
    // means no code was set.
    return it == errorCodes.end() ? 0 : it->second;
}

void DataStream::addCloudError(int code)
{
    std::lock_guard<std::mutex> guard(errorMutex);
    cloudErrors.push_back(code);
}

std::vector<int> DataStream::getCloudErrors()
{
    std::lock_guard<std::mutex> guard(errorMutex);
    return std::vector<int>(cloudErrors.begin(), cloudErrors.end());
}

bool DataStream::hasCloudErrors()
{
    std::lock_guard<std::mutex> guard(errorMutex);
    return !cloudErrors.empty();
}

void DataStream::addNetErrors(const std::vector<android::sp<NAXOError>>& errors)
{
    for (const auto& e : errors) {
        // hasNetError locks errorMutex itself and std::mutex is not recursive, so the lock here
        // may be taken only after it has returned. An error repeated within the given list is
        // skipped as well.
        if (e != nullptr && !hasNetError(e)) {
            std::lock_guard<std::mutex> guard(errorMutex);
            netErrors.push_back(e);
        }
    }
}

bool DataStream::hasNetError(const android::sp<NAXOError>& error)
{
    std::lock_guard<std::mutex> guard(errorMutex);
    if (error == nullptr) {
        return false;
    }
    for (const auto& e : netErrors) {
        if (e->isSameAs(error)) {
            return true;
        }
    }
    return false;
}

void DataStream::removeNetErrorsByExtra(const std::string& extra)
{
    // Without this exit an empty extra would remove the errors that carry no extra.
    if (extra.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(errorMutex);
    std::vector<android::sp<NAXOError>> kept;
    for (const auto& e : netErrors) {
        if (e->getExtra() != extra) {
            kept.push_back(e);
        }
    }
    netErrors.swap(kept);
}

void DataStream::setFirstSendTime(int64_t ms)
{
    // Only the first non-zero time is kept, as 0 stands for not sent yet.
    if (firstSendTime == 0) {
        firstSendTime = ms;
    }
}

int64_t DataStream::getLastSendTime()
{
    std::lock_guard<std::mutex> guard(packetMutex);
    // Send time of the packet added last, or -1 for a stream without packets.
    return sendPackets.empty() ? -1 : sendPackets.back()->getSendTime();
}

void DataStream::setSubs(const std::string& cmd)
{
    // The first command that yields names wins; later calls change nothing.
    if (!subs.empty()) {
        return;
    }
    for (const std::string& piece : StringUtil::split(cmd, "-")) {
        // The names must match RecvPacket::getSub, under which results are filed: "iat-kc" becomes
        // iat and nlp.
        subs.push_back(piece == "kc" ? std::string("nlp") : piece);
    }
}

void DataStream::addRecvPacket(const android::sp<RecvPacket>& packet, const std::string& resultText)
{
    if (packet == nullptr || packet->getSub().empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(resultMutex);
    // operator[] creates a null entry for a new sub-service, which is filled at once while
    // resultMutex is held.
    android::sp<SubResults>& sub = subResults[packet->getSub()];
    if (sub == nullptr) {
        sub = new SubResults();
    }
    sub->addPacket(packet, resultText);
}

bool DataStream::hasResults()
{
    std::lock_guard<std::mutex> guard(resultMutex);
    return !subResults.empty();
}

android::sp<SubResults> DataStream::findSub(const std::string& sub)
{
    const auto it = subResults.find(sub);
    return it == subResults.end() ? nullptr : it->second;
}

bool DataStream::subsHaveRstId(int id)
{
    bool answer = false;
    for (const std::string& name : subs) {
        if (name == "iat") {
            continue;
        }
        const android::sp<SubResults> sub = findSub(name);
        // A sub-service that has not delivered anything yet settles the answer as false.
        if (sub == nullptr) {
            return false;
        }
        answer = sub->hasRstId(id);
    }
    return answer;
}

// Decides whether more results are to be expected. Once true the answer is kept, and later calls
// return it without looking at the results again.
bool DataStream::isResultComplete()
{
    std::lock_guard<std::mutex> guard(resultMutex);
    if (resultComplete) {
        return true;
    }
    const android::sp<SubResults> iat = findSub("iat");
    if (iat != nullptr) {
        if (!iat->isComplete()) {
            resultComplete = false;
            return false;
        }
        // Without wpgs each iat result that has words needs its counterpart: with ids 1, 2 and 3,
        // a missing answer to 2 ends the loop with false and 3 is not checked.
        if (!iat->isWpgs()) {
            const std::vector<int> ids = iat->getRstIdsWithWords();
            if (ids.empty()) {
                return false;
            }
            for (int id : ids) {
                resultComplete = subsHaveRstId(id);
                if (!resultComplete) {
                    break;
                }
            }
            return resultComplete;
        }
        // With wpgs only the last iat id is matched. If it is -1 there is nothing to match, and
        // the completeness of the listed sub-services is asked below.
        const int last = iat->getLastRstId();
        if (last != -1) {
            resultComplete = subsHaveRstId(last);
            return resultComplete;
        }
    }
    for (const std::string& name : subs) {
        const android::sp<SubResults> sub = findSub(name);
        if (sub == nullptr) {
            resultComplete = false;
            return false;
        }
        resultComplete = sub->isComplete();
    }
    return resultComplete;
}

std::vector<android::sp<RecvStream>> DataStream::getRecvStreams(const std::string& sub)
{
    std::lock_guard<std::mutex> guard(resultMutex);
    const android::sp<SubResults> found = findSub(sub);
    return found == nullptr ? std::vector<android::sp<RecvStream>>() : found->getRecvStreams();
}

// Takes no lock, unlike getRecvStreamLocked, which acquires resultMutex itself and so must not be
// called with it held.
android::sp<RecvStream> DataStream::getRecvStream(const std::string& sub, const std::string& rstid)
{
    const android::sp<SubResults> found = findSub(sub);
    return found == nullptr ? nullptr : found->getRecvStream(StringUtil::toInt(rstid));
}

android::sp<RecvStream> DataStream::getRecvStreamLocked(const std::string& sub, const std::string& rstid)
{
    std::lock_guard<std::mutex> guard(resultMutex);
    return getRecvStream(sub, rstid);
}

void DataStream::setRecvStreamError(const std::string& sub, const std::string& rstid, int code)
{
    // The strong reference keeps the stream object alive after resultMutex has been released; an
    // unknown result is ignored.
    const android::sp<RecvStream> found = getRecvStreamLocked(sub, rstid);
    if (found != nullptr) {
        found->setErrorCode(code);
    }
}
