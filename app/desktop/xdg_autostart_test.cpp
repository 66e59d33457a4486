/*
 * Turns autostart on and off through makeSystemAutostart with the config directory pointed at a
 * temporary one, then checks the written desktop entry and its removal.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "desktop/autostart.h"

namespace tesmir::desktop {
namespace {

TEST(XdgAutostartTest, TurningOnWritesTheEntryAndTurningOffRemovesIt) {
  QTemporaryDir config;
  // Setting XDG_CONFIG_HOME first makes the entry land under the temporary directory. It is unset
  // at the end so later tests see the usual environment.
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  const QString entry = config.filePath(QStringLiteral("autostart/tesmir-vpn.desktop"));
  // The path holds a space and a dollar sign, so the Exec line must come out quoted with the
  // dollar escaped, as the check below expects.
  auto autostart = makeSystemAutostart(QStringLiteral("/opt/tesmir vpn/bin/tesmir-$vpn"));

  EXPECT_FALSE(autostart->isEnabled());
  EXPECT_TRUE(autostart->setEnabled(false));  // off and nothing there: nothing to do

  ASSERT_TRUE(autostart->setEnabled(true));
  EXPECT_TRUE(autostart->isEnabled());
  QFile file(entry);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/tesmir vpn/bin/tesmir-\\$vpn\"\n")))
      << text.toStdString();
  file.close();

  ASSERT_TRUE(autostart->setEnabled(false));
  EXPECT_FALSE(autostart->isEnabled());
  EXPECT_FALSE(QFile::exists(entry));
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tesmir::desktop
