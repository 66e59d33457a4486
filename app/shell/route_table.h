// Where each named route's view lives in the Tesmir.App module.
#pragma once

#include <QString>
#include <QUrl>

namespace tesmir::app {

// The view of `route`, or an invalid URL for a route the app does not have.
QUrl pageUrlOf(const QString& route);

}  // namespace tesmir::app
