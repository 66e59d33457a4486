pragma Singleton
import QtQuick

// The app's look in one place: the Material 3 dark "tonal spot" colours of the brand seed
// (0xFF448AFF), the screen background, fonts, radii and spacing. Screens take every colour
// that is not a one-off from here.
QtObject {
    readonly property color seed: "#448AFF"
    // The colour behind every screen.
    readonly property color background: "#0B1120"

    // BEGIN colour scheme (scripts/theme/derive_colors.mjs)
    readonly property color primary: "#ADC6FF"
    readonly property color onPrimary: "#112F60"
    readonly property color primaryContainer: "#2B4678"
    readonly property color onPrimaryContainer: "#D8E2FF"
    readonly property color secondary: "#BFC6DC"
    readonly property color onSecondary: "#293041"
    readonly property color secondaryContainer: "#3F4759"
    readonly property color onSecondaryContainer: "#DBE2F9"
    readonly property color tertiary: "#DEBCDF"
    readonly property color onTertiary: "#402843"
    readonly property color tertiaryContainer: "#583E5B"
    readonly property color onTertiaryContainer: "#FBD7FC"
    readonly property color error: "#FFB4AB"
    readonly property color onError: "#690005"
    readonly property color errorContainer: "#93000A"
    readonly property color onErrorContainer: "#FFDAD6"
    readonly property color surface: "#111318"
    readonly property color onSurface: "#E2E2E9"
    readonly property color surfaceVariant: "#44474F"
    readonly property color onSurfaceVariant: "#C4C6D0"
    readonly property color surfaceContainerLowest: "#0C0E13"
    readonly property color surfaceContainerLow: "#1A1B20"
    readonly property color surfaceContainer: "#1E1F25"
    readonly property color surfaceContainerHigh: "#282A2F"
    readonly property color surfaceContainerHighest: "#33353A"
    readonly property color inverseSurface: "#E2E2E9"
    readonly property color inverseOnSurface: "#2F3036"
    readonly property color inversePrimary: "#445E91"
    readonly property color outline: "#8E9099"
    readonly property color outlineVariant: "#44474F"
    readonly property color shadow: "#000000"
    readonly property color scrim: "#000000"
    // END colour scheme

    // Snack bar backgrounds the screens share.
    readonly property color errorRed: "#C83F52"
    readonly property color successGreen: "#229B65"
    readonly property color successGreenDark: "#2E7D32"

    // Fonts bundled with the app: Vazirmatn for text, Material Icons by ligature name.
    readonly property string fontFamily: "Vazirmatn"
    readonly property string iconFontFamily: "Material Icons"
    readonly property string monospaceFontFamily: "monospace"

    readonly property int radiusSmall: 8
    readonly property int radiusMedium: 12
    readonly property int radiusLarge: 16
    readonly property int radiusExtraLarge: 24

    readonly property int spacingTiny: 4
    readonly property int spacingSmall: 8
    readonly property int spacingMedium: 12
    readonly property int spacingLarge: 16
    readonly property int spacingExtraLarge: 24

    // How long a change of the app's colours takes.
    readonly property int themeAnimationDuration: 200
}
