#!/usr/bin/env bash
# Builds the Windows cross build into a folder of the current build tree and runs the
# cross-built tests under Wine.
set -euo pipefail
SOURCE="$1"
BUILD="$2"

cmake -S "$SOURCE" -B "$BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$SOURCE/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESMIR_WITH_QT=OFF -DTESMIR_BUILD_BENCH=OFF \
  -DTESMIR_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$BUILD"

export WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE="$(command -v wine64 || command -v wine || ls /usr/lib/wine/wine64 2>/dev/null || true)"
[ -n "$WINE" ] || { echo "wine is not installed: run scripts/setup"; exit 1; }

status=0
while IFS= read -r exe; do
  echo "== $(basename "$exe") under Wine"
  if ! "$WINE" "$exe" --gtest_brief=1; then
    echo "FAILED: $(basename "$exe")"
    status=1
  fi
done < <(find "$BUILD" -name '*_test.exe' -not -path '*/googletest/*' | sort)
exit $status
