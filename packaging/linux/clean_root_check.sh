#!/bin/sh
# Installs a built tesmir-vpn .deb on a clean Debian 12: a fresh root made with debootstrap (as
# root, from the Debian mirror this machine's apt uses), the package installed there by apt
# with the dependencies it declares, its files listed, the program started off screen inside
# the root until its first frame and the packaged core started with a configuration that uses
# geoip, when the package carries the core's data files. The root is removed at the end.
# Takes a few minutes (most of it downloading); the suite's cheaper test is
# linux_package_installs.
#
#   packaging/linux/clean_root_check.sh build/ci/tesmir-vpn_<version>_amd64.deb
set -eu
deb=$(realpath "$1")
# The mirror apt uses here, else Debian's own.
mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)\/*$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

root=$(mktemp -d /tmp/tesmir-clean-root.XXXXXX)
chmod 755 "$root"  # apt's download user reads it
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  # Never across a mount that is still there.
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT INT TERM

echo "== debootstrap bookworm from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 || { tail -n 20 "$root.log"; rm -f "$root.log"; exit 1; }
rm -f "$root.log"
mount -t proc proc "$root/proc"
# No services start inside the root.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp "$deb" "$root/tmp/tesmir-vpn.deb"

echo "== apt-get install ./tesmir-vpn.deb"
chroot "$root" apt-get update -q >/dev/null
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /tmp/tesmir-vpn.deb | tail -n 3

echo "== files of the package"
chroot "$root" dpkg -L tesmir-vpn

echo "== the program off screen"
status=0
mkdir -m 700 "$root/root/runtime"
output=$(chroot "$root" env HOME=/root XDG_RUNTIME_DIR=/root/runtime QT_QPA_PLATFORM=offscreen \
  timeout 60 /usr/bin/tesmir-vpn --smoke-test 2>&1) || status=$?
echo "$output"
[ "$status" -eq 0 ] || { echo "the program ended with $status"; exit 1; }
echo "$output" | grep -q "first frame"
echo "$output" | grep -q "Found Xray executable.*/opt/tesmir-vpn/bin/xray"

if [ -f "$root/opt/tesmir-vpn/bin/geoip.dat" ]; then
  echo "== the packaged core with a configuration that uses geoip"
  cat >"$root/tmp/geoip.json" <<'EOF'
{"log": {"loglevel": "warning"},
 "inbounds": [{"port": 10899, "listen": "127.0.0.1", "protocol": "socks"}],
 "outbounds": [{"protocol": "freedom", "tag": "direct"}, {"protocol": "blackhole", "tag": "block"}],
 "routing": {"rules": [{"type": "field", "ip": ["geoip:private"], "outboundTag": "block"},
                       {"type": "field", "domain": ["geosite:private"], "outboundTag": "block"}]}}
EOF
  chroot "$root" /opt/tesmir-vpn/bin/xray run -test -c /tmp/geoip.json
else
  echo "== the package carries no geoip.dat: configurations that use geoip cannot start"
fi
echo "== installed and started on a clean Debian 12"
