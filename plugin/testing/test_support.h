// Real parts for the plug-in's tests: the real Xray core as a VLESS server, a local HTTP
// server behind it, client configurations, and a fetch through a SOCKS inbound.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "channels/event_loop.h"
#include "child_process.h"

namespace corvane::testing {

std::filesystem::path RealXray();  // $TESMIR_TOOLS_DIR/bin/xray
std::filesystem::path FakeXray();  // the fake core built with the tests

// Answers every request with "200 OK" and the body "hello from tesmir" ("GET /bytes/N": N
// bytes), on 127.0.0.1;
// a TLS ClientHello gets a TLS alert record, which is an answer for a delay probe.
class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();
  uint16_t port() const { return port_; }
  int requests() const { return requests_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

inline constexpr const char* kTestUuid = "5f2c6a1e-8d3b-4c7a-9e10-2b4d6f8a0c1e";

// A second real Xray serving VLESS (no TLS, "decryption": "none", kTestUuid) on
// 127.0.0.1, with a freedom outbound.
class VlessServer {
 public:
  VlessServer();
  ~VlessServer();
  uint16_t port() const { return port_; }
  bool serving() const { return serving_; }

 private:
  uint16_t port_ = 0;
  bool serving_ = false;
  std::filesystem::path config_;
  std::unique_ptr<platform::Process> process_;
};

// A client configuration as the application sends it: SOCKS inbound "in_proxy" on
// `socks_port`, outbound "proxy" (VLESS to the server on `server_port`) and "direct".
std::string ClientConfig(uint16_t socks_port, uint16_t server_port);

// GET http://127.0.0.1:`http_port`/ through the SOCKS inbound; the body, or "" on failure.
std::string FetchThroughSocks(uint16_t socks_port, uint16_t http_port,
                              const std::string& path = "/");

// A free-standing loopback listener that keeps a port busy while it lives.
class PortHolder {
 public:
  explicit PortHolder(uint16_t port);
  ~PortHolder();
  bool holding() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Points gsettings at a key file in a fresh folder for this object's life, so tests never
// touch the desktop's real proxy setting and see what each gsettings call left behind.
class IsolatedGSettings {
 public:
  IsolatedGSettings();
  ~IsolatedGSettings();

 private:
  std::filesystem::path dir_;
  std::optional<std::string> old_backend_;
  std::optional<std::string> old_config_home_;
};

// How long tasks posted to the UI thread wait before they run: a thread posts one every
// 2 ms while the loop runs, and the longest wait is the UI thread's longest stall.
class StallMeter {
 public:
  explicit StallMeter(channels::EventLoop& loop);
  ~StallMeter();  // runs what is still queued
  std::chrono::milliseconds longest() const { return std::chrono::milliseconds(longest_ms_); }

 private:
  channels::EventLoop& loop_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> longest_ms_{0};
  std::thread thread_;
};

}  // namespace corvane::testing
