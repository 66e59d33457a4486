#!/usr/bin/env bash
# Builds the Windows cross build into a folder of the current build tree and runs the
# cross-built tests under Wine, each with its time. The Wine prefix is the test's own
# (inside the build folder); only it gets the ProcessPrng shim the Windows core needs.
# With --build-only it only builds (scripts/test builds the tree in its build step, so the
# test itself finds it up to date and only runs the tests).
set -euo pipefail
build_only=0
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
SOURCE="$1"
BUILD="$2"

cmake -S "$SOURCE" -B "$BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$SOURCE/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DTESMIR_WITH_QT=OFF -DTESMIR_BUILD_BENCH=OFF \
  -DTESMIR_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$BUILD"
[ "$build_only" -eq 0 ] || exit 0

export WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE="$(command -v wine64 || command -v wine || ls /usr/lib/wine/wine64 2>/dev/null || true)"
WINESERVER="$(command -v wineserver || ls /usr/lib/wine/wineserver64 2>/dev/null || true)"
[ -n "$WINE" ] && [ -n "$WINESERVER" ] || { echo "wine is not installed: run scripts/setup"; exit 1; }

# One server for every test, started apart from any output pipe: Wine's own services
# would otherwise hold the pipe of whichever test started them.
mkdir -p "$WINEPREFIX"
"$WINESERVER" -p </dev/null >/dev/null 2>&1
trap '"$WINESERVER" -k >/dev/null 2>&1 || true' EXIT
"$WINE" wineboot -i </dev/null >/dev/null 2>&1
# The first boot of a new prefix leaves two service managers running, which then disagree
# about the services the tests install: start the prefix once more, with one.
"$WINESERVER" -k >/dev/null 2>&1 || true
"$WINESERVER" -p </dev/null >/dev/null 2>&1
"$WINE" wineboot </dev/null >/dev/null 2>&1
cp "$BUILD/plugin/bcryptprimitives.dll" "$WINEPREFIX/drive_c/windows/system32/bcryptprimitives.dll"

status=0
while IFS= read -r exe; do
  started=$(date +%s%N)
  echo "== $(basename "$exe") under Wine"
  if ! "$WINE" "$exe" --gtest_brief=1 </dev/null; then
    echo "FAILED: $(basename "$exe")"
    status=1
  fi
  elapsed_ms=$((($(date +%s%N) - started) / 1000000))
  echo "== $(basename "$exe"): $((elapsed_ms / 1000)).$((elapsed_ms % 1000 / 100)) s"
done < <(find "$BUILD" -name '*_test.exe' -not -path '*/googletest/*' -not -path '*/wineprefix/*' | sort)
exit $status
