// The app's look in one place, for QML as the singleton `Theme`: the Material 3 dark
// "tonal spot" colours of the brand seed, the program's own colours (ui/palette.h, which C++
// uses too), fonts, radii and spacing. Views take every colour from here, and the colour and
// symbol of each state a page model exposes (the lookups at the end, theme.cpp).
//
// A C++ singleton rather than a QML file: QML cannot declare a property named "on" + capital
// (it reads it as a signal handler), and the Material roles are named onPrimary, onSurface, ….
#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>

#include "services/vpn_connection_state.h"
#include "ui/palette.h"
#include "ui/view_states.h"

namespace tesmir::app {

#define TESMIR_THEME_COLOR(name, rgba)                                \
  Q_PROPERTY(QColor name READ name CONSTANT)                          \
                                                                      \
 public:                                                              \
  QColor name() const { return QColor::fromRgba(ui::palette::rgba); } \
                                                                      \
 private:

#define TESMIR_THEME_VALUE(type, name, value) \
  Q_PROPERTY(type name READ name CONSTANT)    \
                                              \
 public:                                      \
  type name() const { return type(value); }   \
                                              \
 private:

class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  TESMIR_THEME_COLOR(seed, kSeed)
  // The colour behind every screen.
  TESMIR_THEME_COLOR(background, kBackground)

  // BEGIN colour scheme (scripts/theme/derive_colors.mjs)
  TESMIR_THEME_VALUE(QColor, primary, "#ADC6FF")
  TESMIR_THEME_VALUE(QColor, onPrimary, "#112F60")
  TESMIR_THEME_VALUE(QColor, textOnPrimary, "#112F60")
  TESMIR_THEME_VALUE(QColor, primaryContainer, "#2B4678")
  TESMIR_THEME_VALUE(QColor, onPrimaryContainer, "#D8E2FF")
  TESMIR_THEME_VALUE(QColor, textOnPrimaryContainer, "#D8E2FF")
  TESMIR_THEME_VALUE(QColor, secondary, "#BFC6DC")
  TESMIR_THEME_VALUE(QColor, onSecondary, "#293041")
  TESMIR_THEME_VALUE(QColor, textOnSecondary, "#293041")
  TESMIR_THEME_VALUE(QColor, secondaryContainer, "#3F4759")
  TESMIR_THEME_VALUE(QColor, onSecondaryContainer, "#DBE2F9")
  TESMIR_THEME_VALUE(QColor, textOnSecondaryContainer, "#DBE2F9")
  TESMIR_THEME_VALUE(QColor, tertiary, "#DEBCDF")
  TESMIR_THEME_VALUE(QColor, onTertiary, "#402843")
  TESMIR_THEME_VALUE(QColor, textOnTertiary, "#402843")
  TESMIR_THEME_VALUE(QColor, tertiaryContainer, "#583E5B")
  TESMIR_THEME_VALUE(QColor, onTertiaryContainer, "#FBD7FC")
  TESMIR_THEME_VALUE(QColor, textOnTertiaryContainer, "#FBD7FC")
  TESMIR_THEME_VALUE(QColor, error, "#FFB4AB")
  TESMIR_THEME_VALUE(QColor, onError, "#690005")
  TESMIR_THEME_VALUE(QColor, textOnError, "#690005")
  TESMIR_THEME_VALUE(QColor, errorContainer, "#93000A")
  TESMIR_THEME_VALUE(QColor, onErrorContainer, "#FFDAD6")
  TESMIR_THEME_VALUE(QColor, textOnErrorContainer, "#FFDAD6")
  TESMIR_THEME_VALUE(QColor, surface, "#111318")
  TESMIR_THEME_VALUE(QColor, onSurface, "#E2E2E9")
  TESMIR_THEME_VALUE(QColor, textOnSurface, "#E2E2E9")
  TESMIR_THEME_VALUE(QColor, surfaceVariant, "#44474F")
  TESMIR_THEME_VALUE(QColor, onSurfaceVariant, "#C4C6D0")
  TESMIR_THEME_VALUE(QColor, textOnSurfaceVariant, "#C4C6D0")
  TESMIR_THEME_VALUE(QColor, surfaceContainerLowest, "#0C0E13")
  TESMIR_THEME_VALUE(QColor, surfaceContainerLow, "#1A1B20")
  TESMIR_THEME_VALUE(QColor, surfaceContainer, "#1E1F25")
  TESMIR_THEME_VALUE(QColor, surfaceContainerHigh, "#282A2F")
  TESMIR_THEME_VALUE(QColor, surfaceContainerHighest, "#33353A")
  TESMIR_THEME_VALUE(QColor, inverseSurface, "#E2E2E9")
  TESMIR_THEME_VALUE(QColor, inverseOnSurface, "#2F3036")
  TESMIR_THEME_VALUE(QColor, inversePrimary, "#445E91")
  TESMIR_THEME_VALUE(QColor, outline, "#8E9099")
  TESMIR_THEME_VALUE(QColor, outlineVariant, "#44474F")
  TESMIR_THEME_VALUE(QColor, shadow, "#000000")
  TESMIR_THEME_VALUE(QColor, scrim, "#000000")
  // END colour scheme

  // Snack bar backgrounds the screens share.
  TESMIR_THEME_COLOR(errorRed, kErrorBackground)
  TESMIR_THEME_COLOR(successGreen, kSuccessBackground)
  TESMIR_THEME_COLOR(successGreenDark, kSuccessBackgroundDark)

  // The connection's states and the subscriptions' words.
  TESMIR_THEME_COLOR(statusGreen, kGreen)
  TESMIR_THEME_COLOR(statusAmber, kAmber)
  TESMIR_THEME_COLOR(statusRed, kRed)
  TESMIR_THEME_COLOR(white, kWhite)
  TESMIR_THEME_COLOR(black, kBlack)

  // Decoration.
  TESMIR_THEME_COLOR(backgroundBottom, kBackgroundBottom)
  TESMIR_THEME_COLOR(pageTop, kPageTop)
  TESMIR_THEME_COLOR(authTop, kAuthTop)
  TESMIR_THEME_COLOR(authCard, kAuthCard)
  TESMIR_THEME_COLOR(authBlue, kAuthBlue)
  TESMIR_THEME_COLOR(authGlowBlue, kAuthGlowBlue)
  TESMIR_THEME_COLOR(glowViolet, kGlowViolet)
  TESMIR_THEME_COLOR(glowPurple, kGlowPurple)
  TESMIR_THEME_COLOR(accentGreen, kAccentGreen)
  TESMIR_THEME_COLOR(aboutGreen, kAboutGreen)
  TESMIR_THEME_COLOR(lightGreen, kLightGreen)
  TESMIR_THEME_COLOR(expiredRed, kExpiredRed)
  TESMIR_THEME_COLOR(emblemFill, kEmblemFill)

  // Fonts bundled with the app: Vazirmatn for text, Material Icons by ligature name.
  TESMIR_THEME_VALUE(QString, fontFamily, "Vazirmatn")
  TESMIR_THEME_VALUE(QString, iconFontFamily, "Material Icons")
  TESMIR_THEME_VALUE(QString, monospaceFontFamily, "monospace")

  TESMIR_THEME_VALUE(int, radiusSmall, 8)
  TESMIR_THEME_VALUE(int, radiusMedium, 12)
  TESMIR_THEME_VALUE(int, radiusLarge, 16)
  TESMIR_THEME_VALUE(int, radiusExtraLarge, 24)

  TESMIR_THEME_VALUE(int, spacingTiny, 4)
  TESMIR_THEME_VALUE(int, spacingSmall, 8)
  TESMIR_THEME_VALUE(int, spacingMedium, 12)
  TESMIR_THEME_VALUE(int, spacingLarge, 16)
  TESMIR_THEME_VALUE(int, spacingExtraLarge, 24)

  // How long a change of the app's colours takes (milliseconds).
  TESMIR_THEME_VALUE(int, themeAnimationDuration, 200)

 public:
  explicit Theme(QObject* parent = nullptr) : QObject(parent) {}

  // `colour` with the opacity `alpha` (0 to 1): the views' translucent fills and borders.
  Q_INVOKABLE QColor withAlpha(const QColor& colour, qreal alpha) const {
    QColor result = colour;
    result.setAlphaF(alpha);
    return result;
  }

  // The connection's state on the home screen: the status line and the badge under the button.
  Q_INVOKABLE QColor connectionColor(tesmir::VpnConnection::State state) const;
  Q_INVOKABLE QString badgeIcon(tesmir::VpnConnection::State state) const;
  // The status emblem's ring and glow, and the symbol in its corner.
  Q_INVOKABLE QColor emblemColor(tesmir::VpnConnection::State state) const;
  Q_INVOKABLE QString emblemIcon(tesmir::VpnConnection::State state) const;
  // The big button's circle and symbol where its animation cannot be loaded.
  Q_INVOKABLE QColor buttonColor(tesmir::VpnConnection::State state) const;
  Q_INVOKABLE QString buttonIcon(tesmir::VpnConnection::State state) const;
  // A configuration ready to connect, or none yet (the home screen's pill, the import page's dot).
  Q_INVOKABLE QColor configColor(bool hasConfig) const;
  // A word, a figure or a bar by its tone: subscriptions' status words and usage.
  Q_INVOKABLE QColor toneColor(tesmir::ui::ViewState::Tone tone) const;
  // A message bar's background and its icon's colour (the text is white on every kind).
  Q_INVOKABLE QColor messageColor(tesmir::ui::ViewState::Message kind) const;
  Q_INVOKABLE QColor messageIconColor(tesmir::ui::ViewState::Message kind) const;
  // The plans page's purchase button: its icon, and its colour (a paid plan's own accent).
  Q_INVOKABLE QString purchaseIcon(tesmir::ui::ViewState::Purchase kind) const;
  Q_INVOKABLE QColor purchaseColor(tesmir::ui::ViewState::Purchase kind,
                                   const QColor& planAccent) const;
  // The import page's hero: the symbol and colour of its configuration.
  Q_INVOKABLE QColor configHeroColor(tesmir::ui::ViewState::Config config) const;
  Q_INVOKABLE QString configHeroIcon(tesmir::ui::ViewState::Config config) const;
};

// The page models' states (ui/view_states.h) for the views.
namespace ViewStateForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tesmir::ui::ViewState)
QML_NAMED_ELEMENT(ViewState)
}  // namespace ViewStateForeign

#undef TESMIR_THEME_COLOR
#undef TESMIR_THEME_VALUE

}  // namespace tesmir::app
