#include "corvane_plugin.h"
#include "corvane_plugin/corvane_plugin_c_api.h"
#include "eventlog/event_log.h"

void CorvanePluginRegisterWithRegistrar(ChannelsPluginRegistrarRef handle) {
  // The plug-in's own copy of the logger writes where the plug-in always wrote.
  tesmir::eventlog::setSink(&corvane::WriteLogLine);
  channels::PluginRegistrar* registrar = channels::PluginRegistrar::FromHandle(handle);
  registrar->AddPlugin(
      std::make_unique<corvane::CorvanePlugin>(registrar, corvane::V2rayManager::GetInstance()));
}
