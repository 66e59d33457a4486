// A client of the tunnel service for the Wine tests, installed beside the service as
// tesmir_vpn.exe (the one program the service serves). Each argument is one step on one
// connection to the pipe, and each reply is printed on a line of its own, its lines joined
// by '|':
//   status | close | open:PORT   the requests, open for servers 203.0.113.5 and 2001:db8::5
//                                with the client's SOCKS port PORT
//   text:LINES                   a request of LINES ('|' for line breaks), framed
//   bytes:HEX                    raw bytes, unframed (a frame header of our own, or none)
//   dacl                         the pipe's access list as read from its handle
//   flood:N                      N more connections held open at once, then all closed:
//                                prints how many the service took and how many found it busy
//   again                        a new connection for the steps after (prints "connected")
//   plugin-open:PORT             the plug-in's own client (OpenHelperTunnel) opens the tunnel
//                                on a connection of its own and closes it again
//   plugin-dll:PORT              corvane_plugin.dll, loaded beside the program, starts the tunnel
//                                mode with its core's SOCKS inbound on PORT, leaving the
//                                network to the service (TESMIR_TUNNEL_THROUGH_SERVICE=1), then
//                                stops: prints the start's answer and the stop's
//   plugin-hold | plugin-release | plugin-held
//                                the plug-in's own client asks for the kill switch's hold
//                                (servers 203.0.113.5, services 198.51.100.9), its release,
//                                or whether it stands, each on a connection of its own
// A reply that does not come because the service closed the connection prints "closed".
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "helper_protocol.h"
#include "host_paths.h"
#include "pipe_security.h"
#include "pipe_server.h"
#include "plugin_dll_host.h"
#include "tunnel_helper.h"
#include "windows/service_pipe.h"
#include "windows/wide_text.h"

namespace {

using namespace std::chrono_literals;
using corvane::platform::ServicePipe;

std::string Joined(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = '|';
  }
  return text;
}

std::string Unjoined(std::string text) {
  for (char& c : text) {
    if (c == '|') c = '\n';
  }
  return text + "\n";
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The next reply's text, or "closed".
std::string ReadReply(ServicePipe& pipe) {
  unsigned char header[tesmir::helper::kFrameHeaderSize];
  if (!pipe.ReadExactly(reinterpret_cast<char*>(header), sizeof header)) return "closed";
  const auto length = tesmir::helper::DecodeFrameLength(header);
  if (!length) return "oversize reply";
  std::string text(*length, '\0');
  if (!pipe.ReadExactly(text.data(), text.size())) return "closed";
  return Joined(text);
}

std::string Exchange(ServicePipe& pipe, const std::string& payload) {
  if (!pipe.Write(tesmir::helper::EncodeFrame(payload))) return "closed";
  return ReadReply(pipe);
}

std::string Flood(int count) {
  std::vector<std::unique_ptr<ServicePipe>> held;
  int busy = 0;
  for (int i = 0; i < count; ++i) {
    // Until the service stops making instances, each connection waits for the next one;
    // after, the service stays busy (nothing held is let go), and asking once is enough.
    auto pipe = ServicePipe::Connect(tesmir::service::kPipeName, busy == 0 ? 2s : 0ms, nullptr);
    if (pipe) {
      held.push_back(std::move(pipe));
    } else {
      ++busy;
    }
  }
  return "held " + std::to_string(held.size()) + " busy " + std::to_string(busy);
}

std::string PluginOpenAndClose(uint16_t socks_port) {
  corvane::platform::HelperFailure failure = corvane::platform::HelperFailure::kNone;
  std::string detail;
  auto tunnel = corvane::platform::OpenHelperTunnel(
      {"203.0.113.5"}, {"8.8.8.8", "1.1.1.1"},
      {socks_port, "u0123456789abcdef", "0123456789abcdef0123456789abcdef"}, &failure, &detail);
  if (!tunnel) return "not opened: " + detail;
  std::string error;
  return tunnel->Close(&error) ? "opened and closed" : "opened, not closed: " + error;
}

std::string PluginKillSwitch(const std::string& step) {
  std::string detail;
  if (step == "plugin-hold") {
    return corvane::platform::HelperHoldTraffic({"203.0.113.5"}, {"198.51.100.9"}, &detail)
               ? "held"
               : "not held: " + detail;
  }
  if (step == "plugin-release") {
    return corvane::platform::HelperReleaseTraffic(&detail) ? "released"
                                                            : "not released: " + detail;
  }
  const auto held = corvane::platform::HelperTrafficHeld(&detail);
  return !held ? "held: unknown, " + detail : *held ? "held: yes" : "held: no";
}

// The plug-in as the program runs it, on a configuration of a VLESS server at 203.0.113.5.
std::string PluginDllStartAndStop(uint16_t socks_port) {
  SetEnvironmentVariableW(L"TESMIR_TUNNEL_THROUGH_SERVICE", L"1");
  corvane::testing::PluginDllHost host;
  if (!host.Load(*corvane::platform::HostExecutableDirectory() / "corvane_plugin.dll")) {
    return "no corvane_plugin.dll";
  }
  const std::string config =
      R"({"inbounds": [{"tag": "in_proxy", "listen": "127.0.0.1", "port": )" +
      std::to_string(socks_port) +
      R"(, "protocol": "socks", "settings": {"auth": "noauth", "udp": true}}],
          "outbounds": [{"tag": "proxy", "protocol": "vless", "settings": {"vnext": [{
            "address": "203.0.113.5", "port": 443, "users": [{
              "id": "5f2c6a1e-8d3b-4c7a-9e10-2b4d6f8a0c1e", "encryption": "none"}]}]}},
            {"tag": "direct", "protocol": "freedom"}]})";
  const auto started = host.Call(
      "startVless",
      channels::EncodableMap{{"remark", "wine"}, {"config", config}, {"proxy_only", false}}, 60s);
  const auto stopped = host.Call("stopVless", channels::EncodableValue(), 30s);
  auto answer = [](const corvane::testing::PluginReply& reply) {
    if (!reply.done) return std::string("unanswered");
    return reply.ok ? std::string("ok") : reply.code + " " + reply.message;
  };
  return "start: " + answer(*started) + " / stop: " + answer(*stopped);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto pipe = ServicePipe::Connect(tesmir::service::kPipeName, 10s, &error);
  if (!pipe) {
    std::printf("no connection: %s\n", error.c_str());
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    std::string answer;
    if (step == "status" || step == "close") {
      tesmir::helper::Request request;
      request.kind = step == "status" ? tesmir::helper::RequestKind::kStatus
                                      : tesmir::helper::RequestKind::kClose;
      answer = Exchange(*pipe, tesmir::helper::FormatRequest(request));
    } else if (step.rfind("open:", 0) == 0) {
      auto request =
          tesmir::helper::OpenRequest({"203.0.113.5", "2001:db8::5"}, {"8.8.8.8", "1.1.1.1"});
      request.socks_port = static_cast<uint16_t>(std::stoi(step.substr(5)));
      answer = Exchange(*pipe, tesmir::helper::FormatRequest(request));
    } else if (step.rfind("text:", 0) == 0) {
      answer = Exchange(*pipe, Unjoined(step.substr(5)));
    } else if (step.rfind("bytes:", 0) == 0) {
      answer = pipe->Write(FromHex(step.substr(6))) ? ReadReply(*pipe) : "closed";
    } else if (step == "dacl") {
      const std::wstring dacl = tesmir::service::DaclOfObjectAsSddl(pipe->native_handle());
      answer = corvane::platform::Narrow(dacl);
    } else if (step.rfind("flood:", 0) == 0) {
      answer = Flood(std::stoi(step.substr(6)));
    } else if (step.rfind("plugin-open:", 0) == 0) {
      answer = PluginOpenAndClose(static_cast<uint16_t>(std::stoi(step.substr(12))));
    } else if (step.rfind("plugin-dll:", 0) == 0) {
      answer = PluginDllStartAndStop(static_cast<uint16_t>(std::stoi(step.substr(11))));
    } else if (step == "plugin-hold" || step == "plugin-release" || step == "plugin-held") {
      answer = PluginKillSwitch(step);
    } else if (step == "again") {
      pipe = ServicePipe::Connect(tesmir::service::kPipeName, 10s, &error);
      answer = pipe ? "connected" : "no connection: " + error;
      if (!pipe) return 1;
    } else {
      answer = "unknown step " + step;
    }
    std::printf("%s\n", answer.c_str());
    std::fflush(stdout);
  }
  return 0;
}
