#pragma once
// Internal: the endpoint object's link to its audio client.

#include "platform/mmdevice/MMDevice.h"
#include "platform/mmdevice/PulseServer.h"

namespace mmdev {

// A new audio client for the sink (one reference held by the caller).
IAudioClient* MakeAudioClient(std::shared_ptr<PulseServer> server, const std::string& sinkName);

} // namespace mmdev
