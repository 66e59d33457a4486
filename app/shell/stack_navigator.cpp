/*
 * Keeps the route stack as entries, each pairing a route with a shared one-shot result. push
 * appends an entry, asks the view to push the page and suspends until that result completes. pop
 * and replaceAll first change the entries and emit their request to the view, then complete the
 * removed results, so a resumed push already sees the new stack. pop never removes the last entry;
 * replaceAll and viewStarted swap the whole stack for a single fresh entry.
 */
#include "shell/stack_navigator.h"

#include "backend/debug_log.h"
#include "shell/route_table.h"

namespace tesmir::app {

StackNavigator::StackNavigator(QString firstRoute, QObject* parent)
    : QObject(parent), _firstRoute(std::move(firstRoute)) {
  _entries.push_back({_firstRoute, std::make_shared<ui::OneShot<QVariant>>()});
}

void StackNavigator::viewStarted() {
  // The old entries are swapped out before endAll, so code resumed by their completion already
  // sees only the fresh first entry.
  endAll(std::exchange(_entries, {{_firstRoute, std::make_shared<ui::OneShot<QVariant>>()}}));
}

void StackNavigator::endAll(std::vector<Entry> removed) {
  // Pages waiting on removed pages learn that nothing came back, top first.
  for (auto entry = removed.rbegin(); entry != removed.rend(); ++entry)
    entry->result->complete(QVariant());
}

bool StackNavigator::describe(const QString& route, const QVariantMap& arguments, QUrl& url,
                              QVariantMap& properties) const {
  url = pageUrlOf(route);
  if (!url.isValid()) return false;
  properties.clear();
  // Only pages that declare `routeArguments` are given any.
  if (!arguments.isEmpty()) properties.insert(QStringLiteral("routeArguments"), arguments);
  return true;
}

QCoro::Task<QVariant> StackNavigator::push(QString route, QVariantMap arguments) {
  QUrl url;
  QVariantMap properties;
  if (!describe(route, arguments, url, properties)) {
    logEvent("Navigator", "no route " + route);
    // An unknown route leaves the stack and the view untouched, and the caller gets an invalid
    // QVariant at once.
    co_return QVariant();
  }
  // Shared because the entry and the suspended push both hold it; pop or endAll may complete it
  // after the entry has left the vector.
  auto result = std::make_shared<ui::OneShot<QVariant>>();
  _entries.push_back({route, result});
  emit pushRequested(url, properties);
  auto arrival = ui::OneShot<QVariant>::wait(result);
  co_return co_await arrival;
}

void StackNavigator::pop(QVariant result) {
  if (!canPop()) return;
  Entry top = std::move(_entries.back());
  _entries.pop_back();
  emit popRequested();
  top.result->complete(std::move(result));
}

bool StackNavigator::canPop() const { return _entries.size() > 1; }

void StackNavigator::replaceAll(QString route) {
  QUrl url;
  QVariantMap properties;
  if (!describe(route, {}, url, properties)) {
    logEvent("Navigator", "no route " + route);
    return;
  }
  std::vector<Entry> removed =
      std::exchange(_entries, {{route, std::make_shared<ui::OneShot<QVariant>>()}});
  emit replaceAllRequested(url, properties);
  endAll(std::move(removed));
}

QStringList StackNavigator::routes() const {
  QStringList names;
  for (const Entry& entry : _entries) names.append(entry.route);
  return names;
}

void StackNavigator::pageCreated(QObject* page) {
  // Only a page created while the login route is on top gets wired, for example right after
  // replaceAll to that route.
  if (page == nullptr || _entries.back().route != QLatin1String(ui::routes::kLogin)) return;
  // The login screen on its own route: a sign-in replaces everything with home.
  if (page->metaObject()->indexOfSignal("authenticated()") < 0) return;
  connect(page, SIGNAL(authenticated()), this, SLOT(showHomeAfterSignIn()));
}

}  // namespace tesmir::app
