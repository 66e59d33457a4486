/*
 * Maps connection states, tones, message kinds, purchase kinds and configuration states to palette
 * colours and Material Icons ligature names for the views. Each lookup tests its named cases first
 * and ends in a fallback, so any value it does not name gets that fallback, such as dimmed white
 * or "lock_open". The moving helper groups the four in-between connection states, so the lookups
 * that call it show all four alike as amber or "sync".
 */
#include "shell/theme.h"

namespace tesmir::app {
namespace {

using State = VpnConnection::State;
using Config = ui::ViewState::Config;
using Tone = ui::ViewState::Tone;
using Message = ui::ViewState::Message;
using Purchase = ui::ViewState::Purchase;

// fromRgba keeps the palette value's alpha byte, which the QColor(QRgb) constructor would ignore.
QColor colour(QRgb rgba) { return QColor::fromRgba(rgba); }

// Initializing, connecting, disconnecting or reconnecting: amber and turning.
bool moving(State state) {
  return state == State::initializing || state == State::connecting ||
         state == State::disconnecting || state == State::reconnecting;
}

}  // namespace

// Only connected, the moving states, error and blocked are named; every other state falls through
// to dimmed white.
QColor Theme::connectionColor(State state) const {
  if (state == State::connected) return colour(ui::palette::kGreen);
  if (moving(state)) return colour(ui::palette::kAmber);
  if (state == State::error || state == State::blocked) return colour(ui::palette::kRed);
  return colour(ui::palette::kDimmedWhite);
}

// blocked and error share red in connectionColor but get different symbols here.
QString Theme::badgeIcon(State state) const {
  if (state == State::connected) return QStringLiteral("lock");
  if (moving(state)) return QStringLiteral("sync");
  if (state == State::blocked) return QStringLiteral("block");
  if (state == State::error) return QStringLiteral("error");
  return QStringLiteral("lock_open");
}

// A two-way fallback: any state neither connected nor moving is red here, even one that
// connectionColor shows dimmed white.
QColor Theme::emblemColor(State state) const {
  if (state == State::connected) return colour(ui::palette::kGreen);
  return colour(moving(state) ? ui::palette::kAmber : ui::palette::kRed);
}

QString Theme::emblemIcon(State state) const {
  if (state == State::connected) return QStringLiteral("check");
  return moving(state) ? QStringLiteral("sync") : QStringLiteral("close");
}

// Only connected changes the circle; moving states keep the idle colour while buttonIcon shows
// "sync".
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

// danger breaks out to the red return below, which also catches any value outside the listed
// cases.
QColor Theme::toneColor(Tone tone) const {
  switch (tone) {
    case Tone::plain:
      return colour(ui::palette::kWhite);
    case Tone::muted:
      return colour(ui::palette::kGrey);
    case Tone::positive:
      return colour(ui::palette::kGreen);
    case Tone::caution:
      return colour(ui::palette::kAmber);
    case Tone::warning:
      return colour(ui::palette::kOrange);
    case Tone::danger:
      break;
  }
  return colour(ui::palette::kRed);
}

// planSuccess breaks out to dark green, the same return any unlisted kind reaches.
QColor Theme::messageColor(Message kind) const {
  switch (kind) {
    case Message::error:
      return colour(ui::palette::kErrorBackground);
    case Message::success:
      return colour(ui::palette::kSuccessBackground);
    case Message::recoverySuccess:
      return colour(ui::palette::kSuccessBackgroundDark);
    case Message::planError:
      return colour(ui::palette::kDarkRed);
    case Message::planSuccess:
      break;
  }
  return colour(ui::palette::kDarkGreen);
}

// Only the plan messages tint their icon; every other kind keeps it white.
QColor Theme::messageIconColor(Message kind) const {
  if (kind == Message::planError) return colour(ui::palette::kRed);
  if (kind == Message::planSuccess) return colour(ui::palette::kGreen);
  return colour(ui::palette::kWhite);
}

// none, and any unlisted kind, gives an empty name, so no symbol is chosen for the button.
QString Theme::purchaseIcon(Purchase kind) const {
  switch (kind) {
    case Purchase::free:
      return QStringLiteral("card_giftcard");
    case Purchase::renewal:
      return QStringLiteral("autorenew");
    case Purchase::paid:
      return QStringLiteral("shopping_bag");
    case Purchase::none:
      break;
  }
  return {};
}

// Only a free purchase is green; renewal, paid and none all take the accent the caller passes.
QColor Theme::purchaseColor(Purchase kind, const QColor& planAccent) const {
  return kind == Purchase::free ? colour(ui::palette::kGreen) : planAccent;
}

// Without a configuration the hero takes the seed colour, and "add_link" in configHeroIcon.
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
