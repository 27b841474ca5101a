// The agent-cli against the loopback cloud: a wake-up and a text write reach
// the cloud, whose dictation, understanding and speex speech come back as
// result events with their bundles and PCM; the valid intent re-arms the
// interaction timer. A spoken request goes through the library's own speech
// module and units: one speex stream, begin and end of speech, the answers.
#include "SdkCloudWorld.h"
#include "SpokenAudio.h"
#include "testscale.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <speex/speex.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const char* const kText = "turn the light on";

// PCM of speex-wb chunks, each a run of frames behind their length bytes,
// decoded with one decoder across the chunks.
std::vector<QByteArray> decodeChunks(const std::vector<QByteArray>& chunks)
{
    void* dec = speex_decoder_init(&speex_wb_mode);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<QByteArray> out;
    for (const QByteArray& chunk : chunks) {
        QByteArray pcm;
        for (int pos = 0; pos < chunk.size();) {
            const int n = static_cast<unsigned char>(chunk[pos]);
            speex_bits_read_from(&bits, const_cast<char*>(chunk.constData() + pos + 1), n);
            spx_int16_t frame[320];
            speex_decode_int(dec, &bits, frame);
            pcm.append(reinterpret_cast<const char*>(frame), sizeof frame);
            pos += 1 + n;
        }
        out.push_back(pcm);
    }
    speex_bits_destroy(&bits);
    speex_decoder_destroy(dec);
    return out;
}

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

QByteArray bytesOf(const QJsonValue& entry)
{
    return QByteArray::fromBase64(entry.toObject().value("base64").toString().toLatin1());
}

// The peer answering as results says ("dialog:MS": dictation, understanding
// and speech MS after each ended stream), and the zsr.cfg of a run against it:
// the up channel, the registration and the log service on loopback.
QStringList peerArgs(const QString& results)
{
    const SdkCloudWorld* world = SdkCloudWorld::instance();
    return {"--cert", world->cloud.certFile, "--key", world->cloud.keyFile, "--results", results};
}

bool startPeer(TcpPeer& peer, QByteArray& cfg)
{
    if (!peer.start()) {
        return false;
    }
    const QJsonObject listening = peer.events("listening").value(0);
    const QString port = QString::number(listening.value("port").toInt());
    const QString tlsPort = QString::number(listening.value("tls_port").toInt());
    cfg = ("[naxo]\nca_file = " + SdkCloudWorld::instance()->ca.caFile + "\nnaxo_up_url = ws://cloud.test:" + port +
           "/up\nnaxo_chid_url = https://cloud.test:" + tlsPort + "/chid\nnaxo_sessinfo_url = http://log.test:" + port +
           "/log\n" + QString::fromStdString(scaledSdkCloudBounds()) + "[host]\ncloud.test = 127.0.0.1\nlog.test = 127.0.0.1\n")
              .toUtf8();
    return true;
}

// Every event line the agent-cli printed.
std::vector<QJsonObject> eventLines(const QByteArray& out)
{
    std::vector<QJsonObject> events;
    for (const QByteArray& line : out.split('\n')) {
        const QJsonObject e = QJsonDocument::fromJson(line).object();
        if (e.contains("type")) {
            events.push_back(e);
        }
    }
    return events;
}

QByteArray speak(const QString& dir, const std::string& text)
{
    return QByteArray::fromStdString(spokenPcm(dir.toStdString(), text));
}

QByteArray quiet(int ms, uint32_t seed)
{
    return QByteArray::fromStdString(quietPcm(ms, seed));
}

TEST(AgentCloud, WakeupAndTextBringDictationUnderstandingAndSpeech)
{
    // The answers come a second after the text: the interaction timer armed
    // at the wake-up would run out 9 s after them.
    TcpPeer peer("naxocloud", peerArgs("dialog:1000"));
    QByteArray cfgText;
    ASSERT_TRUE(startPeer(peer, cfgText));

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString cfg = work.filePath("zsr.cfg");
    const QString params = work.filePath("agent.params");
    const QString script = work.filePath("agent.script");
    ASSERT_TRUE(writeFile(cfg, cfgText));
    ASSERT_TRUE(writeFile(params, R"({"speech":{"interact_mode":"continuous","work_mode":"local","wakeup_mode":"off"},)"
                                  R"("interact":{"interact_timeout":10000},"global":{"clean_dialog_history":"off"},)"
                                  R"("login":{"appid":"app-e2e"}})"));
    ASSERT_TRUE(writeFile(script, QByteArray("cmd CMD_WAKEUP 1 0\nawait 13\ncmd CMD_WRITE 0 0 | data_type=text | text:") +
                                      kText + "\nawait 1 sub=nlp 1\nawait 1 sub=tts 2\nawait 5\n"));

    QProcess cli;
    cli.setWorkingDirectory(work.path());
    cli.start(AGENT_CLI, {"--times", "--cfg", cfg, "--log", work.filePath("log"), params, script});
    // The event loop runs meanwhile: the peer's reports are read as they come.
    ASSERT_TRUE(peer.waitFor([&](const QList<QJsonObject>&) { return cli.state() == QProcess::NotRunning; },
                             240000));
    const QByteArray err = cli.readAllStandardError();
    const QByteArray out = cli.readAllStandardOutput();
    ASSERT_EQ(cli.exitCode(), 0) << err.constData() << out.constData();

    QJsonObject wakeup, connected, iat, nlp, sleep;
    std::vector<QJsonObject> tts;
    for (const QByteArray& line : out.split('\n')) {
        const QJsonObject e = QJsonDocument::fromJson(line).object();
        const QString sub = e.value("data").toObject().value("sub").toString();
        switch (e.value("type").toInt()) {
        case 4: wakeup = e; break;
        case 13: connected = e; break;
        case 5: sleep = e; break;
        case 1:
            if (sub == "iat") iat = e;
            if (sub == "nlp") nlp = e;
            if (sub == "tts") tts.push_back(e);
            break;
        default: break;
        }
    }
    ASSERT_FALSE(connected.isEmpty());
    EXPECT_EQ(connected.value("info").toString(), "connect to server success.");

    // The text reached the cloud as one whole text stream.
    QString streamId;
    for (const QJsonObject& p : peer.events("packet")) {
        if (p.value("msg_type").toInt() == 0 && p.value("status").toInt() == 3) {
            streamId = p.value("stmid").toString();
        }
    }
    ASSERT_TRUE(streamId.startsWith("text-")) << streamId.toStdString();

    ASSERT_FALSE(iat.isEmpty());
    const QJsonObject iatData = iat.value("data").toObject();
    EXPECT_EQ(iatData.value("stream_id").toString(), streamId);
    EXPECT_EQ(bytesOf(iatData.value("0")), QByteArray(R"({"text":"turn the light on","ls":true})").append(char(0)));
    EXPECT_EQ(iatData.value("cnt_id").toString(), "0");
    EXPECT_FALSE(iatData.value("sid").toString().isEmpty());
    // Begin and end of the text stream are its write; the answers a second later.
    EXPECT_GE(iatData.value("bos_rslt").toInt(), 1000);
    EXPECT_GE(iatData.value("eos_rslt").toInt(), 1000);
    const QJsonObject iatInfo = QJsonDocument::fromJson(iat.value("info").toString().toUtf8()).object();
    const QJsonObject iatContent =
        iatInfo.value("data").toArray().at(0).toObject().value("content").toArray().at(0).toObject();
    EXPECT_EQ(iatContent.value("dte").toString(), "utf8");

    ASSERT_FALSE(nlp.isEmpty());
    EXPECT_TRUE(bytesOf(nlp.value("data").toObject().value("0")).startsWith(R"({"intent":{"rc":0,)"));

    // Speech: the peer's speex frames as PCM, the content described as PCM.
    std::vector<QByteArray> sent;
    for (const QJsonObject& e : peer.events("tts")) {
        sent.push_back(QByteArray::fromBase64(e.value("speex").toString().toLatin1()));
    }
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(tts.size(), 2u);
    const std::vector<QByteArray> pcm = decodeChunks(sent);
    for (size_t i = 0; i < tts.size(); ++i) {
        const QJsonObject data = tts[i].value("data").toObject();
        EXPECT_EQ(bytesOf(data.value("0")), pcm[i]) << i;
        EXPECT_EQ(pcm[i].size(), 5 * 640);
        const QJsonObject info = QJsonDocument::fromJson(tts[i].value("info").toString().toUtf8()).object();
        const QJsonObject content =
            info.value("data").toArray().at(0).toObject().value("content").toArray().at(0).toObject();
        EXPECT_EQ(content.value("dte").toString(), "pcm");
        EXPECT_EQ(content.value("dtf").toString(), "audio/L16;rate=16000");
        EXPECT_EQ(content.value("dts").toInt(), i == 0 ? 0 : 2);
    }

    // The valid intent re-armed the 10 s interaction timer: the sleep comes
    // 10 s after it, not 10 s after the wake-up.
    ASSERT_FALSE(wakeup.isEmpty());
    ASSERT_FALSE(sleep.isEmpty());
    const int nlpAt = nlp.value("t").toInt();
    EXPECT_GE(nlpAt - wakeup.value("t").toInt(), 1000);
    EXPECT_GE(sleep.value("t").toInt() - nlpAt, 10000 - 5);
}


// One spoken interaction through the agent-cli: the peer answers each ended
// audio stream with dictation, understanding and speech; the audio is
// written as spoken, 40 ms a write.
struct Spoken {
    QByteArray out;
    QList<QJsonObject> streams;       // the peer's decoded audio streams
    QList<QJsonObject> packets;
    QString streamId;                 // the first audio stream's
    bool recorded = false;            // its session record reached the log service
    std::vector<QJsonObject> events;  // the agent's
};

const char* const kAnswers = "await 1 sub=nlp 1\nawait 1 sub=tts 2\nhold\n";

// begin: the script lines before the audio (a wake-up command, or none);
// after: those after it (by default until the answers, then the log
// service's record; without a "hold" the agent goes at the end).
void speakToTheAgent(const QByteArray& params, const QByteArray& begin, const QByteArray& pcm,
                     const QProcessEnvironment& env, Spoken& run, const QByteArray& after = kAnswers)
{
    TcpPeer peer("naxocloud", peerArgs("dialog:200"));
    QByteArray cfgText;
    ASSERT_TRUE(startPeer(peer, cfgText));

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString audio = work.filePath("request.raw");
    const QString cfg = work.filePath("zsr.cfg");
    const QString paramsFile = work.filePath("agent.params");
    const QString script = work.filePath("agent.script");
    ASSERT_TRUE(writeFile(audio, pcm));
    ASSERT_TRUE(writeFile(cfg, cfgText));
    ASSERT_TRUE(writeFile(paramsFile, params));
    // The log service's record comes after the answers: the driver says when.
    ASSERT_TRUE(writeFile(script, begin + "await 13\nstream 1280 40 | data_type=audio,sample_rate=16000 | @" +
                                      audio.toUtf8() + "\n" + after));

    QProcess cli;
    cli.setProcessEnvironment(env);
    cli.setWorkingDirectory(work.path());
    cli.start(AGENT_CLI, {"--cfg", cfg, "--log", work.filePath("log"), paramsFile, script});
    const auto recordOf = [&](const QList<QJsonObject>&) {
        if (run.streamId.isEmpty() && !peer.events("audio").isEmpty()) {
            run.streamId = peer.events("audio").first().value("stmid").toString();
        }
        for (const QJsonObject& l : peer.events("log")) {
            if (!run.streamId.isEmpty() && l.value("text").toString().contains(run.streamId)) {
                return true;
            }
        }
        return cli.state() == QProcess::NotRunning;
    };
    run.recorded = peer.waitFor(recordOf, 120000) && cli.state() != QProcess::NotRunning;
    cli.write("go\n");
    // The driver's own waits for the agent's events last 120 s each.
    const bool ended =
        peer.waitFor([&](const QList<QJsonObject>&) { return cli.state() == QProcess::NotRunning; }, 300000);
    if (!ended) {
        cli.kill();
        cli.waitForFinished();
    }
    ASSERT_TRUE(ended) << cli.readAllStandardError().constData() << cli.readAllStandardOutput().constData();
    run.out = cli.readAllStandardOutput();
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().constData() << run.out.constData();
    run.streams = peer.events("audio");
    run.packets = peer.events("packet");
    run.events = eventLines(run.out);
}

// What every spoken interaction shows: the utterance reached the cloud as one
// "speex-wb" stream, begin and end of speech were reported, and the cloud's
// answers came back as events, synthesis as PCM.
void expectOneSpokenRequest(const Spoken& run, const QByteArray& said)
{
    EXPECT_TRUE(run.recorded) << "no session record of the stream at the log service";
    // (The front end's detector begins its next stream at once after an end:
    // the quiet after the request may open one more.)
    ASSERT_GE(run.streams.size(), 1);
    const QJsonObject& first = run.streams[0];
    EXPECT_TRUE(first.value("dte").toString().startsWith("speex-wb")) << first.value("dte").toString().toStdString();
    EXPECT_TRUE(first.value("ok").toBool()) << first.value("why").toString().toStdString();
    EXPECT_TRUE(run.streamId.startsWith("audio-")) << run.streamId.toStdString();
    // About the utterance: more than the speech, less than all that was written.
    const int samples = first.value("samples").toInt();
    EXPECT_GE(samples, said.size() / 2 - 8000);
    EXPECT_LT(samples, (said.size() + 7000 * 32) / 2);

    std::vector<int> vad;
    int iat = 0, nlp = 0, tts = 0;
    for (const QJsonObject& e : run.events) {
        const QJsonObject data = e.value("data").toObject();
        const QString sub = data.value("sub").toString();
        if (e.value("type").toInt() == 6 && e.value("arg1").toInt() != 1) {
            vad.push_back(e.value("arg1").toInt());
        }
        if (e.value("type").toInt() == 1 && data.value("stream_id").toString() == run.streamId) {
            iat += sub == "iat";
            nlp += sub == "nlp";
            if (sub == "tts") {
                ++tts;
                EXPECT_EQ(bytesOf(data.value("0")).size(), 5 * 640) << "five wide-band frames of PCM";
            }
        }
    }
    ASSERT_GE(vad.size(), 2u);
    EXPECT_EQ(std::vector<int>(vad.begin(), vad.begin() + 2), (std::vector<int>{0, 2}));
    int ends = 0;
    for (const QJsonObject& p : run.packets) {
        ends += p.value("stmid").toString() == run.streamId && p.value("status").toInt() == 2 &&
                p.value("upload").toInt() > 0;
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(iat, 1) << run.out.constData();
    EXPECT_EQ(nlp, 1);
    EXPECT_EQ(tts, 2);
}

// The environment of a run whose stand-in the control folder steers (made
// here), with its steering file written.
QProcessEnvironment steeredBy(const QString& control, const QString& file, const QByteArray& lines)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (QDir().mkpath(control) && writeFile(control + "/" + file, lines)) {
        env.insert("ZSR_CONTROL_DIR", control);
    }
    return env;
}

const char* const kRequest = "turn on the kitchen light";

// Wake-up mode "off": the speech module feeds the VAD unit at once.
TEST(AgentCloud, SpokenRequestInOffModeIsOneSpeexStreamWithItsAnswers)
{
    QTemporaryDir dir;
    const QByteArray said = speak(dir.path(), kRequest);
    ASSERT_GT(said.size(), 16000) << "espeak-ng or sox failed";
    Spoken run;
    speakToTheAgent(R"({"speech":{"interact_mode":"continuous","wakeup_mode":"off"},"vad":{"engine_type":"fixfront"},)"
                    R"("interact":{"interact_timeout":20000},"global":{"clean_dialog_history":"off"},)"
                    R"("login":{"appid":"app-e2e"}})",
                    "cmd CMD_WAKEUP 1 0\n", quiet(1000, 1) + said + quiet(2500, 2), QProcessEnvironment::systemEnvironment(), run);
    expectOneSpokenRequest(run, said);
}

// Wake-up mode "wkx": the stand-in's steered session hears the wake phrase in
// the first second (it wakes after that many bytes); the request after it
// reaches the cloud, the wake phrase does not.
TEST(AgentCloud, SpokenRequestAfterTheWakePhraseInWkxMode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray said = speak(dir.path(), kRequest);
    ASSERT_GT(said.size(), 16000) << "espeak-ng or sox failed";
    // One report per 960-byte frame: nothing for the frames of the phrase,
    // the wake-up at the one where it ends.
    const char* const wakeText = R"({"bos":0,"eos":1000,"keyword":"ni hao xiao lan","score":1500})";
    QByteArray events;
    for (int frame = 1; frame < 32000 / 960 + 1; ++frame) {
        events += "heard nothing\n";
    }
    events += QByteArray("wakeup ") + wakeText + "\n";
    const QProcessEnvironment env = steeredBy(dir.filePath("control"), "events", events);
    ASSERT_TRUE(env.contains("ZSR_CONTROL_DIR"));
    Spoken run;
    speakToTheAgent(QByteArray(R"({"speech":{"interact_mode":"continuous","wakeup_mode":"wkx"},)"
                               R"("vad":{"engine_type":"fixfront"},"wkx":{"zsr_lib_path":")") +
                        ZSR_LIBRARY + R"("},"interact":{"interact_timeout":20000},)"
                                      R"("global":{"clean_dialog_history":"off"},"login":{"appid":"app-e2e"}})",
                    "", quiet(1000, 3) + said + quiet(2500, 4), env, run);
    QJsonObject wakeup;
    bool working = false;
    for (const QJsonObject& e : run.events) {
        if (e.value("type").toInt() == 4 && wakeup.isEmpty()) {
            wakeup = e;
        }
        working = working || (!wakeup.isEmpty() && e.value("type").toInt() == 3 && e.value("arg1").toInt() == 3);
    }
    ASSERT_FALSE(wakeup.isEmpty()) << run.out.constData();
    EXPECT_EQ(wakeup.value("arg1").toInt(), 0);
    EXPECT_TRUE(wakeup.value("info").toString().contains("ni hao xiao lan")) << wakeup.value("info").toString().toStdString();
    EXPECT_TRUE(working) << "EVENT_STATE 3 after the wake-up";
    expectOneSpokenRequest(run, said);
}

// espeak-ng's Mandarin at 16 kHz, its silent ends cut, a second of silence
// before it and half a second after; empty on failure.
QByteArray mandarin(const QString& dir, const std::string& text)
{
    const std::string wav = dir.toStdString() + "/zh.wav", raw = dir.toStdString() + "/zh.raw";
    const std::string cmd = "espeak-ng -v cmn-latn-pinyin+m7 -s 160 -p 55 -w '" + wav + "' '" + text +
                            "' >/dev/null 2>&1 && sox -R '" + wav + "' -r 16000 -c 1 -b 16 -t raw '" + raw +
                            "' silence 1 0.02 1% reverse silence 1 0.02 1% reverse >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        return QByteArray();
    }
    QFile f(QString::fromStdString(raw));
    const QByteArray spoken = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    return spoken.isEmpty() ? spoken : QByteArray(32000, '\0') + spoken + QByteArray(16000, '\0');
}

// The stand-in's engine mode: the wake-up engine on the shipped resource set
// hears the phrase itself.
QByteArray engineParams()
{
    return QByteArray(R"({"speech":{"interact_mode":"continuous","wakeup_mode":"wkx"},)"
                      R"("vad":{"engine_type":"fixfront"},"wkx":{"zsr_lib_path":")") +
           ZSR_LIBRARY + R"(","res_path":")" + WKX_RES_DIR + R"(/wakeupresource.jet"},)"
                                                               R"("interact":{"interact_timeout":20000},)"
                                                               R"("global":{"clean_dialog_history":"off"},"login":{"appid":"app-e2e"}})";
}

QProcessEnvironment engineEnv()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("ZSR_CONTROL_DIR");
    env.insert("ZSR_WKX_ENGINE", DIDE_WKX_PATH);
    return env;
}

TEST(AgentCloud, SpokenWakePhraseWakesTheEngineAndTheRequestAfterItIsAnswered)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray phrase = mandarin(dir.path(), "你好小岚");
    const QByteArray said = speak(dir.path(), kRequest);
    ASSERT_FALSE(phrase.isEmpty()) << "espeak-ng or sox failed";
    ASSERT_GT(said.size(), 16000) << "espeak-ng or sox failed";
    Spoken run;
    speakToTheAgent(engineParams(), "", phrase + said + quiet(2500, 5), engineEnv(), run);
    QJsonObject wakeup;
    for (const QJsonObject& e : run.events) {
        if (e.value("type").toInt() == 4 && wakeup.isEmpty()) {
            wakeup = e;
        }
    }
    ASSERT_FALSE(wakeup.isEmpty()) << run.out.constData();
    EXPECT_EQ(wakeup.value("arg1").toInt(), 0);
    EXPECT_TRUE(wakeup.value("info").toString().contains(QString::fromUtf8("你好小岚")))
        << wakeup.value("info").toString().toStdString();
    expectOneSpokenRequest(run, said);
}

TEST(AgentCloud, ANearMissOfTheWakePhraseBeginsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray near = mandarin(dir.path(), "你好小明");
    const QByteArray said = speak(dir.path(), kRequest);
    ASSERT_FALSE(near.isEmpty()) << "espeak-ng or sox failed";
    ASSERT_GT(said.size(), 16000) << "espeak-ng or sox failed";
    Spoken run;
    speakToTheAgent(engineParams(), "", near + said + quiet(2500, 6), engineEnv(), run, "");
    for (const QJsonObject& e : run.events) {
        EXPECT_NE(e.value("type").toInt(), 4) << "woken: " << e.value("info").toString().toStdString();
        EXPECT_NE(e.value("type").toInt(), 6) << "the VAD unit heard audio";
    }
    EXPECT_TRUE(run.streams.isEmpty()) << "audio reached the cloud";
}

// Intent engine "mixed": the stand-in's local recognition hears the same
// utterance and answers a valid intent at its end, before the cloud's
// understanding comes: the local result is the one delivered, the cloud's
// discarded; dictation and speech still come from the cloud.
TEST(AgentCloud, MixedModeArbitratesTheLocalResultAgainstTheClouds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray said = speak(dir.path(), kRequest);
    ASSERT_GT(said.size(), 16000) << "espeak-ng or sox failed";
    QProcessEnvironment env = steeredBy(dir.filePath("control"), "isr_events",
                                        R"(last result {"ws":[{"w":"turn on the kitchen light"}],"rc":0})"
                                        "\n");
    ASSERT_TRUE(env.contains("ZSR_CONTROL_DIR"));
    env.insert("LD_LIBRARY_PATH", QFileInfo(ZSR_LIBRARY).path());
    Spoken run;
    speakToTheAgent(R"({"speech":{"interact_mode":"continuous","wakeup_mode":"off","work_mode":"intent",)"
                    R"("intent_engine_type":"mixed"},"vad":{"engine_type":"fixfront"},"asr":{"res_path":"r"},)"
                    R"("global":{"scene":"main","clean_dialog_history":"off"},)"
                    R"("interact":{"interact_timeout":20000},"login":{"appid":"app-e2e"}})",
                    "cmd CMD_BUILD_GRAMMAR 0 0 | !grammar first; <main>: turn on the kitchen light;\nawait 8\n"
                    "cmd CMD_WAKEUP 1 0\n",
                    quiet(1000, 7) + said + quiet(2500, 8), env, run, "await 1 sub=asr 1\nawait 1 sub=tts 2\nhold\n");
    ASSERT_GE(run.streams.size(), 1);
    int asr = 0, nlp = 0, iat = 0, tts = 0;
    QByteArray local;
    for (const QJsonObject& e : run.events) {
        const QJsonObject data = e.value("data").toObject();
        if (e.value("type").toInt() != 1 || data.value("stream_id").toString() != run.streamId) {
            continue;
        }
        const QString sub = data.value("sub").toString();
        asr += sub == "asr";
        nlp += sub == "nlp";
        iat += sub == "iat";
        tts += sub == "tts";
        if (sub == "asr") {
            local = bytesOf(data.value("0"));
        }
    }
    EXPECT_EQ(asr, 1) << run.out.constData();
    EXPECT_TRUE(local.contains("kitchen light")) << local.constData();
    EXPECT_EQ(nlp, 0) << "the cloud's understanding came second and was discarded";
    EXPECT_EQ(iat, 1);
    EXPECT_EQ(tts, 2);
    EXPECT_TRUE(run.recorded);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    auto* world = new SdkCloudWorld();
    if (!world->make()) {
        fprintf(stderr, "cannot make the test CA\n");
        return 1;
    }
    SdkCloudWorld::instance() = world;
    const int rc = RUN_ALL_TESTS();
    world->removeFiles();
    return rc;
}
