/*
 * Collects a pipe's bytes in a loop of poll and read until the writer closes, the size cap is
 * passed, the deadline comes, the cancel descriptor becomes readable or a call fails. The outcome
 * tells which of these ended it, and the bytes gathered so far stay in the result. Neither
 * descriptor is closed here; that is left to the caller.
 */
#include "pipereader.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

PipeRead readPipe(int fd, int timeoutMs, int maxBytes, int cancelFd)
{
    using Clock = std::chrono::steady_clock;
    // One fixed deadline for the whole read: a writer that sends a byte now and then cannot extend
    // it. A timeout of 0 or less ends at once, with nothing read.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    PipeRead result;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            result.outcome = PipeRead::TimedOut;
            return result;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        const int ready = ::poll(fds, cancelFd >= 0 ? 2 : 1, int(left));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            result.outcome = PipeRead::Failed;
            return result;
        }
        // Tested before the data, so a busy writer cannot delay a cancel. The descriptor is not
        // read and stays readable, so one signal can stop several reads that share it.
        if (cancelFd >= 0 && (fds[1].revents & POLLIN)) {
            result.outcome = PipeRead::Cancelled;
            return result;
        }
        if (ready == 0)
            continue;
        // Also reached when poll reports just a hang-up; read then returns 0, the normal end.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            result.outcome = PipeRead::Failed;
            return result;
        }
        if (n == 0) {
            result.outcome = PipeRead::Finished;
            return result;
        }
        const int room = maxBytes - result.data.size();
        // Exactly maxBytes followed by the end is still Finished. With a cap of 100000 and two
        // reads of 65536, the second finds room for 34464, adds those and reports TooLarge.
        if (n > room) {
            result.data.append(buffer, room);
            result.outcome = PipeRead::TooLarge;
            return result;
        }
        result.data.append(buffer, int(n));
    }
}
