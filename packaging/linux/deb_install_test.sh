#!/bin/sh
# Builds the .deb from the build folder, checks it grants no privilege, installs it with dpkg
# into a throw-away root, lists its files, starts the installed program off screen, starts the
# packaged core with a configuration that uses the packaged geo data, and removes the package
# again. The dependencies are this machine's (dpkg does not resolve them in the throw-away
# root); clean_root_check.sh installs the package on a fresh Debian 12 with apt.
set -eu
build_dir=$1
app_dir=$2  # the program's QML sources
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/tesmir-vpn_*.deb)
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

# No maintainer scripts (nothing runs as root at install, no setcap) and no set-id files: the
# package grants nothing (README.md, "The tunnel mode and CAP_NET_ADMIN").
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed -n 's|^\./\(..*\)|\1|p' | sort | tr '\n' ' ')
[ "$control" = "control md5sums " ] || { echo "unexpected control files: $control"; exit 1; }
if dpkg-deb -c "$deb" | awk '{print $1}' | grep -q '[sS]'; then
  dpkg-deb -c "$deb"
  echo "a set-id file in the package"
  exit 1
fi

# Every QML module the screens import comes from a package the .deb depends on. (The root below
# borrows this machine's Qt, so only this finds one left out.)
depends=$(dpkg-deb -f "$deb" Depends)
qml_dir=$(qtpaths6 --query QT_INSTALL_QML)
for module in $(grep -rhoE '^import [A-Za-z][A-Za-z0-9_.]*' "$app_dir" --include='*.qml' | cut -d' ' -f2 | sort -u); do
  qmldir="$qml_dir/$(echo "$module" | tr . /)/qmldir"
  [ -f "$qmldir" ] || continue  # the program's own modules are built into it
  owner=$(dpkg -S "$qmldir" | cut -d: -f1)
  if ! echo "$depends" | tr -d ' ' | tr ',' '\n' | sed 's/(.*//' | grep -qx "$owner"; then
    echo "QML module $module comes from $owner, which the package does not depend on"
    exit 1
  fi
done

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
dpkg --root="$root" -s tesmir-vpn | grep -q '^Status: install ok installed'
dpkg --root="$root" -L tesmir-vpn
for file in opt/tesmir-vpn/bin/tesmir_vpn opt/tesmir-vpn/bin/libcorvane_plugin.so opt/tesmir-vpn/bin/xray \
    opt/tesmir-vpn/bin/geoip.dat opt/tesmir-vpn/bin/geosite.dat opt/tesmir-vpn/bin/tun2socks \
    usr/bin/tesmir-vpn usr/share/applications/tesmir-vpn.desktop \
    usr/share/icons/hicolor/48x48/apps/tesmir-vpn.png; do
  [ -f "$root/$file" ] || { echo "missing: $file"; exit 1; }
done

mkdir "$work/data"
output=$(cd "$work" && XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen \
  timeout 60 "$root/opt/tesmir-vpn/bin/tesmir_vpn" --smoke-test 2>&1)
echo "$output"
echo "$output" | grep -q "first frame"
# The plug-in found the core beside the program, not in the developer's tools folder.
echo "$output" | grep -q "Found Xray executable.*$root/opt/tesmir-vpn/bin/xray"
ldd "$root/opt/tesmir-vpn/bin/tesmir_vpn" | grep corvane_plugin

# The core finds its data beside itself and loads the lists a configuration names.
cat >"$work/geo.json" <<'EOF'
{"inbounds": [{"listen": "127.0.0.1", "port": 0, "protocol": "socks"}],
 "outbounds": [{"protocol": "freedom", "tag": "direct"}, {"protocol": "blackhole", "tag": "block"}],
 "routing": {"rules": [{"type": "field", "ip": ["geoip:private"], "outboundTag": "block"},
                       {"type": "field", "domain": ["geosite:private"], "outboundTag": "block"}]}}
EOF
(cd "$work" && env -u XRAY_LOCATION_ASSET "$root/opt/tesmir-vpn/bin/xray" run -test -c "$work/geo.json")

dpkg --root="$root" --log=/dev/null -r tesmir-vpn >/dev/null
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o ! -type d -print)
[ -z "$left" ] || { echo "left after removal: $left"; exit 1; }
echo "installed, started and removed"
