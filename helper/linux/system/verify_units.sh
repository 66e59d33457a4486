#!/bin/sh
# systemd-analyze verify on the helper's units, with ExecStart pointed at the built helper
# (verify checks that the program exists), and xmllint on the polkit action where present.
# Exits 77 (skipped) without systemd-analyze.
set -eu
units=$1
helper=$2
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$units/tesmir-vpn-helper.socket" "$work/"
sed "s|^ExecStart=.*|ExecStart=$helper|" "$units/tesmir-vpn-helper.service" >"$work/tesmir-vpn-helper.service"
# Verify prints its findings and fails on errors; warnings about the machine's own units (not
# ours) are not ours to mend, so only lines naming our units count.
output=$(cd "$work" && SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no \
  "$work/tesmir-vpn-helper.socket" "$work/tesmir-vpn-helper.service" 2>&1) || status=$?
echo "$output"
if echo "$output" | grep -q 'tesmir-vpn-helper'; then
  echo "systemd-analyze verify found faults in the helper's units"
  exit 1
fi
[ "${status:-0}" = 0 ] || { echo "systemd-analyze verify failed"; exit 1; }
if command -v xmllint >/dev/null; then
  xmllint --noout "$units/org.tesmir.vpn.tunnel.policy"
fi
echo "units verified"
