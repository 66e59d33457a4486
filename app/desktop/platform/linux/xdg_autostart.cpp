// The XDG autostart entry: "$XDG_CONFIG_HOME/autostart/tesmir-vpn.desktop" (~/.config when the
// variable is unset), read by every desktop that follows the freedesktop.org autostart rules.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "desktop/autostart.h"

namespace tesmir::desktop {
namespace {

// A relative XDG_CONFIG_HOME is not used; the entry then goes under ~/.config.
QString configHome() {
  const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) return configured;
  return QDir::home().filePath(QStringLiteral(".config"));
}

// The Exec key's quoting: the path in double quotes, with ", `, $ and \ escaped.
QString quotedForExec(const QString& program) {
  // A program at /opt/a$b becomes "/opt/a\$b" with the quotes included.
  QString escaped;
  for (QChar c : program) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') escaped += u'\\';
    escaped += c;
  }
  return u'"' + escaped + u'"';
}

class XdgAutostart : public Autostart {
 public:
  explicit XdgAutostart(QString program) : _program(std::move(program)) {}

  // Enabled means only that the entry file exists, whatever it contains.
  bool isEnabled() const override { return QFile::exists(_entryPath()); }

  bool setEnabled(bool enabled) override {
    // Disabling succeeds when the entry is already gone.
    if (!enabled) return !QFile::exists(_entryPath()) || QFile::remove(_entryPath());
    if (!QDir().mkpath(QFileInfo(_entryPath()).absolutePath())) return false;
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so no partial
    // entry is ever seen.
    QSaveFile file(_entryPath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Tesmir VPN\n"
                              "Exec=%1\n"
                              "Icon=tesmir-vpn\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(quotedForExec(_program));
    file.write(entry.toUtf8());
    return file.commit();
  }

 private:
  QString _entryPath() const {
    return QDir(configHome()).filePath(QStringLiteral("autostart/tesmir-vpn.desktop"));
  }

  QString _program;
};

}  // namespace

std::unique_ptr<Autostart> makeSystemAutostart(const QString& program) {
  return std::make_unique<XdgAutostart>(program);
}

}  // namespace tesmir::desktop
