#!/bin/sh
# Builds the .deb from the build folder, unpacks it into a throw-away root, lists its files,
# checks the program's pieces are there and starts the unpacked program off screen.
set -eu
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/tesmir-vpn_*.deb)
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
dpkg -x "$deb" "$work/root"
(cd "$work/root" && find . -type f | sort)
for file in opt/tesmir-vpn/bin/tesmir_vpn opt/tesmir-vpn/bin/libcorvane_plugin.so opt/tesmir-vpn/bin/xray \
    opt/tesmir-vpn/bin/tun2socks usr/bin/tesmir-vpn usr/share/applications/tesmir-vpn.desktop \
    usr/share/icons/hicolor/48x48/apps/tesmir-vpn.png; do
  [ -f "$work/root/$file" ] || { echo "missing: $file"; exit 1; }
done
mkdir "$work/data"
output=$(cd "$work" && XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen \
  timeout 60 "$work/root/opt/tesmir-vpn/bin/tesmir_vpn" --smoke-test 2>&1)
echo "$output"
echo "$output" | grep -q "first frame"
# The plug-in found the core beside the program, not in the developer's tools folder.
echo "$output" | grep -q "Found Xray executable.*$work/root/opt/tesmir-vpn/bin/xray"
ldd "$work/root/opt/tesmir-vpn/bin/tesmir_vpn" | grep corvane_plugin
