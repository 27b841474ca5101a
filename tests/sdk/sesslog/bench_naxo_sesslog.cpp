// putLog on the caller's thread (the sender's, in the SDK) with copy files
// on: the record's text, its copy line and its place in the queue (the 99th
// percentile is the figure); beside it the floor of the design, what putLog
// cannot do without: the record's text, its copy line and one post to an
// idle handler thread, with no manager around them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>

#include "FileUtil.h"
#include "Handler.h"
#include "HandlerThread.h"
#include "JsonUtil.h"
#include "LogSaveManager.h"
#include "SdkTestWait.h"
#include "SessLogManager.h"
#include "ZsrConfig.h"
#include "benchsmoke.h"
#include "scratchdir.h"

namespace {

int64_t nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void reportPercentiles(benchmark::State& state, std::vector<int64_t>& ns)
{
    if (ns.empty()) {
        return;
    }
    std::sort(ns.begin(), ns.end());
    state.counters["p50_us"] = ns[ns.size() / 2] / 1000.0;
    state.counters["p99_us"] = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000.0;
    state.counters["max_us"] = ns.back() / 1000.0;
}

// A zsr directory with a configuration file, so that copy files are on.
std::string ensureZsrDir()
{
    static std::string dir;
    if (dir.empty()) {
        const std::string top = makeScratchDir("naxo-bench-sesslog");
        dir = top + "/zsr/";
        FileUtil::makeDirs(dir);
        std::ofstream(dir + "zsr.cfg") << "[naxo]\n";
        ZsrConfig::getInstance()->setZsrDir(dir);
    }
    return dir;
}

// A stream record of the size the statistics logger makes.
Json::Value streamRecord(int i)
{
    Json::Value r(Json::objectValue);
    r["log_ver"] = "3.0";
    r["sid"] = "scs0000a1b2@dx18f0e2c4a3b1" + std::to_string(i);
    r["log_time"] = Json::Int64(1797580000000LL + i);
    Json::Value& up = r["up_info"];
    for (int p = 0; p < 40; ++p) {
        up["n_dls"].append(1280);
        up["n_up_t"].append(Json::Int64(40 * p));
        up["n_snd_cnt"].append(1);
    }
    up["n_datal"] = 51200;
    up["u_datal"] = 51200;
    up["dtype"] = "audio";
    up["net_errors"].append(Json::Value());
    up["cloud_errors"].append(Json::Value());
    Json::Value& sess = r["sess_info"];
    sess["appid"] = "b07e3c15e2";
    sess["stmid"] = "stm" + std::to_string(i);
    sess["interact_mode"] = "continuous";
    sess["wpgs"] = "-1";
    Json::Value result(Json::objectValue);
    result["n_rstl"] = 120;
    result["ret"] = 0;
    result["isEmpty"] = 1;
    r["iat"].append(result);
    return r;
}

// Accepts every record at once.
class AcceptingUpload : public SessLogUpload {
public:
    void setListener(const android::sp<SessLogResultListener>& l) override { listener = l; }
    void sendLog(const android::sp<SessLog>& log, int32_t fromCache, int32_t key) override
    {
        if (listener == nullptr || log->logType == SessLog::TYPE_HEART) {
            return;
        }
        Json::Value result(Json::objectValue);
        result["log_result"] = 0;
        result["log_sid"] = log->body["log_sid"];
        if (fromCache != 0) {
            result["log_path"] = log->body["log_path"];
            result["log_index"] = log->body["log_index"];
        }
        listener->postResult(fromCache, key, JsonUtil::toString(result));
    }
    android::sp<SessLogResultListener> listener;
};

android::sp<SessLogUpload> makeUpload()
{
    return new AcceptingUpload();
}

void BM_PutLogWithCopyFiles(benchmark::State& state)
{
    ensureZsrDir();
    setSessLogUploadFactory(&makeUpload);
    SessLogManager::createInstance();
    android::sp<SessLogManager> manager = SessLogManager::getInstanceForTest();
    std::vector<int64_t> ns;
    int i = 0;
    for (auto _ : state) {
        android::sp<SessLog> log = new SessLog();
        log->body = streamRecord(i++);
        const int64_t t0 = nowNs();
        SessLogManager::putLog(log);
        const int64_t spent = nowNs() - t0;
        ns.push_back(spent);
        state.SetIterationTime(double(spent) / 1e9);
        // Streams end far apart: each record finds the queue as it is between them.
        waitUntil([&] { return manager->getQueued() == 0 && manager->getPending() == 0; });
    }
    reportPercentiles(state, ns);
    SessLogManager::destroyInstance();
    setSessLogUploadFactory(nullptr);
}
BENCHMARK(BM_PutLogWithCopyFiles)->Iterations(benchIterations(3000))->UseManualTime();

class Sink : public naxo::Handler {
public:
    explicit Sink(const android::sp<naxo::Looper>& looper) : naxo::Handler(looper) {}
    void handleMessage(const LooperMessage&) override {}
};

// The floor: the record's text, its copy line and one post to an idle
// handler thread.
void BM_TextCopyLineAndPostFloor(benchmark::State& state)
{
    ensureZsrDir();
    android::sp<LogSaveManager> save = LogSaveManager::getInstance();
    save->loadFiles();
    android::sp<naxo::HandlerThread> thread = new naxo::HandlerThread("BenchSink");
    thread->start(0);
    android::sp<Sink> sink = new Sink(thread->getLooper());
    const Json::Value record = streamRecord(0);
    std::vector<int64_t> ns;
    for (auto _ : state) {
        const int64_t t0 = nowNs();
        save->write(JsonUtil::toString(record));
        sink->sendMessage(LooperMessage(2));
        const int64_t spent = nowNs() - t0;
        ns.push_back(spent);
        state.SetIterationTime(double(spent) / 1e9);
    }
    reportPercentiles(state, ns);
    sink->removeAllMessages();
    thread->requestExit();
    save = nullptr;
    LogSaveManager::destroyInstance();
}
BENCHMARK(BM_TextCopyLineAndPostFloor)->Iterations(benchIterations(3000))->UseManualTime();

} // namespace
