/*
 * Hands an address to the desktop's default handler and reports whether it opened.
 */
#include "ui/desktop_url_launcher.h"

#include <QDesktopServices>

namespace tesmir::ui {

bool DesktopUrlLauncher::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace tesmir::ui
