/*
 * Walks the transport and data messages and empties the unknown-field store of each level it
 * visits. The store belongs to a single message, so clearing the outer one leaves nested messages
 * untouched and they are visited one by one.
 */
#include "UnknownFields.h"

namespace pbtp = com::sarnova::naxo::api::protocol;

namespace {

// The runtime's unknown-field store is a protected member of MessageLite; a
// member pointer formed in a derived class reaches it on any message.
struct MetadataAccess : google::protobuf::MessageLite {
    // The pointer's type names MessageLite, where the member is declared, so it applies to objects
    // that are not a MetadataAccess.
    static constexpr auto member = &MetadataAccess::_internal_metadata_;
};

void clear(google::protobuf::MessageLite& m)
{
    (m.*MetadataAccess::member).Clear<std::string>();
}

// Shared by the upload request, download result and download notification, which carry the same
// data structure.
void drop(NAXODataMsg::StructData* d)
{
    clear(*d);
    // The test must come first: calling the mutable accessor on an absent field would create it
    // and change the message.
    if (d->has_mstreaminfo())
        clear(*d->mutable_mstreaminfo());
    if (d->has_mcontent())
        clear(*d->mutable_mcontent());
}

} // namespace

void dropUnknownFields(pbtp::NAXOPBTPMSG* msg)
{
    clear(*msg);
    if (msg->has_mpingpong())
        clear(*msg->mutable_mpingpong());
    if (msg->has_msettinginfo())
        clear(*msg->mutable_msettinginfo());
    // Without a stream there is nothing deeper to visit, and the accessor below would add one.
    if (!msg->has_mstream())
        return;
    pbtp::Stream* s = msg->mutable_mstream();
    clear(*s);
    if (s->has_mstreaminfo())
        clear(*s->mutable_mstreaminfo());
    if (s->has_mcontext())
        clear(*s->mutable_mcontext());
    for (auto& data : *s->mutable_mstreamdata())
        clear(data);
}

void dropUnknownFields(NAXODataMsg::NAXOCSMsg* msg)
{
    clear(*msg);
    if (msg->has_mmetadata())
        clear(*msg->mutable_mmetadata());
    if (msg->has_muploadrequest()) {
        clear(*msg->mutable_muploadrequest());
        if (msg->muploadrequest().has_mstructdata())
            drop(msg->mutable_muploadrequest()->mutable_mstructdata());
    }
    if (msg->has_muploadresponse())
        clear(*msg->mutable_muploadresponse());
    if (msg->has_mdownloadresult()) {
        clear(*msg->mutable_mdownloadresult());
        if (msg->mdownloadresult().has_mstructdata())
            drop(msg->mutable_mdownloadresult()->mutable_mstructdata());
    }
    if (msg->has_mdownloadnotify()) {
        clear(*msg->mutable_mdownloadnotify());
        if (msg->mdownloadnotify().has_mstructdata())
            drop(msg->mutable_mdownloadnotify()->mutable_mstructdata());
    }
}
