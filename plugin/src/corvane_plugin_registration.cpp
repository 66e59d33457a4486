#include "corvane_plugin.h"
#include "corvane_plugin/corvane_plugin_c_api.h"

void CorvanePluginRegisterWithRegistrar(ChannelsPluginRegistrarRef handle) {
  channels::PluginRegistrar* registrar = channels::PluginRegistrar::FromHandle(handle);
  registrar->AddPlugin(
      std::make_unique<corvane::CorvanePlugin>(registrar, corvane::V2rayManager::GetInstance()));
}
