#include "shown_object_finder.h"

#include <QQuickItem>

namespace tesmir::runner {
namespace {

// A page of a StackView other than its current one (the current page changes at the start of a
// move, so a page that is leaving is no longer it).
bool isLeavingOrCoveredPage(const QQuickItem& item) {
  const QQuickItem* stack = item.parentItem();
  if (stack == nullptr || !stack->inherits("QQuickStackView")) return false;
  return stack->property("currentItem").value<QQuickItem*>() != &item;
}

}  // namespace

QObject* findShownObject(QObject* root, const QString& name) {
  if (auto* item = qobject_cast<QQuickItem*>(root)) {
    if (!item->isVisible() || isLeavingOrCoveredPage(*item)) return nullptr;
  }
  if (root->objectName() == name) return root;
  for (QObject* child : root->children()) {
    if (QObject* found = findShownObject(child, name)) return found;
  }
  // Items parented visually elsewhere (pages on a stack, popups) are reached as child items.
  if (auto* item = qobject_cast<QQuickItem*>(root)) {
    for (QQuickItem* child : item->childItems()) {
      if (child->parent() == root) continue;  // already searched
      if (QObject* found = findShownObject(child, name)) return found;
    }
  }
  return nullptr;
}

}  // namespace tesmir::runner
