#include "OpusCodec.h"

// The handles go with GlueCodec's destructor.
OpusCodec::~OpusCodec() = default;
