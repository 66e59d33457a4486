#!/usr/bin/env bash
# Builds libFuzzer targets with clang (the fuzz preset's settings) into BUILD and runs each for
# SECONDS seconds, starting from its hand-written seed corpus. Each further argument is
# TARGET=CORPUS (CORPUS relative to SOURCE). Exits non-zero when a fuzzer finds a crash, a leak
# or a hang; the failing input is kept in BUILD/artifacts.
set -euo pipefail
SOURCE="$1"
BUILD="$2"
SECONDS_EACH="$3"
shift 3

command -v clang++ >/dev/null || { echo "clang++ is not installed: run scripts/setup"; exit 1; }
cmake -S "$SOURCE" -B "$BUILD" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESMIR_FUZZ=ON -DTESMIR_WITH_QT=OFF -DTESMIR_BUILD_TESTS=OFF -DTESMIR_BUILD_BENCH=OFF >/dev/null
TARGETS=()
for pair in "$@"; do TARGETS+=("${pair%%=*}"); done
cmake --build "$BUILD" --target "${TARGETS[@]}"

status=0
mkdir -p "$BUILD/artifacts"
for pair in "$@"; do
  name="${pair%%=*}"
  corpus="$SOURCE/${pair#*=}"
  fuzzer="$(find "$BUILD" -name "$name" -type f -perm -u+x | head -n 1)"
  # New inputs go to a scratch corpus so the seeds in the source tree stay as written.
  work="$BUILD/corpus/$name"
  rm -rf "$work"
  mkdir -p "$work"
  echo "== $name for ${SECONDS_EACH}s"
  if ! "$fuzzer" "$work" "$corpus" \
      -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
      -artifact_prefix="$BUILD/artifacts/${name}-" -print_final_stats=1 2>"$BUILD/$name.log"; then
    echo "FAILED: $name (log: $BUILD/$name.log)"
    tail -n 40 "$BUILD/$name.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|cov:' "$BUILD/$name.log" | tail -n 2 || true
  fi
  rm -rf "$work"
done
exit $status
