// End to end: agent-cli with the library's own modules against the loopback
// cloud peer; cleaning the dialogue history reaches the cloud as a one-block
// event stream.
#include "SdkCloudWorld.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// True only when the file opened and every byte was taken. QFile's destructor flushes and closes
// it on return, so the text is on disk before the child process reads it.
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

TEST(AgentCloud, CleanDialogHistoryReachesThePeerAsItsEventStream)
{
    SdkCloudWorld* world = SdkCloudWorld::instance();
    // The peer has to be up before the configuration is written, because the port in both URLs
    // comes from its "listening" event.
    TcpPeer peer("naxocloud", QStringList{"--cert", world->cloud.certFile, "--key", world->cloud.keyFile});
    ASSERT_TRUE(peer.start());
    const QString tls = QString::number(peer.events("listening").value(0).value("tls_port").toInt());
    const QString dir = world->dir.path();
    // The [host] section points cloud.test at the loopback address, so the URLs can carry a host
    // name while the connection stays on this machine.
    const QString cfg = "[naxo]\nca_file = " + world->ca.caFile + "\nnaxo_up_url = wss://cloud.test:" + tls +
                        "/up\nnaxo_chid_url = https://cloud.test:" + tls + "/chid\n[host]\ncloud.test = 127.0.0.1\n";
    ASSERT_TRUE(writeFile(dir + "/e2e.cfg", cfg.toUtf8()));
    ASSERT_TRUE(writeFile(dir + "/e2e.params",
                          R"({"login":{"appid":"app-e2e"},"speech":{"interact_mode":"continuous","work_mode":"local",)"
                          R"("wakeup_mode":"off"},"global":{"clean_dialog_history":"off"}})"));
    // The agent stays until the peer has seen the stream.
    ASSERT_TRUE(writeFile(dir + "/e2e.script", "cmd CMD_CLEAN_DIALOG_HISTORY 0 0\nhold\n"));

    QProcess cli;
    cli.setWorkingDirectory(dir);
    // Errors from agent-cli appear in the test's own output, which helps when only the exit code
    // fails here.
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cli.start(AGENT_CLI, {"--cfg", dir + "/e2e.cfg", "--log", dir + "/log", dir + "/e2e.params", dir + "/e2e.script"});
    ASSERT_TRUE(cli.waitForStarted());
    const auto isEvent = [](const QJsonObject& e) {
        return e.value("event") == "packet" && e.value("stmid").toString().startsWith("event-");
    };
    const bool arrived = peer.waitFor(
        [&](const QList<QJsonObject>& events) { return std::any_of(events.begin(), events.end(), isEvent); }, 60000);
    // This line releases the script's hold. It is sent even if no stream came, and arrived is
    // asserted only after the process has ended, so a failed wait still lets agent-cli shut down
    // normally.
    cli.write("go\n");
    cli.closeWriteChannel();
    EXPECT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0);
    ASSERT_TRUE(arrived);

    QList<QJsonObject> packets;
    for (const QJsonObject& e : peer.events("packet")) {
        if (isEvent(e))
            packets.append(e);
    }
    ASSERT_EQ(packets.size(), 1);
    const QJsonObject packet = packets[0];
    EXPECT_TRUE(packet.value("ok").toBool());
    EXPECT_EQ(packet.value("status").toInt(), 3);
    EXPECT_EQ(packet.value("data_len").toInt(), 1);
    // The peer reports params as JSON text inside a string, so it needs a parse of its own. Text
    // that doesn't parse gives an empty object, and the comparisons below then fail rather than
    // crash.
    const QJsonObject params = QJsonDocument::fromJson(packet.value("params").toString().toUtf8()).object();
    EXPECT_EQ(params.value("event_only").toString(), "1");
    const QJsonObject status = params.value("status").toObject();
    EXPECT_EQ(status.value("event").toObject().value("name").toString(), "cmd");
    EXPECT_EQ(status.value("event").toObject().value("operation").toObject().value("name").toString(),
              "clean_history");
    EXPECT_EQ(status.value("event").toObject().value("source").toString(), "sdk");
    EXPECT_EQ(status.value("state").toObject().value("name").toString(), "ready");
}

} // namespace

NAXO_CLOUD_TEST_MAIN()
