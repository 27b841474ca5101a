// The local grammar recognition unit over the speech library stand-in: the
// texts it hands the library, utterances with their results, errors and
// empty results at the application, the write thread's hold, the grammar
// and lexicon commands.
#include <atomic>
#include <chrono>

#include "AsrWorld.h"
#include "JsonUtil.h"

using android::sp;
using naxo::AsrUnit;
using naxo::StreamStats;

namespace {

using Calls = std::vector<std::vector<std::string>>;

class AsrUnitTest : public AsrWorld {
protected:
    // One utterance: begin, one continue, end.
    void speak(const std::string& stream)
    {
        // A test that expects a delivered result registers its stream first; tests that look only
        // at library calls may leave this out.
        StreamStats::getInstance()->addStream(stream, 0);
        unit->writeAudio(audioBlock(0, stream, 1280, 1));
        unit->writeAudio(audioBlock(1, stream, 1280, 2));
        // Length 0 makes a block without a buffer, so the end carries no audio.
        unit->writeAudio(audioBlock(2, stream, 0));
    }
    // Each grammar has its own build folder, named after the scene it was built under.
    std::string buildPath(const std::string& grammar) const
    {
        return std::string(naxo::getNAXODir()) + "asr/grammar/" + grammar;
    }
};

TEST_F(AsrUnitTest, ParameterTextsOfTheThreeModes)
{
    LogCapture log;
    makeUnit();
    // Settings add up over calls: buildGrammar below parses only the scene, and the texts still
    // carry r and t.
    ParamsManager::parse(R"({"asr":{"res_path":"r","threshold":"t"}})");
    buildGrammar("g1");
    ASSERT_EQ(unit->start(), 0);
    speak("asr-p");
    // The third write is the end of the utterance, so by now the session's begin has been recorded
    // too.
    ASSERT_TRUE(StandIn::waitCalls("QISRAudioWrite", 3));
    std::string error;
    ASSERT_EQ(unit->updateLexicon(R"({"name":"contact","content":"mum\ndad"})", error), 0);
    ASSERT_TRUE(listener.waitFor(naxo::EVENT_CMD_RETURN, naxo::CMD_UPDATE_LOCAL_LEXICON));

    const Calls begin = StandIn::calls("QISRSessionBegin");
    ASSERT_EQ(begin.size(), 1u);
    // Field 0 of a recorded call is the function's name, so the arguments count from 1.
    EXPECT_EQ(begin[0][1], "g1");
    // The text lists key=value pairs in alphabetical order with a comma after the last one too. It
    // is compared whole, so a parameter added to the unit has to be added here.
    EXPECT_EQ(begin[0][2], "asr_res_path=fo|r,asr_threshold=t,audio_source=-1,engine_type=local,grm_build_path=" +
                               buildPath("g1") +
                               ",local_grammar=g1,request_audio_focus=0,result_type=json,sample_rate=16000,"
                               "text_encoding=utf-8,vad_enable=0,");
    const Calls lexicon = StandIn::calls("QISRUpdateLexicon");
    ASSERT_EQ(lexicon.size(), 1u);
    EXPECT_EQ(lexicon[0][1], "contact");
    EXPECT_EQ(lexicon[0][2], "mum\\ndad");
    // The lexicon text names the grammar as grammar_list, where the session text has
    // local_grammar, and leaves out the threshold.
    EXPECT_EQ(lexicon[0][4], "asr_res_path=fo|r,engine_type=local,grammar_list=g1,grm_build_path=" + buildPath("g1") +
                                 ",sample_rate=16000,text_encoding=utf-8,");
    const Calls build = StandIn::calls("QISRBuildGrammar");
    ASSERT_EQ(build.size(), 1u);
    EXPECT_EQ(build[0][1], "bnf");
    // When building, the grammar shows up only in the build path.
    EXPECT_EQ(build[0][4], "asr_res_path=fo|r,engine_type=local,grm_build_path=" + buildPath("g1") +
                               ",sample_rate=16000,text_encoding=utf-8,");

    // The resource path gains "fo|" only when it holds none anywhere.
    const struct {
        const char* resPath;
        const char* sent;
    } paths[] = {{"res/asr", "fo|res/asr"}, {"fo|/a|0|10", "fo|/a|0|10"}, {"/d/fo|x", "/d/fo|x"}, {"", ""}};
    for (const auto& p : paths) {
        // Forgets the calls of the round before, so that exactly one build is on record.
        StandIn::drop("calls");
        ParamsManager::parse(std::string(R"({"asr":{"res_path":")") + p.resPath + R"("}})");
        buildGrammar("g1");
        const Calls sent = StandIn::calls("QISRBuildGrammar");
        ASSERT_EQ(sent.size(), 1u);
        // asr_res_path sorts first, so the text up to the first comma is that one entry. An empty
        // path stays empty and gives "asr_res_path=,".
        EXPECT_EQ(sent[0][4].substr(0, sent[0][4].find(',') + 1), std::string("asr_res_path=") + p.sent + ",")
            << p.resPath;
    }
}

TEST_F(AsrUnitTest, AnUtteranceStreamsToItsEndAndItsResultReachesTheApplication)
{
    makeUnit();
    buildGrammar("main");
    ASSERT_EQ(unit->start(), 0);
    StandIn::addEvent(R"(last result {"ws":[{"w":"call mum"}],"rc":7})");
    speak("asr-r");
    ASSERT_TRUE(StandIn::waitCalls("QISRSessionEnd", 1));
    // Closing the session and delivering the result are separate steps, so both are waited for
    // before the records are read.
    ASSERT_TRUE(listener.waitFor(naxo::EVENT_RESULT, 0));

    const Calls notify = StandIn::calls("QISRRegisterNotify");
    ASSERT_EQ(notify.size(), 1u);
    const std::string sid = notify[0][1];
    // The id given at registration identifies the session in the later calls; it is compared with
    // the end write and the session end below.
    EXPECT_EQ(notify[0], (std::vector<std::string>{"QISRRegisterNotify", sid, "result", "status", "error"}));
    const Calls writes = StandIn::calls("QISRAudioWrite");
    ASSERT_EQ(writes.size(), 3u);
    // id, length, status, hash, the recognition status preset by the caller.
    EXPECT_EQ((std::vector<std::string>{writes[0][2], writes[0][3], writes[0][5]}),
              (std::vector<std::string>{"1280", "2", "2"}));
    // Begin and continue blocks both go out with audio status 2; only the end has 4, with a null
    // pointer and length 0.
    EXPECT_EQ((std::vector<std::string>{writes[1][2], writes[1][3]}), (std::vector<std::string>{"1280", "2"}));
    EXPECT_NE(writes[0][4], writes[1][4]);
    EXPECT_EQ((std::vector<std::string>{writes[2][1], writes[2][2], writes[2][3], writes[2][4]}),
              (std::vector<std::string>{sid, "0", "4", "(null)"}));
    // The end thread closes the session with the result's status as hints.
    EXPECT_EQ(StandIn::calls("QISRSessionEnd")[0], (std::vector<std::string>{"QISRSessionEnd", sid, "5"}));

    // Only one result may arrive for the utterance, under the stream id its blocks carried.
    const std::vector<Delivered> got = takeDelivered();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sub, "asr");
    EXPECT_EQ(got[0].stream, "asr-r");
    EXPECT_EQ(got[0].info, ParamsManager::makeAsrResultDesc());
    // The library's object is wrapped in "intent" and its rc overwritten with 0; the ws list
    // passes through unchanged.
    EXPECT_EQ(got[0].content, R"({"intent":{"rc":0,"ws":[{"w":"call mum"}]}})");
}

TEST_F(AsrUnitTest, ErrorsAndEmptyResultsAsTheApplicationSeesThem)
{
    LogCapture log;
    makeUnit();
    // One row is one utterance. Codes 20005 and 23008 become a result with rc 4, while 10118 is
    // logged and delivers nothing. An empty result counts as 20005 under an ordinary grammar and
    // as 10118 under sms.irf, where switching the no-match setting off suppresses it altogether
    // and leaves the session open. Text that is no JSON object still yields a result, holding only
    // rc 0.
    const struct {
        const char* name;
        const char* grammar;
        const char* nomatch;
        const char* event;
        const char* content; // "" for no result
        const char* hints;   // the session's end, "" when it stays open
        const char* logged;
    } cases[] = {
        {"no match", "main", "1", "last error 20005", R"({"intent":{"rc":4}})", "20005", ""},
        {"no match, other code", "main", "1", "last error 23008", R"({"intent":{"rc":4}})", "23008", ""},
        {"other error", "main", "1", "last error 10118", "", "10118", "AsrUnit: get result error, errorCode=10118."},
        {"empty with a grammar", "main", "1", "last empty", R"({"intent":{"rc":4}})", "20005", ""},
        {"empty, message grammar", "sms.irf", "1", "last empty", "", "10118",
         "AsrUnit: get result error, errorCode=10118."},
        {"empty, message grammar, no-match off", "sms.irf", "0", "last empty", "", "", ""},
        {"not JSON", "main", "1", "last result call mum", R"({"intent":{"rc":0}})", "5",
         "AsrUnit: json parse error in isrSessionRsltCallBack."},
        {"JSON but no object", "main", "1", "last result [1,2]", R"({"intent":{"rc":0}})", "5",
         "AsrUnit: json parse error in isrSessionRsltCallBack."},
    };
    int streams = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParamsManager::parse(std::string(R"({"asr":{"asr_nomatch_error":")") + c.nomatch + R"("}})");
        buildGrammar(c.grammar);
        // Every round starts the unit anew because each one ends with a stop.
        ASSERT_EQ(unit->start(), 0);
        // Dropped after the grammar build and before the audio, so that entry 0 of the session
        // ends belongs to this row.
        StandIn::drop("calls");
        log.clear();
        StandIn::addEvent(c.event);
        const std::string stream = "asr-e" + std::to_string(++streams);
        speak(stream);
        // The callback has returned once the stand-in says so.
        ASSERT_TRUE(StandIn::waitCalls("reported", 1));
        // The session is closed on another thread, so an expected end is waited for. Where none is
        // expected, the report that the callback returned is the point at which the record must
        // still be empty.
        if (*c.hints != '\0') {
            ASSERT_TRUE(StandIn::waitCalls("QISRSessionEnd", 1));
            EXPECT_EQ(StandIn::calls("QISRSessionEnd")[0][2], c.hints);
        } else {
            EXPECT_TRUE(StandIn::calls("QISRSessionEnd").empty());
        }
        // Flushes the scheduler first, so a result that was already queued there is counted,
        // including one that should not exist.
        std::vector<Delivered> got = takeDelivered();
        if (*c.content != '\0') {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].content, c.content);
            EXPECT_EQ(got[0].sub, "asr");
            EXPECT_EQ(got[0].stream, stream);
        } else {
            EXPECT_TRUE(got.empty());
        }
        // An empty text means that the log is not checked for this row, not that it has to be
        // silent.
        if (*c.logged != '\0') {
            EXPECT_EQ(log.count(c.logged), 1);
        }
        // Ends the round for all rows. Where the session was still open, this is what closes it,
        // with hint "0" in place of a result code.
        unit->stop();
        if (*c.hints == '\0') {
            // The session left open is closed by the stop.
            ASSERT_EQ(StandIn::calls("QISRSessionEnd").size(), 1u);
            EXPECT_EQ(StandIn::calls("QISRSessionEnd")[0][2], "0");
        }
        // The next row must not see this row's events.
        listener.clear();
    }
}

TEST_F(AsrUnitTest, TheWriteThreadHoldsTheNextUtteranceUntilTheSessionIsClosed)
{
    makeUnit();
    buildGrammar("main");
    ASSERT_EQ(unit->start(), 0);
    StandIn::drop("calls");
    StandIn::addEvent(R"(last result {"n":1})");
    speak("asr-h1");
    // Queued without waiting for the first result, so its begin reaches the write thread while the
    // first session may still be open.
    speak("asr-h2");
    StandIn::addEvent(R"(last result {"n":2})");
    ASSERT_TRUE(StandIn::waitCalls("QISRSessionEnd", 2));
    // Two closed sessions do not prove that both results have arrived, so the list is polled as
    // well. The listener fills it from another thread, hence the lock.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> hold(deliveredLock);
        return delivered.size() >= 2;
    }));
    // Every call of the second utterance comes after the first one's end.
    std::ifstream in(StandIn::path("calls"));
    std::vector<std::string> order;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("reported", 0) != 0) {
            // The function name is the first field, up to the tab.
            order.push_back(line.substr(0, line.find('\t')));
        }
    }
    // Six calls for each utterance, with the first session's end ahead of the second one's begin.
    // Without the hold the two groups would mix.
    EXPECT_EQ(order, (std::vector<std::string>{"QISRSessionBegin", "QISRRegisterNotify", "QISRAudioWrite",
                                               "QISRAudioWrite", "QISRAudioWrite", "QISRSessionEnd",
                                               "QISRSessionBegin", "QISRRegisterNotify", "QISRAudioWrite",
                                               "QISRAudioWrite", "QISRAudioWrite", "QISRSessionEnd"}));
    const std::vector<Delivered> got = takeDelivered();
    ASSERT_EQ(got.size(), 2u);
    // Results come in the order of the utterances, each under its own stream.
    EXPECT_EQ(got[0].stream, "asr-h1");
    EXPECT_EQ(got[1].stream, "asr-h2");
}

TEST_F(AsrUnitTest, StopReleasesTheWaitingWriteThreadWithin30Ms)
{
    makeUnit();
    buildGrammar("main");
    ASSERT_EQ(unit->start(), 0);
    speak("asr-s1");
    // The library never answers: after the end the write thread waits.
    ASSERT_TRUE(StandIn::waitCalls("QISRAudioWrite", 3));
    // Lands behind the waiting end on the write thread and cannot run until the wait is over.
    unit->writeAudio(audioBlock(0, "asr-held"));
    // Runs on the write thread once the thread is free, behind the held block.
    std::chrono::steady_clock::time_point released;
    std::atomic<bool> free{false};
    sp<LooperTask> marker = new LooperTask(unit->getWriteLooper(), [&] {
        // The time is stored before the atomic flag is set, and the test reads it only after
        // seeing the flag; in the other order the read would race with this write.
        released = std::chrono::steady_clock::now();
        free = true;
    });
    marker->post();

    // Taken before the stop, so the measured time includes the call itself.
    const auto stopped = std::chrono::steady_clock::now();
    unit->stop();
    ASSERT_TRUE(waitUntil([&] { return free.load(); }));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(released - stopped).count(), 30);
    // The held begin went with the stop; a new one runs on the free thread.
    EXPECT_EQ(StandIn::calls("QISRSessionBegin").size(), 1u);
    // A session closed by a stop gets hint "0", as there was no result to take a code from.
    EXPECT_EQ(StandIn::calls("QISRSessionEnd")[0][2], "0");
    ASSERT_EQ(unit->start(), 0);
    unit->writeAudio(audioBlock(0, "asr-s2"));
    // A second begin shows that the stop ended only the wait: the same unit can be started again
    // and its write thread still works.
    ASSERT_TRUE(StandIn::waitCalls("QISRSessionBegin", 2));
}

TEST_F(AsrUnitTest, ARecognizerThatEndsEarlyRefusesTheRestOfTheUtterance)
{
    LogCapture log;
    makeUnit();
    buildGrammar("main");
    ASSERT_EQ(unit->start(), 0);
    // A chunk event answers during the audio, whereas the "last" events of the other tests come
    // after the end.
    StandIn::addEvent(R"(chunk result {"early":1})");
    StreamStats::getInstance()->addStream("asr-x", 0);
    unit->writeAudio(audioBlock(0, "asr-x"));
    // The end thread pushes the end itself and closes the session.
    ASSERT_TRUE(StandIn::waitCalls("QISRSessionEnd", 1));
    ASSERT_TRUE(listener.waitFor(naxo::EVENT_RESULT, 0));
    const Calls early = StandIn::calls("QISRAudioWrite");
    // One write for the begin block and one with status 4, although the test has sent no end block
    // yet.
    ASSERT_EQ(early.size(), 2u);
    EXPECT_EQ(early[1][3], "4");

    // Both blocks belong to a recognizer that has already finished. Each is refused with -1 and
    // logged under its own text, and neither reaches the library.
    unit->writeAudio(audioBlock(1, "asr-x"));
    unit->writeAudio(audioBlock(2, "asr-x"));
    // The end does not wait: the next utterance opens at once.
    unit->writeAudio(audioBlock(0, "asr-y"));
    ASSERT_TRUE(StandIn::waitCalls("QISRAudioWrite", 3));
    EXPECT_EQ(StandIn::calls("QISRSessionBegin").size(), 2u);
    // The third write carries the id of the second registered session, so it is the audio of asr-y
    // and not a leftover of asr-x.
    EXPECT_EQ(StandIn::calls("QISRAudioWrite")[2][1], StandIn::calls("QISRRegisterNotify")[1][1]);
    EXPECT_EQ(log.count("IsrSession: AsrUnit stopped."), 2);
    EXPECT_EQ(log.count("AsrUnit: pushAudioData error,errorCode=-1"), 1);
    EXPECT_EQ(log.count("AsrUnit: pushEndFlag error,errorCode=-1"), 1);
}

TEST_F(AsrUnitTest, LifecycleAndBlocksThatOpenNoSession)
{
    LogCapture log;
    makeUnit();
    // Before the start a block is turned away at once, which is why the log can be read without
    // waiting.
    unit->writeAudio(audioBlock(0, "asr-l"));
    EXPECT_EQ(log.count("AsrUnit: AsrUnit not started."), 1);
    unit->stop();
    EXPECT_EQ(log.count("AsrUnit: already stopped."), 1);
    ASSERT_EQ(unit->start(), 0);
    EXPECT_EQ(unit->start(), 0);
    EXPECT_EQ(log.count("AsrUnit: already started."), 1);

    // Without a grammar the begin opens nothing; a once block writes nothing.
    unit->writeAudio(audioBlock(0, "asr-l"));
    // The begin is handled on the write thread, so its failure has to be waited for. The two lines
    // checked next belong to the same attempt.
    ASSERT_TRUE(waitUntil([&] { return log.count("AsrUnit: startRecognizing error,errorCode=-1") == 1; }));
    EXPECT_EQ(log.count("AsrUnit: grammarId not exist, build grammar first."), 1);
    EXPECT_EQ(log.count("AsrUnit: grammar id is empty, build grammar first."), 1);
    buildGrammar("main");
    // Neither a once block nor a continue block opens a session. The begin after them is handled
    // last, so a single recorded write means that these two left nothing behind.
    unit->writeAudio(audioBlock(3, "asr-l"));
    unit->writeAudio(audioBlock(1, "asr-l"));
    unit->writeAudio(audioBlock(0, "asr-m"));
    ASSERT_TRUE(StandIn::waitCalls("QISRAudioWrite", 1));
    EXPECT_EQ(StandIn::calls("QISRSessionBegin").size(), 1u);
    EXPECT_EQ(StandIn::calls("QISRAudioWrite").size(), 1u);

    // Changed recognition parameters ask for a restart, which reads them.
    EXPECT_EQ(unit->updateParams(), 0);
    ParamsManager::parse(R"({"asr":{"threshold":"40"}})");
    EXPECT_EQ(unit->updateParams(), 1);
    unit->reset();
    EXPECT_EQ(unit->updateParams(), 0);
    ParamsManager::parse(R"({"asr":{"res_path":"fo|x"}})");
    EXPECT_EQ(unit->updateParams(), 1);
}

TEST_F(AsrUnitTest, GrammarDirectiveIsRenamedToTheScene)
{
    makeUnit();
    // Only the first directive is renamed. Everything from its name up to the next semicolon, or
    // to the end of the text, is replaced, so "  x y " becomes " main". A text without a directive
    // passes unchanged.
    const struct {
        std::string content;
        std::string sent;
    } cases[] = {
        {"!grammar call;\n<main>: a;", "!grammar main;\n<main>: a;"},
        {"#head;\n!grammar  x y ;\n<main>: a;", "#head;\n!grammar main;\n<main>: a;"},
        {"<main>: a;", "<main>: a;"},
        {"#head;\n!grammar call", "#head;\n!grammar main"},
        {"!grammar a;!grammar b;", "!grammar main;!grammar b;"},
    };
    ParamsManager::parse(R"({"global":{"scene":"main"}})");
    for (const auto& c : cases) {
        StandIn::drop("calls");
        listener.clear();
        std::string error;
        // Calls the unit directly, because the fixture's helper of the same name has a fixed
        // grammar text.
        ASSERT_EQ(unit->buildGrammar(c.content, error), 0);
        ASSERT_TRUE(listener.waitFor(naxo::EVENT_CMD_RETURN, naxo::CMD_BUILD_GRAMMAR));
        const Calls sent = StandIn::calls("QISRBuildGrammar");
        ASSERT_EQ(sent.size(), 1u);
        std::string escaped = c.sent;
        for (size_t at = escaped.find('\n'); at != std::string::npos; at = escaped.find('\n', at)) {
            escaped.replace(at, 1, "\\n");
        }
        EXPECT_EQ(sent[0][2], escaped) << c.content;
        // The length is that of the text before escaping: 25 for the first row, with its newline
        // counted once.
        EXPECT_EQ(sent[0][3], std::to_string(c.sent.size()));
    }
}

TEST_F(AsrUnitTest, BuildAndLexiconReturnAsCommandEvents)
{
    makeUnit();
    std::string error;
    // No grammar has been built yet, and that is what this error reports: the updates further down
    // succeed although start() is never called in this test.
    EXPECT_EQ(unit->updateLexicon(R"({"name":"contact","content":"mum"})", error), -1);
    EXPECT_EQ(error, "Asr not start success.");

    // Failures take two routes. A code returned by the library call itself comes back from
    // buildGrammar with an error text and causes no event, marked by eventCode -1. A code given to
    // the callback leaves the return value 0 and arrives in the event, with a default text if the
    // library sent none.
    const struct {
        const char* name;
        const char* returned; // result.QISRBuildGrammar, "" for none
        const char* callback; // callback.QISRBuildGrammar, "" for the default
        int code;
        const char* errorText;
        int eventCode;
        const char* info;
    } builds[] = {
        {"built", "", "", 0, "", 0, "build grammar success, grammar id is main"},
        {"built under the library's id", "", "0 lib-7", 0, "", 0, "build grammar success, grammar id is lib-7"},
        {"failed with a text", "", "23001 bad rule", 0, "", 23001, "bad rule"},
        {"failed without one", "", "23002", 0, "", 23002, "build grammar error."},
        {"refused", "23003", "", 23003, "build grammar fail.", -1, ""},
    };
    for (const auto& b : builds) {
        SCOPED_TRACE(b.name);
        // Cleared for each row, so that the count of one event below refers to this build only.
        listener.clear();
        *b.returned ? StandIn::put("result.QISRBuildGrammar", b.returned) : StandIn::drop("result.QISRBuildGrammar");
        *b.callback ? StandIn::put("callback.QISRBuildGrammar", b.callback)
                    : StandIn::drop("callback.QISRBuildGrammar");
        // A successful call is expected to leave the text empty, so the one from an earlier row
        // has to go first.
        error.clear();
        EXPECT_EQ(unit->buildGrammar("!grammar x;\n<main>: a;", error), b.code);
        EXPECT_EQ(error, b.errorText);
        if (b.eventCode >= 0) {
            ASSERT_TRUE(listener.waitFor(naxo::EVENT_CMD_RETURN, naxo::CMD_BUILD_GRAMMAR));
            const auto events = listener.events();
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].arg2, b.eventCode);
            EXPECT_EQ(events[0].info, b.info);
        }
    }
    // Refused or not, the last grammar id stays that of the scene.
    StandIn::drop("result.QISRBuildGrammar");
    // Settings stay in the control folder until dropped and would otherwise affect later builds.
    StandIn::drop("callback.QISRBuildGrammar");
    // The refused build is the last row, and the listener was cleared when it began, so an event
    // it had caused would show up after this flush.
    flush();
    EXPECT_TRUE(listener.events().empty());

    // Works as the table above, with rows added for bad parameters. Those return -1 without an
    // event: the text must be JSON with a name, and the content a string that is not empty, so the
    // array ["mum"] is refused.
    const struct {
        const char* name;
        const char* text;
        const char* returned;
        const char* callback;
        int code;
        const char* errorText;
        int eventCode;
        const char* info;
    } lexicons[] = {
        {"updated", R"({"name":"contact","content":"mum"})", "", "", 0, "", 0, "update lexicon success."},
        {"failed with a text", R"({"name":"contact","content":"mum"})", "", "24001 no slot", 0, "", 24001, "no slot"},
        {"failed without one", R"({"name":"contact","content":"mum"})", "", "24002", 0, "", 24002,
         "update lexicon error."},
        {"refused", R"({"name":"contact","content":"mum"})", "24003", "", 24003, "update local lexicon fail.", -1, ""},
        {"not JSON", "name=contact", "", "", -1, "params wrong, slot name or content is null.", -1, ""},
        {"no name", R"({"content":"mum"})", "", "", -1, "params wrong, slot name or content is null.", -1, ""},
        {"content no text", R"({"name":"contact","content":["mum"]})", "", "", -1,
         "params wrong, slot name or content is null.", -1, ""},
        {"empty content", R"({"name":"contact","content":""})", "", "", -1,
         "params wrong, slot name or content is null.", -1, ""},
    };
    for (const auto& l : lexicons) {
        SCOPED_TRACE(l.name);
        listener.clear();
        *l.returned ? StandIn::put("result.QISRUpdateLexicon", l.returned) : StandIn::drop("result.QISRUpdateLexicon");
        *l.callback ? StandIn::put("callback.QISRUpdateLexicon", l.callback)
                    : StandIn::drop("callback.QISRUpdateLexicon");
        error.clear();
        EXPECT_EQ(unit->updateLexicon(l.text, error), l.code);
        EXPECT_EQ(error, l.errorText);
        // Rows with -1 have no event to wait for; waiting there would only run into the timeout.
        if (l.eventCode >= 0) {
            ASSERT_TRUE(listener.waitFor(naxo::EVENT_CMD_RETURN, naxo::CMD_UPDATE_LOCAL_LEXICON));
            const auto events = listener.events();
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].arg2, l.eventCode);
            EXPECT_EQ(events[0].info, l.info);
        }
    }
    flush();
}

} // namespace
