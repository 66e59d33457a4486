#include "shell/theme.h"

namespace tesmir::app {
namespace {

using State = VpnConnection::State;
using Config = ui::ViewState::Config;

QColor colour(QRgb rgba) { return QColor::fromRgba(rgba); }

// Initializing, connecting, disconnecting or reconnecting: amber and turning.
bool moving(State state) {
  return state == State::initializing || state == State::connecting ||
         state == State::disconnecting || state == State::reconnecting;
}

}  // namespace

QColor Theme::connectionColor(State state) const {
  if (state == State::connected) return colour(ui::palette::kGreen);
  if (moving(state)) return colour(ui::palette::kAmber);
  if (state == State::error || state == State::blocked) return colour(ui::palette::kRed);
  return colour(ui::palette::kDimmedWhite);
}

QString Theme::badgeIcon(State state) const {
  if (state == State::connected) return QStringLiteral("lock");
  if (moving(state)) return QStringLiteral("sync");
  if (state == State::blocked) return QStringLiteral("block");
  if (state == State::error) return QStringLiteral("error");
  return QStringLiteral("lock_open");
}

QColor Theme::emblemColor(State state) const {
  if (state == State::connected) return colour(ui::palette::kGreen);
  return colour(moving(state) ? ui::palette::kAmber : ui::palette::kRed);
}

QString Theme::emblemIcon(State state) const {
  if (state == State::connected) return QStringLiteral("check");
  return moving(state) ? QStringLiteral("sync") : QStringLiteral("close");
}

QColor Theme::buttonColor(State state) const {
  return colour(state == State::connected ? ui::palette::kButtonConnected
                                          : ui::palette::kButtonIdle);
}

QString Theme::buttonIcon(State state) const {
  if (moving(state)) return QStringLiteral("sync");
  return state == State::connected ? QStringLiteral("check")
                                   : QStringLiteral("power_settings_new");
}

QColor Theme::configColor(bool hasConfig) const {
  return colour(hasConfig ? ui::palette::kGreen : ui::palette::kAmber);
}

QColor Theme::configHeroColor(Config config) const {
  switch (config) {
    case Config::connected:
      return colour(ui::palette::kGreen);
    case Config::ready:
      return colour(ui::palette::kAmber);
    case Config::none:
      break;
  }
  return colour(ui::palette::kSeed);
}

QString Theme::configHeroIcon(Config config) const {
  switch (config) {
    case Config::connected:
      return QStringLiteral("shield");
    case Config::ready:
      return QStringLiteral("vpn_key");
    case Config::none:
      break;
  }
  return QStringLiteral("add_link");
}

}  // namespace tesmir::app
