/*
 * Starts both directions without a handle; initialisation in derived classes supplies them.
 */
#include "AudioCodec.h"

AudioCodec::AudioCodec() : encoderMode(0), decoderMode(0), encoderHandle(nullptr), decoderHandle(nullptr) {}

AudioCodec::~AudioCodec() = default;
