// UrlLauncher double: records the addresses instead of opening a browser.
#pragma once

#include <vector>

#include "ui/url_launcher.h"

namespace tesmir::ui::testing {

class RecordingUrlLauncher : public UrlLauncher {
 public:
  bool open(const QUrl& url) override {
    opened.push_back(url);
    return succeeds;
  }

  std::vector<QUrl> opened;
  bool succeeds = true;  // what open() answers
};

}  // namespace tesmir::ui::testing
