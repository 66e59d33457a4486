// The core plug-in's C entry point, called by the host once at start-up.
#pragma once

#include "channels/plugin_registrar.h"

#if defined(_WIN32)
#if defined(CORVANE_PLUGIN_BUILDING)
#define CORVANE_PLUGIN_EXPORT __declspec(dllexport)
#else
#define CORVANE_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define CORVANE_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// Creates the plug-in and hands it to the registrar, which owns it from then on.
CORVANE_PLUGIN_EXPORT void CorvanePluginRegisterWithRegistrar(ChannelsPluginRegistrarRef registrar);
}
