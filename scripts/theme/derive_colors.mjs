// Derives the app's colour constants: the Material 3 dark "tonal spot" scheme of the brand
// seed colour, written between the markers in app/shell/theme.h (the QML singleton Theme).
// Run once after changing the seed: `npm install && node derive_colors.mjs`.
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import {
  Hct,
  MaterialDynamicColors,
  SchemeTonalSpot,
  hexFromArgb,
} from "@material/material-color-utilities";

const SEED = 0xff448aff;
const THEME_FILE = fileURLToPath(new URL("../../app/shell/theme.h", import.meta.url));
const BEGIN = "  // BEGIN colour scheme (scripts/theme/derive_colors.mjs)";
const END = "  // END colour scheme";

const scheme = new SchemeTonalSpot(Hct.fromInt(SEED), /* isDark= */ true, /* contrastLevel= */ 0);

// The roles our screens use, by their Material 3 names.
const roles = [
  "primary", "onPrimary", "primaryContainer", "onPrimaryContainer",
  "secondary", "onSecondary", "secondaryContainer", "onSecondaryContainer",
  "tertiary", "onTertiary", "tertiaryContainer", "onTertiaryContainer",
  "error", "onError", "errorContainer", "onErrorContainer",
  "surface", "onSurface", "surfaceVariant", "onSurfaceVariant",
  "surfaceContainerLowest", "surfaceContainerLow", "surfaceContainer",
  "surfaceContainerHigh", "surfaceContainerHighest",
  "inverseSurface", "inverseOnSurface", "inversePrimary",
  "outline", "outlineVariant", "shadow", "scrim",
];

// Each "on…" role (the colour of text and icons on that role) also as "textOn…".
const lines = roles.flatMap((role) => {
  const hex = hexFromArgb(MaterialDynamicColors[role].getArgb(scheme)).toUpperCase();
  const names = /^on[A-Z]/.test(role) ? [role, "textOn" + role.slice(2)] : [role];
  return names.map((name) => `  TESMIR_THEME_VALUE(QColor, ${name}, "${hex}")`);
});

const text = readFileSync(THEME_FILE, "utf8");
const start = text.indexOf(BEGIN);
const end = text.indexOf(END);
if (start < 0 || end < start) throw new Error(`markers not found in ${THEME_FILE}`);
const updated = text.slice(0, start + BEGIN.length) + "\n" + lines.join("\n") + "\n" + text.slice(end);
writeFileSync(THEME_FILE, updated);
console.log(lines.join("\n"));
