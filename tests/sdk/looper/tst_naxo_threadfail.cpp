// A handler thread whose loop cannot be made: getLooper must not wait. The
// process runs out of file descriptors here, so this suite is a process of
// its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "HandlerThread.h"
#include "SdkTestWait.h"

TEST(NaxoHandlerThreadFailure, GetLooperReturnsNullWhenTheLoopCannotBeMade)
{
    // One thread runs its whole life first: the sanitizers' type checks
    // read files the first time they meet a type, and keep what they found.
    android::sp<naxo::HandlerThread> warm = new naxo::HandlerThread("NAXOWarm");
    warm->start(0);
    ASSERT_NE(warm->getLooper(), nullptr);
    warm->requestExit();
    ASSERT_TRUE(waitUntil([&] { return !warm->isRunning(); }));
    android::sp<naxo::HandlerThread> thread = new naxo::HandlerThread("NAXONoLoop");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Every descriptor in use but one: a loop needs three (its pipe and its
    // epoll instance), the sanitizers' checks may want one.
    int highest = open("/dev/null", O_RDONLY);
    ASSERT_GE(highest, 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(highest + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers{highest};
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) {
        fillers.push_back(fd);
    }
    close(fillers.back());
    fillers.pop_back();

    thread->start(0);
    EXPECT_EQ(thread->getLooper(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !thread->isRunning(); }));

    for (int fd : fillers) {
        close(fd);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}
