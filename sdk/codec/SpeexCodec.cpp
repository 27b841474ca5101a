#include "SpeexCodec.h"

// The handles go with GlueCodec's destructor.
SpeexCodec::~SpeexCodec() = default;
