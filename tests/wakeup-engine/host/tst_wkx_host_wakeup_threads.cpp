// Instances on their own threads share only the process-wide blocks and the
// loaded resources: each sees its own wake-up, the same as alone.
#include "wkx_tone.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The user pointer must be the vector given at registration. Building a std::string copies the
// text, so it need not outlive the call. No lock is taken, because each instance has a vector of
// its own.
int record(void* user, const char* text)
{
    static_cast<std::vector<std::string>*>(user)->push_back(text);
    return 0;
}

} // namespace

TEST(WkxWakeupThreads, FourInstancesOnFourThreadsEachWakeOnce)
{
    const std::string dir = host::temp_dir();
    host::write_file(dir + "/wkx_g.cfg", "[wkx]\nwwkx_param_bVadOn = 1\n");
    host::Manager* m = nullptr;
    ASSERT_EQ(host::Engine::get().initialize(&m, (dir + "/wkx_g.cfg").c_str()), 0);
    const std::vector<host::ResKey> sets = host::add_tone_set(m);
    ASSERT_EQ(sets.size(), 3u);
    const std::vector<int16_t> a = host::tone_audio(60, 30, 160);
    std::vector<host::Instance*> insts(4, nullptr);
    // Sized once and never resized, since the instances keep the address of their element as the
    // callback's user pointer.
    std::vector<std::vector<std::string>> got(insts.size());
    for (size_t i = 0; i < insts.size(); ++i) {
        ASSERT_EQ(m->create(&insts[i]), 0);
        ASSERT_EQ(insts[i]->registerCallBacks("func_wake_up", record, &got[i]), 0);
    }
    std::vector<std::thread> threads;
    // Starting at -1 keeps a slot that no thread has filled from passing as success. Each thread
    // writes only its own element, and the codes are read after the joins.
    std::vector<int> codes(insts.size(), -1);
    for (size_t i = 0; i < insts.size(); ++i)
        threads.emplace_back([&, i] {
            int ret = insts[i]->start(sets.data(), 3);
            // Different chunkings on different threads.
            const size_t piece = 160 + 32 * i;
            // Offsets count samples but write takes bytes, hence the doubling: thread 0 sends 160
            // samples as 320 bytes, thread 3 sends 256 as 512. The min shortens the last piece,
            // and a nonzero code ends the loop and skips stop, so the first failure is what gets
            // reported.
            for (size_t at = 0; ret == 0 && at < a.size(); at += piece)
                ret = insts[i]->write(a.data() + at, (int)(std::min(piece, a.size() - at) * 2), 0);
            if (ret == 0)
                ret = insts[i]->stop();
            codes[i] = ret;
        });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < insts.size(); ++i) {
        EXPECT_EQ(codes[i], 0) << i;
        ASSERT_EQ(got[i].size(), 1u) << i;
        EXPECT_EQ(got[i][0], got[0][0]) << i;
        EXPECT_EQ(m->destroy(insts[i]), 0);
    }
    EXPECT_EQ(host::Engine::get().uninitialize(m), 0);
}
