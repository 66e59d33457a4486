/*
 * Reads and writes the plain text of the application's clipboard, so a QGuiApplication must exist
 * first.
 */
#include "ui/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tesmir::ui {

QString SystemClipboard::text() const { return QGuiApplication::clipboard()->text(); }

void SystemClipboard::setText(QString text) { QGuiApplication::clipboard()->setText(text); }

}  // namespace tesmir::ui
