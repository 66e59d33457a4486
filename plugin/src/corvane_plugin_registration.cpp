// Placeholder entry point until the core plug-in lands: registers nothing, so calls on
// "corvane" are answered "not implemented".
#include "corvane_plugin/corvane_plugin_c_api.h"

void CorvanePluginRegisterWithRegistrar(ChannelsPluginRegistrarRef registrar) {
  (void)channels::PluginRegistrar::FromHandle(registrar);
}
