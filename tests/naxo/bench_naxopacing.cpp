// The dialogue client's audio pace against real time: a spoken request fed
// like the microphone (1280 bytes every 40 ms, after 200 ms buffered before
// the connection opened) to the loopback dialogue peer, which stamps every
// frame it receives. Reported: the mean sending rate against the real-time
// 32,000 B/s, the latest frame against the 40 ms grid, and the client's CPU
// time per second of audio while sending (its own two threads, and the
// sender alone; the whole process beside, with the feeding and the peer's
// reports), what opening the connection cost once, and as references the
// CPU time of a thread that only wakes on the same grid and the floor of the
// client's design: a pacing thread handing each frame to a network-loop
// thread that writes it to a loopback socket, with no TLS or framing.
#include "cloudfixture.h"
#include "naxowapperagent.h"
#include "naxowapperwebapi.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <ctime>

namespace {

// CPU time of the client's own threads: the audio sender and the websocket
// client's network loop.
double clientThreadsCpuMs(const QByteArray &only = QByteArray())
{
    double ms = 0;
    for (const QString &tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + tid + "/comm");
        QFile schedstat("/proc/self/task/" + tid + "/schedstat");
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if ((only.isEmpty() && (name == "naxo-audio" || name == "WsClient")) || name == only)
            ms += schedstat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return ms;
}

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int audioSeconds()
{
    const int seconds = qEnvironmentVariableIntValue("TZ_PACING_SECONDS");
    return seconds > 0 ? seconds : 60;
}

// The reference for the CPU figure: a thread that only wakes on the same
// 40 ms grid, run beside the client, since a wake-up alone costs what the
// machine makes it cost.
class WakeReference
{
public:
    WakeReference()
        : m_thread([this] {
              timespec start{}, end{};
              clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
              std::unique_lock<std::mutex> lock(m_mutex);
              auto next = std::chrono::steady_clock::now();
              while (!m_stop) {
                  next += std::chrono::milliseconds(40);
                  m_wake.wait_until(lock, next, [this] { return m_stop; });
              }
              clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
              m_cpuMs = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
          })
    {
    }
    // Stops the thread; its CPU time in ms.
    double stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        return m_cpuMs;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    double m_cpuMs = 0;
    std::thread m_thread;
};

// The design's floor, beside the client: the two threads a frame wakes (a
// pacer on the 40 ms grid and an asio loop it posts the write to), with a
// plain loopback TCP write instead of TLS and websocket framing. What the
// machine charges for this hand-off bounds what any client of the design
// can reach.
class HandOffReference
{
public:
    HandOffReference() : m_acceptor(m_io, {boost::asio::ip::address_v4::loopback(), 0}), m_socket(m_io)
    {
        const auto endpoint = m_acceptor.local_endpoint();
        m_reader = std::thread([endpoint] {
            boost::asio::io_context io;
            boost::asio::ip::tcp::socket socket(io);
            boost::system::error_code ec;
            socket.connect(endpoint, ec);
            char buffer[4096];
            while (!ec)
                socket.read_some(boost::asio::buffer(buffer), ec);
        });
        m_acceptor.accept(m_socket);
        m_loop = std::thread([this] {
            const double start = threadCpuMs();
            m_io.run();
            m_loopCpuMs = threadCpuMs() - start;
        });
        m_pacer = std::thread([this] {
            const double start = threadCpuMs();
            std::unique_lock<std::mutex> lock(m_mutex);
            auto next = std::chrono::steady_clock::now();
            while (!m_stop) {
                next += std::chrono::milliseconds(40);
                m_wake.wait_until(lock, next, [this] { return m_stop; });
                if (m_stop)
                    break;
                boost::asio::post(m_io, [this] {
                    boost::asio::async_write(m_socket, boost::asio::buffer(m_frame), [](auto, auto) {});
                });
            }
            m_pacerCpuMs = threadCpuMs() - start;
        });
    }
    // Stops the threads; the two threads' CPU time in ms.
    double stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_pacer.join();
        m_work.reset();
        m_io.stop();
        m_loop.join();
        m_socket.close();
        m_reader.join();
        return m_pacerCpuMs + m_loopCpuMs;
    }

private:
    static double threadCpuMs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }

    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work{m_io.get_executor()};
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::ip::tcp::socket m_socket;
    char m_frame[1286] = {3}; // a masked binary frame of 1280 bytes
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    double m_pacerCpuMs = 0;
    double m_loopCpuMs = 0;
    std::thread m_reader;
    std::thread m_loop;
    std::thread m_pacer;
};

} // namespace

static void BM_AudioPacing(benchmark::State &state)
{
    int argc = 1;
    char name[] = "bench_naxopacing";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    CloudFixture fixture;
    if (!fixture.init()) {
        state.SkipWithError("no test CA");
        return;
    }
    auto peer = fixture.startNaxoPeer();
    if (!peer) {
        state.SkipWithError("no dialogue peer");
        return;
    }
    NaxoWapperAgent::setClosePollInterval(5);
    const int seconds = audioSeconds();
    const int frames = seconds * 25;
    const QByteArray chunk(NAXOWapperWebapi::kAudioChunk, '\x03');

    for (auto _ : state) {
        NAXOWapperWebapi engine;
        engine.setAnswerTimeout((seconds + 60) * 1000);
        const double cpuBefore = processCpuMs();
        engine.wakeup({});
        // What the microphone gave while the connection opened; one byte
        // more, so that the last full chunk leaves too.
        engine.appendAudio(QByteArray(5 * chunk.size() + 1, '\x03'));
        int fed = 5;
        double cpuOpened = -1;
        double clientOpened = -1;
        double senderOpened = -1;
        QEventLoop loop;
        QTimer capture;
        capture.setTimerType(Qt::PreciseTimer);
        capture.setInterval(40);
        QObject::connect(&capture, &QTimer::timeout, [&] {
            if (cpuOpened < 0 && engine.isAudioSending()) {
                cpuOpened = processCpuMs();
                clientOpened = clientThreadsCpuMs();
                senderOpened = clientThreadsCpuMs("naxo-audio");
            }
            if (fed < frames) {
                engine.appendAudio(chunk);
                ++fed;
            } else if (NAXOWapperWebapi::bufferedAudio() <= NAXOWapperWebapi::kAudioChunk) {
                loop.quit();
            }
        });
        capture.start();
        QElapsedTimer referenceClock;
        referenceClock.start();
        WakeReference reference;
        HandOffReference handOff;
        loop.exec();
        const double referenceMs = reference.stop();
        const double handOffMs = handOff.stop();
        const double referenceSeconds = referenceClock.elapsed() / 1000.0;
        const double cpuEnd = processCpuMs();
        const double clientEnd = clientThreadsCpuMs();
        const double senderEnd = clientThreadsCpuMs("naxo-audio");
        engine.cancelTts();

        peer->waitFor([&](const QList<QJsonObject> &events) {
            return std::count_if(events.begin(), events.end(), [](const QJsonObject &e) {
                       return e.value("type").toString() == QLatin1String("binary");
                   }) >= frames;
        });
        QVector<double> times;
        for (const QJsonObject &frame : peer->events("frame")) {
            if (frame.value("type").toString() == QLatin1String("binary"))
                times << frame.value("t").toDouble();
        }
        if (times.size() != frames) {
            state.SkipWithError("frames lost");
            return;
        }
        // The grid is anchored at the earliest frame relative to its slot.
        double anchor = times.at(0);
        for (int i = 0; i < times.size(); ++i)
            anchor = std::min(anchor, times.at(i) - i * 40.0);
        double latest = 0;
        for (int i = 0; i < times.size(); ++i)
            latest = std::max(latest, times.at(i) - i * 40.0 - anchor);
        const double rate = (times.size() - 1) * double(chunk.size()) / ((times.last() - times.first()) / 1000.0);
        state.counters["audio_s"] = seconds;
        state.counters["rate_Bps"] = rate;
        state.counters["rate_off_pct"] = (rate - 32000.0) / 32000.0 * 100.0;
        state.counters["latest_ms"] = latest;
        // Sending, from the open to the last frame; and what opening the
        // connection cost once (credentials, TLS handshake).
        state.counters["cpu_ms_per_audio_s"] = (clientEnd - clientOpened) / seconds;
        state.counters["sender_cpu_ms_per_audio_s"] = (senderEnd - senderOpened) / seconds;
        state.counters["process_cpu_ms_per_audio_s"] = (cpuEnd - cpuOpened) / seconds;
        state.counters["open_cpu_ms"] = cpuOpened - cpuBefore;
        // Two client threads wake per frame (the sender and the network loop).
        state.counters["ref_wake_cpu_ms_per_s"] = referenceMs / referenceSeconds;
        state.counters["ref_handoff_cpu_ms_per_s"] = handOffMs / referenceSeconds;
    }
}
BENCHMARK(BM_AudioPacing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
