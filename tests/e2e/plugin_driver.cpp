// Runs the core plug-in the way the host does — an event loop, a messenger hub and a
// registrar with a view — and drives it through the channel contract from its standard
// input, so that a test can run it inside a network namespace.
//
// Commands, one per line:   start <configuration file>   |   stop   |   quit
//                           hold <server address> [<service address> ...]   |   release
// Output, one per line:     ready
//                           reply start ok | reply start error <code> <message> [<details>]
//                           reply stop ok  | reply stop error <code> <message>
//                           reply hold ok  | reply hold error <code> <message> (release alike)
//                           event <duration> <up speed> <down speed> <up> <down> <state>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "channels/event_channel.h"
#include "channels/event_loop.h"
#include "channels/method_channel.h"
#include "channels/plugin_registrar.h"
#include "corvane_plugin/corvane_plugin_c_api.h"

namespace {

using namespace std::chrono_literals;

std::mutex output_mutex;

// One write per line: the plug-in logs on the same standard output from its own threads.
void Print(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::cout << line + "\n" << std::flush;
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// A view with a native window token: the plug-in only needs it to be non-null.
struct DriverView : channels::PluginView {
  channels::NativeWindowHandle GetNativeWindow() const override { return const_cast<int*>(&token); }
  int token = 1;
};

channels::MethodResponse ReplyPrinter(const std::string& what) {
  channels::MethodResponse response;
  response.onSuccess = [what](const channels::EncodableValue&) { Print("reply " + what + " ok"); };
  response.onError = [what](const std::string& code, const std::optional<std::string>& message,
                            const channels::EncodableValue& details) {
    const auto* detail = details.If<std::string>();
    Print("reply " + what + " error " + code + " " + OneLine(message.value_or("")) +
          (detail != nullptr ? " [" + *detail + "]" : ""));
  };
  response.onNotImplemented = [what] { Print("reply " + what + " error not-implemented"); };
  return response;
}

}  // namespace

int main() {
  // Nothing here is destroyed before the process ends except the registrar: the stdin
  // reader may still post work to the loop while it blocks on input.
  static channels::EventLoop loop;
  static channels::MessengerHub hub(loop);
  static DriverView view;
  static bool quit = false;
  auto registrar = std::make_unique<channels::PluginRegistrar>(hub.pluginSide(), loop, &view);
  CorvanePluginRegisterWithRegistrar(registrar->handle());

  static channels::EventChannel status(hub.hostSide(), "corvane/status");
  channels::EventCallbacks callbacks;
  callbacks.onEvent = [](const channels::EncodableValue& event) {
    std::string line = "event";
    if (const auto* list = event.If<channels::EncodableList>()) {
      for (const auto& item : *list) {
        const auto* text = item.If<std::string>();
        line += " " + (text ? *text : std::string("?"));
      }
    }
    Print(line);
  };
  channels::StreamSubscription subscription = status.Listen(channels::EncodableValue(), callbacks);
  static channels::MethodChannel corvane(hub.hostSide(), "corvane");

  // Commands arrive on a reader thread and run on the UI thread, like the host's calls.
  std::thread([] {
    for (std::string line; std::getline(std::cin, line);) {
      loop.PostTask([line] {
        std::istringstream words(line);
        std::string command, argument;
        words >> command >> argument;
        if (command == "start") {
          std::ifstream file(argument, std::ios::binary);
          std::stringstream config;
          config << file.rdbuf();
          corvane.InvokeMethod(
              "startVless",
              channels::EncodableMap{
                  {"remark", "e2e"}, {"config", config.str()}, {"proxy_only", false}},
              ReplyPrinter("start"));
        } else if (command == "stop") {
          corvane.InvokeMethod("stopVless", channels::EncodableValue(), ReplyPrinter("stop"));
        } else if (command == "hold") {
          // The kill switch: the first address is the server's, the rest are services'.
          channels::EncodableList services;
          for (std::string address; words >> address;) services.emplace_back(address);
          corvane.InvokeMethod(
              "holdTraffic",
              channels::EncodableMap{{"servers", channels::EncodableList{argument}},
                                     {"services", services}},
              ReplyPrinter("hold"));
        } else if (command == "release") {
          corvane.InvokeMethod("releaseTraffic", channels::EncodableValue(),
                               ReplyPrinter("release"));
        } else if (command == "quit") {
          quit = true;
        }
      });
    }
    loop.PostTask([] { quit = true; });
  }).detach();

  Print("ready");
  while (!quit) loop.RunUntil([] { return quit; }, 1000ms);
  subscription.Cancel();
  loop.RunPending();
  registrar.reset();  // destroys the plug-in, which stops whatever still runs
  Print("bye");
  std::fflush(stdout);
  std::_Exit(0);
}
