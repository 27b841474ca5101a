#ifndef NAXO_DATASYNCHER_H
#define NAXO_DATASYNCHER_H

#include <string>

#include <Poco/URI.h>
#include <utils/Thread.h>

#include "DataBlock.h"
#include "SessionContext.h"
#include "SessionWorkers.h"

namespace Poco {
namespace Net {
class HTTPRequest;
}
} // namespace Poco

// The session's HTTP(S) data synchronisation: one request per block, each on
// a "NAXOSync" thread of its own, the answer posted to the session as
// message 7. A request under way keeps the synchroniser and its session
// alive until it has posted its answer.
class DataSyncher : public SyncherPort {
public:
    explicit DataSyncher(const android::sp<SessionContext>& session);

    void syncData(const android::sp<DataBlock>& block) override;
    void handleSyncBlock(const android::sp<DataBlock>& block);
    void uploadSyncData(int kind, const android::sp<DataBlock>& block);
    void syncOperation(const android::sp<DataBlock>& block, const std::string& name);
    void queryResource(const android::sp<DataBlock>& block);
    void postSyncResult(int kind, int code, const std::string& body, const std::string& tag, long elapsedMs);
    void postSyncError(int kind, int code, const std::string& description, const std::string& tag,
                       const std::string& host);
    std::string buildXPar(bool encode);

    // The result code of a push or query answer: the body's "error" member
    // when it is JSON (0 without one), else the HTTP status.
    static int answerCode(int status, const std::string& body);

protected:
    ~DataSyncher() override = default;

private:
    class SyncThread : public android::Thread {
    public:
        SyncThread(const android::sp<DataSyncher>& syncher, const android::sp<DataBlock>& block);
        void start();

    private:
        bool threadLoop() override;

        android::sp<DataSyncher> syncher;
        android::sp<SyncThread> self;
        android::sp<DataBlock> block;
    };

    // How one request goes out and how its answer and failures read.
    struct Request {
        int kind;
        std::string name;      // "account", "resource", ...; empty for the package query
        const Poco::URI* uri;
        bool tls;
        bool addressPort;      // the connect address's own port, when it has one
        bool codeFromBody;     // answerCode; otherwise 200 is 0 and any other status itself
        std::string body;
        std::string tag;
        std::string errorText; // the description of a failure other than a time-out
    };

    void exchange(const Request& r, Poco::Net::HTTPRequest& request);
    static void logFailure(const Request& r, int code, const char* text, int exceptionCode);

    int syncDataTimeout;
    int sessionNo;
    android::sp<SessionContext> session;
    Poco::URI statusUri;
    Poco::URI accountUri;
    Poco::URI opsyncUri;
    Poco::URI instantUri;
};

#endif
