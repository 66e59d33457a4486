// The default platform implementation: the adapter over the channels, as it stands.
#pragma once

#include "corvane/vless_method_channel_adapter.h"

namespace corvane {

class MethodChannelVlessPlatform : public VlessMethodChannelAdapter {
 public:
  using VlessMethodChannelAdapter::VlessMethodChannelAdapter;
};

}  // namespace corvane
