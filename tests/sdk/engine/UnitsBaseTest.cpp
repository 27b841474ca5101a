// The unit base, audio blocks, the frame cutter and the block queue.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBlock.h"
#include "AudioBlockQueue.h"
#include "AudioFlowUnit.h"
#include "BusinessModule.h"
#include "FrameCutter.h"

using android::sp;

namespace {

// Bytes counting up from start, so that order and loss show.
std::string ramp(int length, int start = 0)
{
    std::string s(size_t(length), '\0');
    for (int i = 0; i < length; ++i) {
        // Wraps at 256: ramp(3, 254) gives 254, 255, 0.
        s[size_t(i)] = char((start + i) & 0xFF);
    }
    return s;
}

// An empty string makes a block with no buffer at all, not one with a buffer of length 0. The
// buffer is left to the block and not released here.
sp<DataBlock> blockOf(const std::string& bytes, int status = 1)
{
    naxo::Buffer* buffer = nullptr;
    if (!bytes.empty()) {
        buffer = naxo::Buffer::alloc(bytes.size());
        std::memcpy(buffer->data(), bytes.data(), bytes.size());
    }
    return new naxo::AudioBlock(buffer, Json::Value(Json::objectValue), status, 0, 0);
}

std::string bytesOf(const DataBlock& block)
{
    // The explicit length matters because ramp() produces zero bytes, at which a plain C string
    // would end.
    return block.getData() == nullptr ? std::string() : std::string(block.getData(), size_t(block.getDataLen()));
}

// appends and framesAfter need the same length, since the test reads both with one index.
struct CutCase {
    const char* name;
    int frame;
    std::vector<int> appends;     // chunk lengths
    std::vector<int> framesAfter; // frames taken after each chunk
    int heldAtEnd;
};

class Cutting : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cutting, FramesComeOutWholeAndInOrder)
{
    const CutCase& c = GetParam();
    FrameCutter cutter(c.frame);
    std::string in;
    std::string out;
    for (size_t i = 0; i < c.appends.size(); ++i) {
        // Each chunk starts at the value where the input so far ends, so the whole input is one
        // unbroken ramp however it is cut.
        const std::string chunk = ramp(c.appends[i], int(in.size()));
        in += chunk;
        ASSERT_TRUE(cutter.append(chunk.data(), int(chunk.size())));
        int frames = 0;
        // takeFrame() gives null once less than a frame is held, which ends the loop. Each frame
        // it returns belongs to the caller and has to be released.
        while (naxo::Buffer* frame = cutter.takeFrame()) {
            EXPECT_EQ(frame->size(), size_t(c.frame));
            out.append(static_cast<const char*>(frame->data()), frame->size());
            frame->release();
            ++frames;
        }
        EXPECT_EQ(frames, c.framesAfter[i]) << "after chunk " << i;
    }
    EXPECT_EQ(cutter.heldBytes(), c.heldAtEnd);
    // The output is a prefix of the input, and output plus held bytes make up its full length, so
    // nothing was lost, repeated or reordered.
    EXPECT_EQ(out, in.substr(0, out.size()));
    EXPECT_EQ(out.size() + size_t(c.heldAtEnd), in.size());
}

// UnevenChunks: 1000 bytes are too few, 1600 give a frame and leave 320, and 960 more make exactly
// 1280. ManyFramesAtOnce: 3000 bytes give four frames of 640 and leave 440; with 250 more that is
// 690, one frame and 50 held.
INSTANTIATE_TEST_SUITE_P(
    Chunks, Cutting,
    ::testing::Values(CutCase{"UnevenChunks", 1280, {1000, 600, 960}, {0, 1, 1}, 0},
                      CutCase{"OneFrameEach", 1280, {1280, 1280}, {1, 1}, 0},
                      CutCase{"ManyFramesAtOnce", 640, {3000, 250}, {4, 1}, 50},
                      CutCase{"TinyChunks", 960, {1, 500, 458, 1, 961}, {0, 0, 0, 1, 1}, 1}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(FrameCutter, NullOrEmptyAppendIsRefusedAndChangesNothing)
{
    FrameCutter cutter(1280);
    const std::string some = ramp(100);
    ASSERT_TRUE(cutter.append(some.data(), 100));
    // Had these 1280 bytes been counted, the cutter would hold more than a frame and the
    // takeFrame() below would not give null.
    EXPECT_FALSE(cutter.append(nullptr, 1280));
    EXPECT_FALSE(cutter.append(some.data(), 0));
    EXPECT_FALSE(cutter.append(some.data(), -5));
    EXPECT_EQ(cutter.heldBytes(), 100);
    EXPECT_EQ(cutter.takeFrame(), nullptr);
}

TEST(FrameCutter, ANewFrameSizeKeepsTheHeldBytes)
{
    FrameCutter cutter(1280);
    const std::string in = ramp(1000);
    cutter.append(in.data(), 1000);
    EXPECT_EQ(cutter.takeFrame(), nullptr); // tidies the stream, bytes stay
    // The 1000 bytes that were too few for a frame of 1280 now yield one of 640 and leave 360.
    cutter.setFrameSize(640);
    naxo::Buffer* frame = cutter.takeFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(frame->data()), frame->size()), in.substr(0, 640));
    frame->release();
    EXPECT_EQ(cutter.heldBytes(), 360);
}

TEST(AudioBlockQueue, TheBoundDropsTheOldestEvenForAnEmptyPush)
{
    AudioBlockQueue queue(15);
    // Every block has its own length, so the byte total tells which one was dropped. The lengths
    // 100 to 114 add up to 1605.
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(queue.push(blockOf(ramp(100 + i, i))), 100 + i);
    }
    const int full = queue.totalBytes();
    EXPECT_EQ(full, 15 * 100 + 105);
    // A 16th block: the first (100 bytes) goes before the new length is added.
    EXPECT_EQ(queue.push(blockOf(ramp(1280))), 1280);
    EXPECT_EQ(queue.size(), 15u);
    EXPECT_EQ(queue.totalBytes(), full - 100 + 1280);
    // An empty block into the full queue: the oldest (101 bytes) still goes.
    EXPECT_EQ(queue.push(blockOf("")), 0);
    // The size falls from 15 to 14 because the oldest block goes and the empty one is not stored.
    EXPECT_EQ(queue.size(), 14u);
    EXPECT_EQ(queue.totalBytes(), full - 100 + 1280 - 101);
}

TEST(AudioBlockQueue, TakeAllJoinsInOrderAndEmpties)
{
    AudioBlockQueue queue(15);
    // An empty queue still gives a block, only without data, so a caller checks the data and not
    // the block.
    sp<naxo::AudioBlock> none = queue.takeAll();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->data, nullptr);
    EXPECT_EQ(none->status, 0);
    EXPECT_EQ(none->dataType, 1);

    std::string all;
    for (int i = 0; i < 3; ++i) {
        // The shift by 7 tells the blocks apart: 1280 is a multiple of 256, so unshifted ramps
        // would join into the same bytes in any order.
        const std::string bytes = ramp(1280, 7 * i);
        all += bytes;
        Json::Value params(Json::objectValue);
        params["stream_id"] = "audio-9";
        // Status 1 and the stream id are set to show that the joined block takes over neither: it
        // comes out with status 0 and empty parameters.
        sp<DataBlock> b = blockOf(bytes, 1);
        b->params = params;
        queue.push(b);
    }
    sp<naxo::AudioBlock> joined = queue.takeAll();
    EXPECT_EQ(joined->getDataLen(), 3840);
    EXPECT_EQ(bytesOf(*joined), all);
    EXPECT_EQ(joined->status, 0);
    EXPECT_TRUE(joined->params.empty());
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.totalBytes(), 0);
    EXPECT_EQ(queue.takeAll()->data, nullptr);
}

TEST(AudioBlock, BothConstructorsMakeAudio)
{
    sp<naxo::AudioBlock> plain = new naxo::AudioBlock();
    EXPECT_EQ(plain->dataType, 1);
    EXPECT_EQ(plain->status, 0);
    EXPECT_EQ(plain->data, nullptr);
    EXPECT_EQ(plain->messageArg1, 0);
    EXPECT_EQ(plain->messageArg2, 0);
    Json::Value params(Json::objectValue);
    params["k"] = "v";
    // The status and the two message arguments all differ, so a mix-up between them would show.
    sp<naxo::AudioBlock> full = new naxo::AudioBlock(naxo::Buffer::alloc(4), params, 2, 5, 6);
    EXPECT_EQ(full->dataType, 1);
    EXPECT_EQ(full->status, 2);
    EXPECT_EQ(full->getDataLen(), 4);
    EXPECT_EQ(full->params["k"].asString(), "v");
    EXPECT_EQ(full->messageArg1, 5);
    EXPECT_EQ(full->messageArg2, 6);
}

TEST(AudioBlock, ACopyOwnsItsBytesAndParameters)
{
    sp<DataBlock> original = blockOf(ramp(64), 1);
    original->params["stream_id"] = "audio-1";
    sp<DataBlock> copy = naxo::AudioBlock::copyOf(*original);
    // Only the copy is changed from here on. With a shared buffer the 'X' would replace the
    // original's first byte, which ramp() made 0.
    copy->params["dte"] = "opus-wb";
    static_cast<char*>(copy->data->data())[0] = 'X';
    EXPECT_FALSE(original->params.isMember("dte"));
    EXPECT_EQ(bytesOf(*original), ramp(64));
    EXPECT_EQ(copy->status, 1);
    EXPECT_EQ(copy->params["stream_id"].asString(), "audio-1");
}

class Module : public naxo::BusinessModule {
public:
    Module() : BusinessModule(nullptr) {}
    void reloadParams() override {}
};

// Does nothing in release() and init(), so the test sees the base's own behaviour.
class PlainUnit : public naxo::AudioFlowUnit {
public:
    explicit PlainUnit(naxo::BusinessModule* owner) : AudioFlowUnit("PlainUnit", owner) {}
    void release() override {}
    void init() override {}
};

// Covers both ways to lack a scheduler: an owner that has none, and no owner at all.
TEST(AudioFlowUnit, WithoutASchedulerReportsGoNowhere)
{
    for (bool withOwner : {true, false}) {
        // Declared before the unit, which gets only a raw pointer, so the module outlives it.
        sp<Module> module = withOwner ? new Module() : nullptr;
        sp<PlainUnit> unit = new PlainUnit(module.get());
        EXPECT_EQ(unit->getName(), "PlainUnit");
        EXPECT_FALSE(unit->isStarted());
        // Neither report has a result to check; the test is that both calls return with nobody to
        // receive them.
        unit->sendError(10102, "x not found.");
        unit->sendMessage(LooperMessage(6, 1, 12));
        EXPECT_EQ(unit->start(), 0);
        EXPECT_EQ(unit->updateParams(), 0);
        unit->reset();
        unit->stop();
        EXPECT_FALSE(unit->isStarted());
    }
}

} // namespace
