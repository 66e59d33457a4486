// Opens addresses in the user's default browser.
#pragma once

#include <QUrl>

namespace tesmir::ui {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // False when no program could be asked to open it.
  virtual bool open(const QUrl& url) = 0;
};

}  // namespace tesmir::ui
