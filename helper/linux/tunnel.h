// The tunnel's privileged steps, in the order they are taken, and their undoing in reverse.
//
// Every route and DNS change goes through the plug-in's change record (TunSetup) before it is
// made, so the helper's next start undoes what a killed helper left behind.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "helper_protocol.h"
#include "tun_network.h"
#include "tun_setup.h"

namespace tesmir::helper {

class Tunnel {
 public:
  using Log = std::function<void(const std::string& line)>;

  // `network` must outlive this object; `record` is the change record's file.
  Tunnel(corvane::platform::TunNetwork& network, std::filesystem::path record, Log log);
  ~Tunnel() { Close(); }
  Tunnel(const Tunnel&) = delete;
  Tunnel& operator=(const Tunnel&) = delete;

  // Undoes what a run that did not end cleanly left on record, and a device of ours.
  void Recover();

  // Takes every step for an open request that passed ParseRequest. On failure everything
  // done so far is undone and `error` names the step.
  bool Open(const Request& request, std::string* error);
  bool is_open() const { return device_fd_ >= 0; }
  // The tunnel device's descriptor, kept by the helper while the tunnel is open.
  int device_fd() const { return device_fd_; }

  // Undoes every step, newest first. Harmless when nothing is open.
  void Close();

 private:
  corvane::platform::TunNetwork& network_;
  corvane::TunSetup setup_;
  Log log_;
  int device_fd_ = -1;
  bool changed_ = false;  // a step was taken since the last Close
};

}  // namespace tesmir::helper
