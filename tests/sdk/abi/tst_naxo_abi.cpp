// A client built against a frozen copy of the exported headers (frozen/),
// linked with libnaxo.so alone: the buffer layout and the slot orders of the
// exported classes must stay what that copy says.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>

#include "naxo/Buffer.h"
#include "naxo/IDataBundle.h"
#include "naxo/INAXOAgent.h"
#include "naxo/NAXOSetting.h"
#include "naxo/INAXOMessage.h"
#include "naxo/NAXODefs.h"

TEST(NaxoAbi, BufferDataAtOffset24)
{
    naxo::Buffer* b = naxo::Buffer::alloc(6);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(static_cast<char*>(b->data()) - reinterpret_cast<char*>(b), 24);
    std::memcpy(b->data(), "frozen", 6);
    // The library's copy reads the bytes where the frozen header put them.
    naxo::Buffer* copy = b->copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->size(), 6u);
    EXPECT_EQ(std::string(static_cast<const char*>(copy->data()), 6), "frozen");
    b->acquire();
    EXPECT_EQ(b->release(0), 2);
    EXPECT_EQ(b->release(1), 1);
    EXPECT_EQ(naxo::Buffer::dealloc(b), 0);
    copy->release(0);
}

TEST(NaxoAbi, MessageSlots)
{
    naxo::Buffer* data = naxo::Buffer::alloc(1);
    naxo::INAXOMessage* m = naxo::INAXOMessage::create(naxo::CMD_SET_PARAMS, 11, 22, "k=v", data);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getMsgType(), 10);
    EXPECT_EQ(m->getArg1(), 11);
    EXPECT_EQ(m->getArg2(), 22);
    EXPECT_STREQ(m->getParams(), "k=v");
    EXPECT_EQ(m->getData(), data);
    data->acquire();
    m->releaseData();
    EXPECT_EQ(m->getData(), nullptr);
    EXPECT_EQ(data->getCount(), 1);
    m->destroy();
    data->release(0);
}

TEST(NaxoAbi, DataBundleSlots)
{
    naxo::IDataBundle* b = naxo::IDataBundle::create();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->putInt("i", 7, false));
    EXPECT_EQ(b->getInt("i", 0), 7);
    EXPECT_TRUE(b->putLong("l", 1L << 40, false));
    EXPECT_EQ(b->getLong("l", 0), 1L << 40);
    EXPECT_TRUE(b->putString("s", "str", false));
    EXPECT_STREQ(b->getString("s", ""), "str");
    EXPECT_TRUE(b->putBinary("b", "ab", 2, false));
    int length = 0;
    const char* bytes = b->getBinary("b", &length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 2);
    EXPECT_TRUE(b->remove("i"));
    EXPECT_FALSE(b->remove("i"));
    b->destroy();
}

namespace {

class FrozenListener : public naxo::NAXOListener {
public:
    void onEvent(const naxo::INAXOEvent& event) const override
    {
        if (event.getEventType() == naxo::EVENT_ERROR) {
            code = event.getArg1();
            info = event.getInfo();
        }
    }
    mutable std::atomic<int> code{0};
    mutable std::string info;
};

} // namespace

TEST(NaxoAbi, AgentAndListenerSlots)
{
    // The library calls the frozen listener's onEvent and the client the
    // agent's sendMessage and destroy through the frozen slots.
    FrozenListener listener;
    mkdir("tst_naxo_abi-log", 0755);
    naxo::NAXOSetting::initLogger("tst_naxo_abi-log/");
    naxo::INAXOAgent* agent = naxo::INAXOAgent::createAgent("{not json", &listener);
    ASSERT_NE(agent, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (listener.code.load() == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(listener.code.load(), 10106);
    naxo::INAXOMessage* m = naxo::INAXOMessage::create(naxo::CMD_GET_STATE, 0, 0, "", nullptr);
    agent->sendMessage(*m);
    m->destroy();
    agent->destroy();
    EXPECT_EQ(listener.info, "Invalid params json format!");
}
