// An outside process draining "log_map": naxo_ring_reader PATH COUNT drains
// until COUNT records have come (or a minute has passed) and prints them,
// one a line, to standard output.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "RingReader.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    RingReader reader(argv[1]);
    if (!reader.ok()) {
        return 3;
    }
    const size_t want = static_cast<size_t>(std::atoi(argv[2]));
    size_t got = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (got < want && std::chrono::steady_clock::now() < end) {
        for (const std::string& record : reader.drain()) {
            std::fwrite(record.data(), 1, record.size(), stdout);
            ++got;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::fflush(stdout);
    return got == want ? 0 : 1;
}
