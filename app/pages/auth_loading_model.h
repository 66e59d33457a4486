// The gate's loading screen: the program's version line, "..." until it is known.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QQmlEngine>
#include <memory>

#include "ui/package_info.h"

namespace tesmir::app {

class AuthLoadingModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString versionText READ versionText NOTIFY versionTextChanged)

 public:
  explicit AuthLoadingModel(QObject* parent = nullptr);
  explicit AuthLoadingModel(std::shared_ptr<ui::PackageInfo> packageInfo,
                            QObject* parent = nullptr);

  // "v1.1.3 (5)" once the package information is known, "..." before (and if it never is).
  QString versionText() const { return _versionText; }

 signals:
  void versionTextChanged();

 private:
  QCoro::Task<void> loadVersion();

  std::shared_ptr<ui::PackageInfo> _packageInfo;
  QString _versionText = QStringLiteral("...");
};

}  // namespace tesmir::app
