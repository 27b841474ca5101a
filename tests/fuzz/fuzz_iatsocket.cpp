// Text frames of the cloud dictation socket, one a line, through the frame
// handler of IatSocketServer (no connection); stop() ends each input's dictation.
#include "fuzzsupport.h"
#include "iatsocketserver.h"

namespace {

class Server : public IatSocketServer
{
public:
    Server() : IatSocketServer(nullptr) {}
    using IatSocketServer::onTextMessageReceived;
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
