// Writes the seed inputs of the fuzz target naxo_recvpacket with the cloud-side
// codec: results, acknowledgements, a ping-pong envelope, and bare CS messages
// (the target also wraps its input as the payload of a frame).
//   make_wire_fuzz_seeds FUZZ_FOLDER/naxo_recvpacket
#include "CloudCodec.h"

#include <cstdio>
#include <fstream>

namespace pbtp = com::sarnova::naxo::api::protocol;

namespace {

// Binary mode keeps the bytes unchanged, and the temporary stream is closed at the end of the
// statement. The folder must already exist.
void writeSeed(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Fills fields that CloudCodec::resultMessage leaves unset, such as the data format and encoding,
// so the seeds reach more of the message.
NAXODataMsg::NAXOCSMsg result(const std::string& data, int frameId)
{
    NAXODataMsg::NAXOCSMsg cs;
    cs.set_mmsgtype(NAXODataMsg::CS_MSG_DOWNLOAD_RESULT);
    cs.mutable_mmetadata()->set_msessionid("iat000a1b2c@dx0001");
    auto* r = cs.mutable_mdownloadresult();
    r->set_msvrsub("iat");
    r->set_mdescripion("success");
    auto* sd = r->mutable_mstructdata();
    sd->mutable_mstreaminfo()->set_mstreamid("audio-1");
    sd->mutable_mstreaminfo()->set_mframeid(frameId);
    sd->mutable_mstreaminfo()->set_mdatastatus(NAXODataMsg::DATA_STATUS_END);
    sd->mutable_mcontent()->set_mdataformat("json");
    sd->mutable_mcontent()->set_mdataencode("utf8");
    (*sd->mutable_mdataparams())["args"] = R"({"sub":"iat","rstid":"r1","lrst":"1","wpgs":"apd"})";
    (*sd->mutable_mcontent()->mutable_mdatacontentparams())["args"] = R"({"cnt_id":"0","dte":"utf8"})";
    sd->mutable_mcontent()->set_mdata(data);
    return cs;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const auto text = result(R"({"text":"ni hao","intent":{"service":"weather","slots":{}}})", 0);
    // The default options mean stream 1, encrypted, and deflated only above 512 bytes. This
    // message is shorter, so it goes uncompressed.
    writeSeed(dir + "/result.bin", CloudCodec::encodeFrame(text, {}));
    CloudCodec::FrameOptions deflated;
    // Another stream number gives another payload key, so this seed differs from the first in more
    // than compression.
    deflated.streamNo = 9;
    deflated.compress = 1;
    writeSeed(dir + "/result-deflated.bin", CloudCodec::encodeFrame(result(std::string(600, 'a'), 2), deflated));
    CloudCodec::FrameOptions plain;
    // Without encryption, and too short to be deflated, the CS bytes stand unchanged inside the
    // envelope.
    plain.encrypted = 0;
    writeSeed(dir + "/result-plain.bin", CloudCodec::encodeFrame(text, plain));

    NAXODataMsg::NAXOCSMsg ack;
    ack.set_mmsgtype(NAXODataMsg::CS_MSG_UPLOAD_RESPONSE);
    ack.mutable_muploadresponse()->set_mframeid(3);
    ack.mutable_muploadresponse()->set_mdescripion("ok");
    (*ack.mutable_muploadresponse()->mutable_muploadparams())["stmid"] = "audio-1";
    writeSeed(dir + "/ack.bin", CloudCodec::encodeFrame(ack, {}));
    // The same messages without an envelope, for the runs in which the target does the wrapping
    // itself.
    writeSeed(dir + "/ack-cs.bin", ack.SerializeAsString());
    writeSeed(dir + "/result-cs.bin", text.SerializeAsString());

    pbtp::NAXOPBTPMSG ping;
    ping.set_mtype(pbtp::PBTP_TYPE_PINGPONG);
    // Called for its effect: it marks the empty submessage as present, so it is serialised
    // although no field in it is set.
    ping.mutable_mpingpong();
    ping.set_mversion(1);
    writeSeed(dir + "/pingpong.bin", ping.SerializeAsString());
    return 0;
}
