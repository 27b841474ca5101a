// Buffers, messages, events and data bundles, and their holders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DataBundle.h"
#include "DataBundleHolder.h"
#include "NAXOEventHolder.h"
#include "NAXOMessageHolder.h"
#include "naxo/NAXODefs.h"

using naxo::Buffer;
using naxo::DataBundle;
using naxo::IDataBundle;

namespace {

Buffer* bufferOf(const std::string& bytes)
{
    Buffer* b = Buffer::alloc(bytes.size());
    std::memcpy(b->data(), bytes.data(), bytes.size());
    return b;
}

std::string bytesOf(const Buffer* b)
{
    return std::string(static_cast<const char*>(b->data()), b->size());
}

} // namespace

TEST(NaxoBuffer, HeaderIs24BytesWithTheDataBehind)
{
    Buffer* b = Buffer::alloc(5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<char*>(b->data()) - reinterpret_cast<char*>(b), 24);
    uint64_t size = 0;
    std::memcpy(&size, reinterpret_cast<char*>(b) + 8, sizeof size);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(b->getCount(), 1);
    EXPECT_EQ(b->release(), 1);
}

TEST(NaxoBuffer, ReferenceCountTable)
{
    // release with count 2: returns 2, leaves 1.
    Buffer* b = bufferOf("abc");
    b->acquire();
    EXPECT_EQ(b->release(), 2);
    EXPECT_EQ(b->getCount(), 1);
    // dealloc refuses a buffer still referenced.
    EXPECT_EQ(Buffer::dealloc(b), -1);
    // release with flag bit 0 on the last reference keeps it at count 0 for dealloc.
    EXPECT_EQ(b->release(1), 1);
    EXPECT_EQ(b->getCount(), 0);
    EXPECT_EQ(Buffer::dealloc(b), 0);

    // A shared buffer keeps its count until its last holder lets go.
    Buffer* shared = bufferOf("xyz");
    shared->acquire();
    EXPECT_EQ(shared->release(1), 2);
    EXPECT_EQ(shared->getCount(), 1);
    shared->release();
}

TEST(NaxoBuffer, EditingTable)
{
    // attemptEdit and edit of an unshared buffer give the buffer itself.
    Buffer* own = bufferOf("abcd");
    EXPECT_EQ(own->attemptEdit(), own);
    EXPECT_EQ(own->edit(), own);

    // edit of a shared buffer: a copy, and the old one loses a reference.
    own->acquire();
    EXPECT_EQ(own->attemptEdit(), nullptr);
    Buffer* copy = own->edit();
    ASSERT_NE(copy, own);
    EXPECT_EQ(bytesOf(copy), "abcd");
    EXPECT_EQ(own->getCount(), 1);
    EXPECT_EQ(copy->getCount(), 1);

    // editResize: same size unshared is the buffer itself; a new size keeps the head.
    EXPECT_EQ(copy->editResize(4), copy);
    Buffer* grown = copy->editResize(6);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->size(), 6u);
    EXPECT_EQ(bytesOf(grown).substr(0, 4), "abcd");
    grown->acquire();
    Buffer* cut = grown->editResize(2);
    ASSERT_NE(cut, grown);
    EXPECT_EQ(bytesOf(cut), "ab");
    EXPECT_EQ(grown->getCount(), 1);

    // reset: a new buffer of the new size; copy leaves the source alone.
    Buffer* fresh = cut->reset(10);
    EXPECT_EQ(fresh->size(), 10u);
    Buffer* duplicate = own->copy();
    EXPECT_NE(duplicate, own);
    EXPECT_EQ(bytesOf(duplicate), "abcd");
    EXPECT_EQ(own->getCount(), 1);

    for (Buffer* b : {own, grown, fresh, duplicate}) {
        b->release();
    }
    Buffer* empty = Buffer::alloc(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size(), 0u);
    Buffer* emptyCopy = empty->copy();
    EXPECT_EQ(emptyCopy->size(), 0u);
    empty->release();
    emptyCopy->release();
}

TEST(NaxoMessage, CreateCopiesTheTextAndBorrowsTheBuffer)
{
    Buffer* data = bufferOf("pcm");
    std::string params = "data_type=audio";
    naxo::INAXOMessage* message = naxo::INAXOMessage::create(naxo::CMD_WRITE, 1, 2, params.c_str(), data);
    params.assign("changed");
    EXPECT_EQ(message->getMsgType(), naxo::CMD_WRITE);
    EXPECT_EQ(message->getArg1(), 1);
    EXPECT_EQ(message->getArg2(), 2);
    EXPECT_STREQ(message->getParams(), "data_type=audio");
    EXPECT_EQ(message->getData(), data);
    message->destroy();
    EXPECT_EQ(data->getCount(), 1) << "destroy leaves the buffer's count";

    naxo::INAXOMessage* noText = naxo::INAXOMessage::create(naxo::CMD_GET_STATE, 0, 0, nullptr, nullptr);
    EXPECT_STREQ(noText->getParams(), "");
    noText->releaseData();  // no buffer: nothing
    noText->destroy();

    // The holder of a command releases the buffer it took over.
    data->acquire();
    {
        android::sp<naxo::NAXOMessageHolder> holder =
            new naxo::NAXOMessageHolder(new naxo::NAXOMessage(naxo::CMD_WRITE, 0, 0, "", data));
        EXPECT_EQ(holder->getMessage()->getData(), data);
    }
    EXPECT_EQ(data->getCount(), 1);
    data->release();
}

TEST(NaxoDataBundle, PutAndGetTable)
{
    IDataBundle* bundle = IDataBundle::create();
    // putInt twice: without replace refused, with replace taken; another kind refused.
    EXPECT_TRUE(bundle->putInt("n", 1, false));
    EXPECT_FALSE(bundle->putInt("n", 2, false));
    EXPECT_EQ(bundle->getInt("n", -1), 1);
    EXPECT_TRUE(bundle->putInt("n", 3, true));
    EXPECT_EQ(bundle->getInt("n", -1), 3);
    EXPECT_FALSE(bundle->putLong("n", 4, true)) << "putLong over an int";
    EXPECT_EQ(bundle->getLong("n", -9), -9);
    EXPECT_EQ(bundle->getInt("n", -1), 3);

    // Longs sit unaligned at data offset 4.
    EXPECT_TRUE(bundle->putLong("big", 0x123456789abcLL, false));
    EXPECT_EQ(bundle->getLong("big", 0), 0x123456789abcLL);

    // Empty string value refused; getString then gives the caller's pointer.
    const char* def = "default";
    EXPECT_FALSE(bundle->putString("s", "", false));
    EXPECT_FALSE(bundle->putString("s", nullptr, false));
    EXPECT_EQ(bundle->getString("s", def), def);
    EXPECT_TRUE(bundle->putString("s", "text", false));
    EXPECT_STREQ(bundle->getString("s", def), "text");

    // Binary: length reported; a string entry gives null and leaves the length.
    EXPECT_TRUE(bundle->putBinary("bin", "\x01\x00\x02", 3, false));
    int length = -1;
    const char* bytes = bundle->getBinary("bin", &length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(bytes, 3), std::string("\x01\x00\x02", 3));
    length = -1;
    EXPECT_EQ(bundle->getBinary("s", &length), nullptr);
    EXPECT_EQ(length, -1);
    EXPECT_FALSE(bundle->putBinary("b0", "x", 0, false));
    EXPECT_FALSE(bundle->putBinary("bn", nullptr, 2, false));

    // Null and empty keys.
    EXPECT_FALSE(bundle->putInt(nullptr, 1, true));
    EXPECT_FALSE(bundle->putInt("", 1, true));
    EXPECT_FALSE(bundle->remove(nullptr));
    EXPECT_FALSE(bundle->remove("absent"));
    EXPECT_TRUE(bundle->remove("s"));
    EXPECT_EQ(bundle->getString("s", def), def);
    bundle->destroy();
}

TEST(NaxoDataBundle, EntryLayoutAndKeyOrder)
{
    DataBundle bundle;
    bundle.putInt("b", 7, false);
    bundle.putLong("a", 1, false);
    bundle.putString("c", "xy", false);
    bundle.putBinary("\xc3\xa9", "zz", 2, false);
    std::vector<std::pair<std::string, size_t>> entries;
    for (const auto& entry : *bundle.getEntries()) {
        int32_t tag;
        std::memcpy(&tag, entry.second->data(), 4);
        entries.emplace_back(entry.first + "/" + std::to_string(tag), entry.second->size());
    }
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"a/2", 12}, {"b/1", 8}, {"c/3", 7}, {"\xc3\xa9/4", 6}};
    EXPECT_EQ(entries, expected) << "ordered bytewise, high bytes last";
    bundle.releaseEntries();
}

TEST(NaxoEventHolder, TheLastReferenceDeletesTheEventAndTheBundle)
{
    android::sp<naxo::DataBundleHolder> bundleHolder = new naxo::DataBundleHolder();
    bundleHolder->get()->putString("sub", "iat", false);
    android::wp<naxo::DataBundleHolder> weakBundle = bundleHolder;
    {
        android::sp<naxo::NAXOEventHolder> holder = new naxo::NAXOEventHolder(
            new naxo::NAXOEvent(naxo::EVENT_RESULT, 0, 0, "{}", bundleHolder->get()));
        holder->setBundleHolder(bundleHolder);
        bundleHolder.clear();
        naxo::INAXOEvent* event = holder->getEvent();
        EXPECT_EQ(event->getEventType(), naxo::EVENT_RESULT);
        EXPECT_STREQ(event->getInfo(), "{}");
        ASSERT_NE(event->getData(), nullptr);
        EXPECT_STREQ(event->getData()->getString("sub", ""), "iat");
        EXPECT_NE(weakBundle.promote(), nullptr);
    }
    EXPECT_EQ(weakBundle.promote(), nullptr);

    naxo::NAXOEvent plain(naxo::EVENT_STATE, naxo::STATE_READY, 0);
    EXPECT_STREQ(plain.getInfo(), "");
    EXPECT_EQ(plain.getData(), nullptr);
}
