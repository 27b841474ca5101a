// Hosts on several threads bringing the engine up and down at once: every
// call answers its code, one manager is shared while any holds it, and the
// engine ends down.
#include "wkx_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using host::Engine;
using host::Manager;

TEST(WkxThreads, StartUpAndTearDownFromManyThreads)
{
    const std::string dir = host::temp_dir();
    const std::string cfg = dir + "/wkx_g.cfg";
    host::write_file(cfg, "[wkx]\n" + host::log_section(dir + "/wkx.log"));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                Manager* m = nullptr;
                if (Engine::get().initialize(&m, cfg.c_str()) != 0 || !m) {
                    ++failures;
                    continue;
                }
                char buf[16];
                if (m->getParam("wwkx_param_version", buf, sizeof buf) != 0)
                    ++failures;
                if (Engine::get().uninitialize(m) != 0)
                    ++failures;
            }
        });
    // A stale pointer is refused, whatever the others are doing.
    threads.emplace_back([] {
        for (int i = 0; i < 200; ++i)
            if (Engine::get().uninitialize(reinterpret_cast<Manager*>(0x10)) != 10008)
                std::abort();
    });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, 0);
    Manager* m = nullptr;
    ASSERT_EQ(Engine::get().initialize(&m, cfg.c_str()), 0);
    EXPECT_EQ(Engine::get().uninitialize(m), 0);
    EXPECT_EQ(Engine::get().uninitialize(m), 10008) << "down: the counts balanced";
}
