// How the test-only automation (ui_automation.h) finds what the user sees: the first object with
// a given objectName that is on screen, searched depth-first from `root`. An item that is not
// visible is not on screen, and neither is a page that a StackView is moving out or keeps under
// its top page: while the move animates, the leaving page is still drawn, but the user can no
// longer reach it, and acting on it (typing into a login screen that is on its way out) would
// act on a screen nobody sees.
#pragma once

#include <QString>

class QObject;

namespace tesmir::runner {

QObject* findShownObject(QObject* root, const QString& name);

}  // namespace tesmir::runner
