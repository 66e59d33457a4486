#!/bin/sh
# Builds the .deb from the build folder, checks it grants no privilege, installs it with dpkg
# into a throw-away root, lists its files, starts the installed program off screen, starts the
# packaged core with a configuration that uses the packaged geo data, and removes the package
# again. As root, with the end-to-end program given, the installed helper and program also
# connect in tunnel mode in the namespace lab, the program as an ordinary user. The
# dependencies are this machine's (dpkg does not resolve them in the throw-away root);
# clean_root_check.sh installs the package on a fresh Debian 12 with apt.
set -eu
build_dir=$1
app_dir=$2          # the program's QML sources
installed_e2e=${3:-}  # installed_package_e2e_test, where it is built
# In the build folder, where the ordinary user of the end-to-end run reaches the root.
work=$(mktemp -d "$build_dir/package-test.XXXXXX")
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/tesmir-vpn_*.deb)
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

# Two maintainer scripts and no set-id files: the package grants nothing (no setcap); the
# scripts only create the group and enable the helper's socket (README.md, "The tunnel
# helper"). Each runs here with stand-ins for the commands it may use, which write down every
# call: the calls must be exactly these.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed -n 's|^\./\(..*\)|\1|p' | sort | tr '\n' ' ')
[ "$control" = "control md5sums postinst prerm " ] || { echo "unexpected control files: $control"; exit 1; }
mkdir -p "$work/ctrl" "$work/fake"
dpkg-deb --control "$deb" "$work/ctrl"
for tool in getent groupadd systemctl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n[ %s != getent ]\n' "$tool" "$work" "$tool" >"$work/fake/$tool"
  chmod +x "$work/fake/$tool"
done
systemd_calls=""
if [ -d /run/systemd/system ]; then
  systemd_calls="systemctl daemon-reload|systemctl enable --now tesmir-vpn-helper.socket|"
fi
PATH="$work/fake:$PATH" DPKG_ROOT= sh "$work/ctrl/postinst" configure
calls=$(tr '\n' '|' <"$work/calls")
expected="getent group tesmir-vpn|groupadd --system tesmir-vpn|$systemd_calls"
[ "$calls" = "$expected" ] || { echo "postinst ran: $calls (expected $expected)"; exit 1; }
rm "$work/calls"
PATH="$work/fake:$PATH" DPKG_ROOT= sh "$work/ctrl/prerm" remove
if [ -d /run/systemd/system ]; then
  expected="systemctl disable --now tesmir-vpn-helper.socket tesmir-vpn-helper.service|"
else
  expected=""
fi
calls=$(tr '\n' '|' <"$work/calls" 2>/dev/null || true)
[ "$calls" = "$expected" ] || { echo "prerm ran: $calls (expected $expected)"; exit 1; }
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
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The root's own group files, where the postinst adds the group (run outside the root: it has
# no shell of its own). The machine's groups are in it, so the group's id is one of its own.
cp /etc/group "$root/etc/group"
printf 'root:*::\n' >"$root/etc/gshadow"
dpkg --root="$root" --force-depends --force-script-chrootless --log=/dev/null -i "$deb" \
  >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
grep -q '^tesmir-vpn:x:[0-9]*:$' "$root/etc/group" || { echo "no group tesmir-vpn"; cat "$root/etc/group"; exit 1; }
dpkg --root="$root" -s tesmir-vpn | grep -q '^Status: install ok installed'
dpkg --root="$root" -L tesmir-vpn
for file in opt/tesmir-vpn/bin/tesmir_vpn opt/tesmir-vpn/bin/libcorvane_plugin.so opt/tesmir-vpn/bin/xray \
    opt/tesmir-vpn/bin/geoip.dat opt/tesmir-vpn/bin/geosite.dat opt/tesmir-vpn/bin/tun2socks \
    usr/bin/tesmir-vpn usr/share/applications/tesmir-vpn.desktop \
    usr/share/icons/hicolor/48x48/apps/tesmir-vpn.png opt/tesmir-vpn/bin/tesmir-vpn-helper \
    lib/systemd/system/tesmir-vpn-helper.socket lib/systemd/system/tesmir-vpn-helper.service \
    usr/share/polkit-1/actions/org.tesmir.vpn.tunnel.policy; do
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

if [ -n "$installed_e2e" ] && [ "$(id -u)" = 0 ]; then
  TESMIR_INSTALLED_ROOT="$root" "$installed_e2e"
else
  echo "the installed helper and program in the namespace lab: skipped (needs root and the end-to-end tests)"
fi

# The core finds its data beside itself and loads the lists a configuration names.
cat >"$work/geo.json" <<'EOF'
{"inbounds": [{"listen": "127.0.0.1", "port": 0, "protocol": "socks"}],
 "outbounds": [{"protocol": "freedom", "tag": "direct"}, {"protocol": "blackhole", "tag": "block"}],
 "routing": {"rules": [{"type": "field", "ip": ["geoip:private"], "outboundTag": "block"},
                       {"type": "field", "domain": ["geosite:private"], "outboundTag": "block"}]}}
EOF
(cd "$work" && env -u XRAY_LOCATION_ASSET "$root/opt/tesmir-vpn/bin/xray" run -test -c "$work/geo.json")

dpkg --root="$root" --force-script-chrootless --log=/dev/null -r tesmir-vpn >/dev/null
# The group stays (files may belong to it); everything the package brought goes.
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -path ./etc -prune -o ! -type d -print)
[ -z "$left" ] || { echo "left after removal: $left"; exit 1; }
echo "installed, started and removed"
