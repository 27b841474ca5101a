// Text frames of the cloud synthesis socket, one a line, through the frame
// handler of TtsSocketServer (no connection); stop() ends each input's reading.
#include "fuzzsupport.h"
#include "ttssocketserver.h"

namespace {

class Server : public TtsSocketServer
{
public:
    Server() : TtsSocketServer(QStringLiteral("fuzz"), nullptr) {}
    using TtsSocketServer::onTextMessageReceived;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Server *const s_server = new Server;
    for (const QByteArray &frame : Fuzz::split(data, size, "\n"))
        s_server->onTextMessageReceived(QString::fromUtf8(frame));
    s_server->stop();
    return 0;
}
