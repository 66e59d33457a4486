// Opens addresses with the desktop's default handler (QDesktopServices).
#pragma once

#include "ui/url_launcher.h"

namespace tesmir::ui {

class DesktopUrlLauncher : public UrlLauncher {
 public:
  bool open(const QUrl& url) override;
};

}  // namespace tesmir::ui
