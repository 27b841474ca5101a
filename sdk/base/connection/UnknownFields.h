#ifndef NAXO_CONNECTION_UNKNOWNFIELDS_H
#define NAXO_CONNECTION_UNKNOWNFIELDS_H

#include "NAXODataMsg.pb.h"
#include "NAXOPBTP.pb.h"

// The lite runtime keeps the bytes of fields the schema does not define; a
// received message forgets them, as the protocol drops them.
void dropUnknownFields(com::sarnova::naxo::api::protocol::NAXOPBTPMSG* msg);
void dropUnknownFields(NAXODataMsg::NAXOCSMsg* msg);

#endif
