// The About page: the running version's label, and leaving the page.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QQmlEngine>
#include <memory>

#include "ui/navigator.h"
#include "ui/package_info.h"

namespace tesmir::app {

class AboutPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // Empty until the version is read, then "نسخه 1.1.3 " (or "نسخه نامشخص" when it cannot be).
  Q_PROPERTY(QString versionLabel READ versionLabel NOTIFY versionLabelChanged)
  // What the version pill shows: the label, or a waiting text while it is empty.
  Q_PROPERTY(QString versionPillText READ versionPillText NOTIFY versionLabelChanged)

 public:
  explicit AboutPageModel(QObject* parent = nullptr);
  AboutPageModel(std::shared_ptr<ui::PackageInfo> packageInfo,
                 std::shared_ptr<ui::Navigator> navigator, QObject* parent = nullptr);

  QString versionLabel() const { return _versionLabel; }
  QString versionPillText() const;

  // The top button: back to the page below, when there is one.
  Q_INVOKABLE void goBack();

 signals:
  void versionLabelChanged();

 private:
  QCoro::Task<void> loadAppVersion();

  std::shared_ptr<ui::PackageInfo> _packageInfo;
  std::shared_ptr<ui::Navigator> _navigator;
  QString _versionLabel;
};

}  // namespace tesmir::app
