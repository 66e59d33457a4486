#!/usr/bin/env bash
# The demo's world, self-contained in network namespaces (root only):
#
#   client  10.210.0.2 ─veth─ 10.210.0.1  server  10.211.0.1 ─veth─ 10.211.0.2  site
#
#   server  a real Xray server: VLESS over WebSocket on 10.210.0.1:8444, path /tesmir, its API
#           and statistics on the namespace's own loopback;
#   site    a small web site (http://10.211.0.2:8080/) that only the server can reach: the
#           server does not forward, so the client gets there only through the tunnel;
#   client  devserver on its loopback (the backend, with the demo's seed data), and whatever
#           runs the program: the command given after "--".
#
# xray_user_sync keeps the server in step with devserver: a provisioned device's uuid becomes a
# client of the VLESS inbound, a revoked one is removed, and the server's traffic counters go
# into the devices' usage.
#
#   world.sh --build-dir DIR [--run-dir DIR] [--ready-file FILE] [-- COMMAND...]
#
# With a COMMAND it runs that inside the client namespace with the world's environment
# (TESMIR_SETTINGS and the TESMIR_DEMO_* variables below) and tears everything down when it
# ends; without one it waits for Ctrl-C. Teardown (also on Ctrl-C or SIGTERM) ends every
# process and removes the namespaces and the run folder, except its logs/ folder. A world left
# behind by a run that was killed is removed by the next run.
#
# --ready-file receives the world's environment (KEY=VALUE lines) once everything serves.
# The run folder defaults to /tmp/tesmir-demo-<process id>.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

PREFIX=tsmdemo
BUILD_DIR=""
RUN_DIR=""
READY_FILE=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) BUILD_DIR="$2"; shift 2 ;;
    --run-dir) RUN_DIR="$2"; shift 2 ;;
    --ready-file) READY_FILE="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "world.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$BUILD_DIR" ] || { echo "world.sh: --build-dir is required" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "world.sh: needs root (network namespaces)" >&2; exit 1; }

TOOLS_DIR="${TESMIR_TOOLS_DIR:-$ROOT/tools}"
XRAY="$TOOLS_DIR/bin/xray"
DEVSERVER="$BUILD_DIR/devserver/devserver"
SYNC="$BUILD_DIR/devserver/xray_user_sync"
SITE="$BUILD_DIR/devserver/demo_site"
for program in "$XRAY" "$DEVSERVER" "$SYNC" "$SITE"; do
  [ -x "$program" ] || { echo "world.sh: missing $program (build it first)" >&2; exit 1; }
done

SERVER_ADDRESS=10.210.0.1
VLESS_PORT=8444
WS_PATH=/tesmir
API_PORT=10085
INBOUND_TAG=demo-vless-ws
SITE_ADDRESS=10.211.0.2
SITE_PORT=8080

say() { printf '[demo] %s\n' "$*"; }

# --- Leftovers of a run that was killed: its namespaces are named after its process id. ---
remove_namespace() {
  local ns="$1" pid round
  for round in $(seq 50); do
    local pids
    pids="$(ip netns pids "$ns" 2>/dev/null || true)"
    [ -n "$pids" ] || break
    for pid in $pids; do kill -KILL "$pid" 2>/dev/null || true; done
    sleep 0.05
  done
  ip netns delete "$ns" 2>/dev/null || true
}

remove_leftovers() {
  local ns owner dir
  for dir in /tmp/tesmir-demo-*; do
    [ -d "$dir" ] || continue
    owner="${dir##*-}"
    if kill -0 "$owner" 2>/dev/null; then continue; fi
    find "$dir" -mindepth 1 -maxdepth 1 ! -name logs -exec rm -rf {} +
  done
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    case "$ns" in "$PREFIX"-*) ;; *) continue ;; esac
    owner="${ns#"$PREFIX"-}"
    owner="${owner%%-*}"
    # Another world may be running right now: only those whose owner is gone.
    if [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null; then continue; fi
    say "removing a world left behind by run $owner ($ns)"
    remove_namespace "$ns"
  done
}

remove_leftovers

NS_CLIENT="$PREFIX-$$-client"
NS_SERVER="$PREFIX-$$-server"
NS_SITE="$PREFIX-$$-site"
RUN_DIR="${RUN_DIR:-/tmp/tesmir-demo-$$}"
mkdir -p "$RUN_DIR/logs"
LOGS="$RUN_DIR/logs"
PIDS=()

teardown() {
  trap - EXIT INT TERM
  local pid
  for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for ns in "$NS_CLIENT" "$NS_SERVER" "$NS_SITE"; do remove_namespace "$ns"; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  # Everything but the logs goes.
  find "$RUN_DIR" -mindepth 1 -maxdepth 1 ! -name logs -exec rm -rf {} +
  if [ -n "$READY_FILE" ]; then rm -f "$READY_FILE"; fi
  say "world torn down; logs kept in $LOGS"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

in_ns() { local ns="$1"; shift; ip netns exec "$ns" "$@"; }

# --- Namespaces and links ---
for ns in "$NS_CLIENT" "$NS_SERVER" "$NS_SITE"; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
done
ip -n "$NS_CLIENT" link add eth0 type veth peer name to-client netns "$NS_SERVER"
ip -n "$NS_SERVER" link add to-site type veth peer name eth0 netns "$NS_SITE"
ip -n "$NS_CLIENT" address add 10.210.0.2/24 dev eth0
ip -n "$NS_SERVER" address add "$SERVER_ADDRESS/24" dev to-client
ip -n "$NS_SERVER" address add 10.211.0.1/24 dev to-site
ip -n "$NS_SITE" address add "$SITE_ADDRESS/24" dev eth0
ip -n "$NS_CLIENT" link set eth0 up
ip -n "$NS_SERVER" link set to-client up
ip -n "$NS_SERVER" link set to-site up
ip -n "$NS_SITE" link set eth0 up
ip -n "$NS_CLIENT" route add default via "$SERVER_ADDRESS"
in_ns "$NS_SERVER" sysctl -q -w net.ipv4.ip_forward=0

wait_listening() {  # namespace address:port
  local round listening
  for round in $(seq 200); do
    # Read whole before searching: grep -q closing the pipe early would fail it (pipefail).
    listening="$(in_ns "$1" ss -Hltn)"
    grep -qF " $2 " <<<"$listening" && return 0
    sleep 0.05
  done
  echo "world.sh: nothing listens on $2 in $1" >&2
  return 1
}

# --- The site ---
in_ns "$NS_SITE" "$SITE" "$SITE_ADDRESS" "$SITE_PORT" >"$LOGS/site.log" 2>&1 &
PIDS+=($!)

# --- The Xray server: no clients until devserver provisions some; no access log (it would
# name every device's uuid) ---
cat >"$RUN_DIR/xray-server.json" <<EOF
{
  "log": {"loglevel": "warning", "access": "none"},
  "api": {"tag": "api", "services": ["HandlerService", "StatsService"]},
  "stats": {},
  "policy": {"levels": {"0": {"statsUserUplink": true, "statsUserDownlink": true}}},
  "inbounds": [
    {"tag": "api-in", "listen": "127.0.0.1", "port": $API_PORT, "protocol": "dokodemo-door",
     "settings": {"address": "127.0.0.1"}},
    {"tag": "$INBOUND_TAG", "listen": "$SERVER_ADDRESS", "port": $VLESS_PORT, "protocol": "vless",
     "settings": {"clients": [], "decryption": "none"},
     "streamSettings": {"network": "ws", "security": "none", "wsSettings": {"path": "$WS_PATH"}}}
  ],
  "outbounds": [{"tag": "direct", "protocol": "freedom"}],
  "routing": {"rules": [{"inboundTag": ["api-in"], "outboundTag": "api"}]}
}
EOF
in_ns "$NS_SERVER" "$XRAY" run -c "$RUN_DIR/xray-server.json" >"$LOGS/xray-server.log" 2>&1 &
PIDS+=($!)

# --- devserver, with the demo's server configuration in place of the seeded one ---
jq --arg host "$SERVER_ADDRESS" --argjson port "$VLESS_PORT" --arg path "$WS_PATH" \
  '.documents.vpn_configs = [{"$id": "demo-vless-ws", "name": "Demo VLESS (WebSocket)",
     "host": $host, "port": $port, "transport": "ws", "ws_path": $path, "security": "none",
     "remark_prefix": "Tesmir Demo", "is_active": true, "sort_order": 0}]' \
  "$ROOT/devserver/seed.json" >"$RUN_DIR/seed.json"
in_ns "$NS_CLIENT" "$DEVSERVER" --port 0 --data-dir "$RUN_DIR/devserver-data" \
  --seed "$RUN_DIR/seed.json" --test-endpoints >"$RUN_DIR/devserver.out" 2>"$LOGS/devserver.log" &
PIDS+=($!)
DEVSERVER_URL=""
for round in $(seq 400); do
  ready="$(head -n 1 "$RUN_DIR/devserver.out" 2>/dev/null || true)"
  if [ -n "$ready" ]; then DEVSERVER_URL="${ready##* }"; break; fi
  sleep 0.05
done
case "$DEVSERVER_URL" in
  http://127.0.0.1:*) ;;
  *) echo "world.sh: devserver did not start (see $LOGS/devserver.log)" >&2; exit 1 ;;
esac

wait_listening "$NS_SITE" "$SITE_ADDRESS:$SITE_PORT"
wait_listening "$NS_SERVER" "$SERVER_ADDRESS:$VLESS_PORT"
wait_listening "$NS_SERVER" "127.0.0.1:$API_PORT"

# --- Devices and usage follow devserver ---
in_ns "$NS_CLIENT" "$SYNC" --devserver "$DEVSERVER_URL" --xray "$XRAY" \
  --api "127.0.0.1:$API_PORT" --tag "$INBOUND_TAG" --netns "$NS_SERVER" --interval-ms 1000 \
  >>"$LOGS/xray_user_sync.log" 2>&1 &
PIDS+=($!)

# --- The program's settings: devserver on the client's loopback ---
cat >"$RUN_DIR/tesmir.ini" <<EOF
[backend]
endpoint=$DEVSERVER_URL/v1
project_id=tesmir
payment_host=$DEVSERVER_URL
gateway_host=127.0.0.1
EOF

ENVIRONMENT=(
  "TESMIR_SETTINGS=$RUN_DIR/tesmir.ini"
  "TESMIR_DEMO_CLIENT_NS=$NS_CLIENT"
  "TESMIR_DEMO_SERVER_NS=$NS_SERVER"
  "TESMIR_DEMO_DEVSERVER_URL=$DEVSERVER_URL"
  "TESMIR_DEMO_SITE_URL=http://$SITE_ADDRESS:$SITE_PORT/"
  "TESMIR_DEMO_RUN_DIR=$RUN_DIR"
  "TESMIR_DEMO_LOGS=$LOGS"
)
if [ -n "$READY_FILE" ]; then
  printf '%s\n' "${ENVIRONMENT[@]}" >"$READY_FILE.tmp"
  mv "$READY_FILE.tmp" "$READY_FILE"
fi

say "the world is up (namespaces $NS_CLIENT, $NS_SERVER, $NS_SITE)"
say "demo account: demo@tesmir.test / demo-password (phone 09120000001)"
say "the site, reachable only through the tunnel: http://$SITE_ADDRESS:$SITE_PORT/"
say "logs: $LOGS"

if [ $# -gt 0 ]; then
  status=0
  in_ns "$NS_CLIENT" env "${ENVIRONMENT[@]}" "$@" || status=$?
  exit "$status"
fi
say "press Ctrl-C to tear the world down"
while true; do sleep 1; done
