// agent-cli: makes the agent from a parameter file (and a configuration
// text), replays a script of commands and prints every event as one JSON line
// (bundle entries: text as it is, numbers as numbers, bytes as {"base64"}).
//
//   agent-cli [--doubles] [--times] [--cfg FILE] [--log DIR] PARAMS_FILE SCRIPT_FILE
//
// Script lines ("#" starts a comment):
//   cmd TYPE ARG1 ARG2 [| PARAMS [| DATA]]   TYPE a number or a name (CMD_WAKEUP);
//                                            DATA "@file" or "text:..."
//   await EVENT [KEY=VALUE] [COUNT]          until COUNT (default 1) events of that
//                                            type (with that text entry) were printed
//   stream BYTES MS | PARAMS | DATA          DATA as CMD_WRITEs of BYTES each, one
//                                            every MS milliseconds (audio as spoken)
//   pause MS                                 real milliseconds
//   hold                                     until a line arrives on standard input
// --doubles runs against the recording modules and prints their calls last;
// without it the library's own modules run. --times adds each event's
// milliseconds since the start as "t".
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "AgentDoubles.h"
#include "DataBundle.h"
#include "DefaultModuleFactory.h"
#include "JsonUtil.h"
#include "TimeBase.h"
#include "naxo/INAXOAgent.h"
#include "naxo/NAXODefs.h"
#include "naxo/NAXOSetting.h"

namespace {

// Guards both standard output and gEvents. It isn't recursive, so a caller of printLine must not
// already hold it.
std::mutex gOut;
std::condition_variable gPrinted;
std::vector<Json::Value> gEvents;
// Set while the arguments are read, before the agent exists, so the listener can read it without a
// lock.
bool gTimes = false;
const int64_t gStart = naxo::TimeBase::bootMs();

void printLine(const Json::Value& v)
{
    std::lock_guard<std::mutex> lock(gOut);
    std::cout << JsonUtil::toString(v) << std::endl;
}

// Encodes three bytes at a time as four digits of six bits, filling a short last group with zero
// bits and "=". The single byte "M" (0x4D) gives v = 0x4D0000: the first two digits are 19 and 16,
// "T" and "Q", and the positions with k above n = 1 are padded, so the result is "TQ==".
std::string base64(const char* data, int length)
{
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (int i = 0; i < length; i += 3) {
        const int n = std::min(3, length - i);
        uint32_t v = 0;
        for (int k = 0; k < 3; ++k) {
            // The cast to unsigned matters where char is signed: a byte such as 0xFF would
            // otherwise widen to -1 and overwrite the bits already gathered in v.
            v = v << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0);
        }
        for (int k = 0; k < 4; ++k) {
            out.push_back(k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=');
        }
    }
    return out;
}

// Finds an entry's type by asking for each in turn: text, bytes, long, then int. A default of null
// or LONG_MIN stands for "not of this type", so an entry that matches none of the first three is
// printed as its int value, or 0.
Json::Value entryValue(naxo::DataBundle* bundle, const char* key)
{
    if (const char* text = bundle->getString(key, nullptr)) {
        return text;
    }
    int length = 0;
    if (const char* bytes = bundle->getBinary(key, &length)) {
        Json::Value v(Json::objectValue);
        v["base64"] = base64(bytes, length);
        return v;
    }
    const long l = bundle->getLong(key, LONG_MIN);
    return l != LONG_MIN ? Json::Value(static_cast<Json::Int64>(l)) : Json::Value(bundle->getInt(key, 0));
}

// Turns each event into one JSON object, prints it and then keeps it in gEvents, where await on
// the main thread looks for it.
class PrintingListener : public naxo::NAXOListener {
public:
    void onEvent(const naxo::INAXOEvent& event) const override
    {
        Json::Value line(Json::objectValue);
        line["type"] = event.getEventType();
        line["arg1"] = event.getArg1();
        line["arg2"] = event.getArg2();
        line["info"] = event.getInfo() != nullptr ? event.getInfo() : "";
        // Starts as an empty object, so "data" is present in the line even for an event with no
        // bundle or no entries.
        Json::Value data(Json::objectValue);
        if (auto* bundle = static_cast<naxo::DataBundle*>(event.getData())) {
            if (bundle->getEntries() != nullptr) {
                for (const auto& entry : *bundle->getEntries()) {
                    data[entry.first] = entryValue(bundle, entry.first.c_str());
                }
            }
        }
        line["data"] = data;
        if (gTimes) {
            line["t"] = static_cast<Json::Int64>(naxo::TimeBase::bootMs() - gStart);
        }
        // Printing comes before recording, so once await has counted an event its line is already
        // on standard output. printLine takes and releases gOut itself, which is why the lock
        // below is taken only afterwards.
        printLine(line);
        std::lock_guard<std::mutex> lock(gOut);
        gEvents.push_back(line);
        gPrinted.notify_all();
    }
};

// Waits until count events of the type (with the text entry, when given) were printed.
bool await(int type, const std::string& key, const std::string& value, size_t count)
{
    std::unique_lock<std::mutex> lock(gOut);
    // The count runs over all events since the start, and a match is not used up. After one await
    // for a type has succeeded, the same line succeeds again at once; waiting for a second event
    // needs a COUNT of 2. The predicate is checked before sleeping, so events that came earlier
    // are not missed. False means 120 seconds went by.
    return gPrinted.wait_for(lock, std::chrono::seconds(120), [&] {
        size_t n = 0;
        for (const Json::Value& e : gEvents) {
            // An entry that is absent reads as empty text, so it matches only when the wanted
            // value is empty too.
            n += e["type"].asInt() == type && (key.empty() || e["data"].get(key, "").asString() == value) ? 1 : 0;
        }
        return n >= count;
    });
}

bool readFile(const std::string& path, std::string& out)
{
    // Binary mode keeps the bytes as they are, since the same function loads audio and other
    // command data as well as text.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Strips blanks, tabs and carriage returns from both ends, so scripts with CRLF line ends work.
// For "  a b " the first kept index is 2 and the last is 4, giving three characters, "a b".
std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return "";
    }
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

int commandType(const std::string& word)
{
    // This table stands apart from the naxo constants: a new command can be sent by name only once
    // it is added here, though its number works without that. A word that is neither a listed name
    // nor a number becomes 0.
    static const std::map<std::string, int> names = {
        {"CMD_GET_STATE", 1}, {"CMD_WRITE", 2}, {"CMD_STOP_WRITE", 3}, {"CMD_RESET", 4},
        {"CMD_START", 5}, {"CMD_STOP", 6}, {"CMD_WAKEUP", 7}, {"CMD_RESET_WAKEUP", 8},
        {"CMD_SET_BEAM", 9}, {"CMD_SET_PARAMS", 10}, {"CMD_SYNC", 13}, {"CMD_START_SAVE", 14},
        {"CMD_STOP_SAVE", 15}, {"CMD_BUILD_GRAMMAR", 16}, {"CMD_UPDATE_LOCAL_LEXICON", 17},
        {"CMD_START_THROW_AUDIO", 18}, {"CMD_STOP_THROW_AUDIO", 19}, {"CMD_RESULT_VALIDATION_ACK", 20},
        {"CMD_CLEAN_DIALOG_HISTORY", 21}, {"CMD_START_RECORD", 22}, {"CMD_STOP_RECORD", 23},
        {"CMD_QUERY_SYNC_STATUS", 24}, {"CMD_QUERY_PARAMS", 25}, {"CMD_TTS", 27}};
    auto it = names.find(word);
    return it != names.end() ? it->second : std::atoi(word.c_str());
}

// Waits until the scheduler has run everything queued so far (doubles only).
void drain(AgentDoubles* doubles)
{
    if (doubles == nullptr) {
        return;
    }
    android::sp<naxo::NAXOScheduler> s = doubles->scheduler();
    if (s == nullptr) {
        return;
    }
    // Shared by the waiting thread and the barrier. It lives on the stack of drain, and the
    // barrier holds only a plain pointer to it.
    struct Done {
        std::mutex lock;
        std::condition_variable cond;
        bool done = false;
    };
    class Barrier : public naxo::Handler {
    public:
        Barrier(const android::sp<naxo::Looper>& l, Done* d) : Handler(l), mDone(d) {}
        void handleMessage(const LooperMessage&) override
        {
            std::lock_guard<std::mutex> lock(mDone->lock);
            mDone->done = true;
            // Notifying with the lock held keeps the waiter from returning, and so from destroying
            // cond, until notify_all has finished.
            mDone->cond.notify_all();
        }

    private:
        Done* mDone;
    };
    Done done;
    android::sp<Barrier> barrier = new Barrier(s->getLooper(), &done);
    // The barrier uses the scheduler's own looper, so its message queues behind the work posted
    // earlier, and its handling shows that work is done.
    barrier->sendMessage(LooperMessage(1));
    std::unique_lock<std::mutex> lock(done.lock);
    // The limit of 30 seconds stops a stuck scheduler from hanging the program; the result isn't
    // reported, and the script goes on either way.
    done.cond.wait_for(lock, std::chrono::seconds(30), [&] { return done.done; });
}

int usage()
{
    std::fprintf(stderr, "usage: agent-cli [--doubles] [--cfg FILE] [--log DIR] PARAMS_FILE SCRIPT_FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool useDoubles = false;
    std::string cfgFile;
    std::string logDir;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--doubles") {
            useDoubles = true;
        } else if (a == "--times") {
            // Options that take a value also check that one follows. A trailing "--cfg" therefore
            // falls through to the list of files.
            gTimes = true;
        } else if (a == "--cfg" && i + 1 < argc) {
            cfgFile = argv[++i];
        } else if (a == "--log" && i + 1 < argc) {
            logDir = argv[++i];
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        return usage();
    }
    std::string params;
    std::string script;
    if (!readFile(files[0], params) || !readFile(files[1], script)) {
        std::fprintf(stderr, "agent-cli: cannot read %s or %s\n", files[0].c_str(), files[1].c_str());
        return 1;
    }
    if (!cfgFile.empty()) {
        std::string cfg;
        if (!readFile(cfgFile, cfg)) {
            std::fprintf(stderr, "agent-cli: cannot read %s\n", cfgFile.c_str());
            return 1;
        }
        naxo::NAXOSetting::setZsrCfg(cfg.c_str());
    }
    if (!logDir.empty()) {
        // The logger is given a folder ending in a slash, so "out/log" and "out/log/" lead to the
        // same place.
        if (logDir.back() != '/') {
            logDir += '/';
        }
        naxo::NAXOSetting::initLogger(logDir.c_str());
    }
    // The library's own modules, as libnaxo.so installs them.
    naxo::DefaultModuleFactory::install();
    // Both the doubles and the listener are declared before the agent and outlive it, since events
    // and recorded calls can still come while it is being destroyed.
    std::unique_ptr<AgentDoubles> doubles(useDoubles ? new AgentDoubles() : nullptr);
    PrintingListener listener;
    naxo::INAXOAgent* agent = naxo::INAXOAgent::createAgent(params.c_str(), &listener);
    drain(doubles.get());

    std::istringstream lines(script);
    std::string line;
    int lineNo = 0;
    // A script line that fails sets this to 1 and the script carries on, so the agent is still
    // destroyed properly and the failure shows in the exit code.
    int status = 0;
    while (std::getline(lines, line)) {
        // Blank and comment lines count too, so the number in an error message matches the script
        // file.
        ++lineNo;
        line = trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> parts;
        size_t start = 0;
        // Splits at every bar and trims each piece: "cmd CMD_WRITE 0 0 | a=1 | @x.pcm" gives three
        // parts. There is no escape for a bar, so neither parameters nor "text:" data can contain
        // one.
        while (true) {
            const size_t bar = line.find('|', start);
            parts.push_back(trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
            if (bar == std::string::npos) {
                break;
            }
            start = bar + 1;
        }
        std::istringstream head(parts[0]);
        std::string verb;
        head >> verb;
        if (verb == "hold") {
            // The driver says when what it waits for has happened elsewhere.
            std::string go;
            // The end of standard input also ends the hold, so a driver that closes its pipe
            // doesn't leave the program waiting.
            std::getline(std::cin, go);
            continue;
        }
        if (verb == "pause") {
            long ms = 0;
            head >> ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            continue;
        }
        if (verb == "await") {
            int type = 0;
            std::string word;
            std::string key;
            std::string value;
            size_t count = 1;
            head >> type;
            // The words after the type may come in either order: one with "=" is the entry to
            // match, any other is the count.
            while (head >> word) {
                const size_t eq = word.find('=');
                if (eq != std::string::npos) {
                    key = word.substr(0, eq);
                    value = word.substr(eq + 1);
                } else {
                    count = static_cast<size_t>(std::atoi(word.c_str()));
                }
            }
            if (!await(type, key, value, count)) {
                std::fprintf(stderr, "agent-cli: line %d: no such event came\n", lineNo);
                status = 1;
            }
            continue;
        }
        if (verb == "stream") {
            size_t chunk = 0;
            long everyMs = 0;
            head >> chunk >> everyMs;
            std::string bytes;
            // A block size of zero is refused because the loop below would never advance.
            if (chunk == 0 || parts.size() < 3 || parts[2].empty() || parts[2][0] != '@' ||
                !readFile(parts[2].substr(1), bytes)) {
                std::fprintf(stderr, "agent-cli: line %d: bad stream\n", lineNo);
                status = 1;
                continue;
            }
            auto due = std::chrono::steady_clock::now();
            for (size_t off = 0; off < bytes.size(); off += chunk) {
                // The last block carries what is left: 3000 bytes in blocks of 1280 are sent as
                // 1280, 1280 and 440.
                const size_t n = std::min(chunk, bytes.size() - off);
                naxo::Buffer* data = naxo::Buffer::alloc(n);
                if (data != nullptr) {
                    std::memcpy(data->data(), bytes.data() + off, n);
                }
                naxo::INAXOMessage* m = naxo::INAXOMessage::create(naxo::CMD_WRITE, 0, 0, parts[1].c_str(), data);
                agent->sendMessage(*m);
                m->destroy();
                // Each deadline is counted from the one before and not from the current time, so
                // the time spent sending doesn't add up and slow the stream. A late block is
                // followed by shorter sleeps until the pace is regained.
                due += std::chrono::milliseconds(everyMs);
                std::this_thread::sleep_until(due);
            }
            drain(doubles.get());
            continue;
        }
        if (verb != "cmd") {
            std::fprintf(stderr, "agent-cli: line %d: unknown verb %s\n", lineNo, verb.c_str());
            status = 1;
            continue;
        }
        std::string type;
        int arg1 = 0;
        int arg2 = 0;
        head >> type >> arg1 >> arg2;
        const std::string cmdParams = parts.size() > 1 ? parts[1] : "";
        // Stays null when the line has no third part, so the message goes out without data.
        naxo::Buffer* data = nullptr;
        if (parts.size() > 2 && !parts[2].empty()) {
            std::string bytes;
            if (parts[2].compare(0, 5, "text:") == 0) {
                bytes = parts[2].substr(5);
            } else if (parts[2][0] != '@' || !readFile(parts[2].substr(1), bytes)) {
                std::fprintf(stderr, "agent-cli: line %d: bad data %s\n", lineNo, parts[2].c_str());
                status = 1;
                continue;
            }
            data = naxo::Buffer::alloc(bytes.size());
            // "text:" with nothing after it is valid and gives a buffer of size 0, with nothing to
            // copy.
            if (data != nullptr && !bytes.empty()) {
                std::memcpy(data->data(), bytes.data(), bytes.size());
            }
        }
        naxo::INAXOMessage* m = naxo::INAXOMessage::create(commandType(type), arg1, arg2, cmdParams.c_str(), data);
        agent->sendMessage(*m);
        m->destroy();
        // With the doubles, a command has been handled before the next line is read, which keeps
        // the call log in script order. With the library's own modules this returns at once and
        // the script has to use await.
        drain(doubles.get());
    }
    // The agent goes before the calls are printed, so what its shutdown records is in the list as
    // well.
    agent->destroy();
    if (doubles) {
        for (const std::string& call : doubles->calls()) {
            Json::Value v(Json::objectValue);
            v["call"] = call;
            printLine(v);
        }
    }
    return status;
}
