#!/usr/bin/env bash
# The local spectator server against nginx serving the same bytes as plain files, in the same
# run: 1 MiB chunks over loopback, on one keep-alive connection (what the game does) and on 32.
# Usage: bench/spectator-server.sh [BUILD_DIR]   (default build-bench; needs src/quillane2-cli)
# Environment: DURATION (seconds per run, default 10), CHUNKS (default 48).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
cli="$build/src/quillane2-cli"
duration=${DURATION:-10}
chunks=${CHUNKS:-48}
game=4200000001
platform=EUW1

if [ ! -x "$cli" ]; then
  echo "spectator-server.sh: $cli not found; build it first" >&2
  exit 1
fi
if ! command -v wrk >/dev/null || ! command -v nginx >/dev/null; then
  echo "Installing wrk and nginx-light ..."
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -qq && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk nginx-light >/dev/null
fi

work=$(mktemp -d /tmp/quillane-spectator-bench.XXXXXX)
server_pid=""
nginx_started=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$nginx_started" ] && nginx -p "$work/nginx" -c "$work/nginx.conf" -s stop 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# One replay file holding the chunks, and the same chunk bytes as plain files under the paths
# the game asks for, so that both servers answer the very same requests.
python3 - "$work" "$chunks" "$game" "$platform" <<'EOF'
import json, os, struct, sys
work, count, game, platform = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
base = "/observer-mode/rest/consumer/"
def record(line, body):
    line = line.encode()
    return b"\0\0\0\0" + struct.pack("<I", len(line)) + line + b"\n" + b"\0\0\0\0" + struct.pack("<I", len(body)) + body + b"\n"
records = [record("GET " + base + "version", b"1.82.0")]
meta_doc = {"gameKey": {"gameId": game, "platformId": platform}, "chunkTimeInterval": 30000, "keyFrameTimeInterval": 60000}
records.append(record("GET " + base + "getGameMetaData/%s/%d/0/token" % (platform, game), json.dumps(meta_doc).encode()))
for n in range(1, count + 1):
    body = os.urandom(1 << 20)
    records.append(record("GET " + base + "getGameDataChunk/%s/%d/%d/token" % (platform, game, n), body))
    folder = os.path.join(work, "www", base.strip("/"), "getGameDataChunk", platform, str(game), str(n))
    os.makedirs(folder)
    with open(os.path.join(folder, "token"), "wb") as f:
        f.write(body)
for k in range(1, count // 2 + 1):
    records.append(record("GET " + base + "getKeyFrame/%s/%d/%d/token" % (platform, game, k), os.urandom(4096)))
stream = b"\0" * 9 + b"".join(records)
meta = {"replayVersion": "2.0.0.6", "clientVersion": "8.9.229.1234", "region": "euw", "matchID": game,
        "spectatorMode": True, "encryptionKey": "benchKey", "endStartupChunkId": 3, "startGameChunkId": 5,
        "screenshots": [], "players": [], "teams": [],
        "dataIndex": [{"Key": "stream", "Value": {"offset": 0, "size": len(stream)}}]}
text = json.dumps(meta).encode()
with open(os.path.join(work, "bench.lrf"), "wb") as f:
    f.write(b"\x00\x0b\x01\x00" + struct.pack("<I", len(text)) + text + stream)
EOF
chmod -R a+rX "$work"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

nginx_port=$(free_port)
mkdir -p "$work/nginx/logs"
cat >"$work/nginx.conf" <<EOF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_requests 1000000;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$nginx_port; root $work/www; }
}
EOF
nginx -p "$work/nginx" -c "$work/nginx.conf"
nginx_started=1

server_port=$(free_port)
"$cli" serve "$work/bench.lrf" --port "$server_port" --data "$work/data" >"$work/serve.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 200); do
  grep -q '^Endpoint:' "$work/serve.out" 2>/dev/null && break
  sleep 0.05
done
if ! grep -q '^Endpoint:' "$work/serve.out"; then
  echo "spectator-server.sh: the server did not start:" >&2
  cat "$work/serve.out" >&2
  exit 1
fi

# Each request asks for the next chunk, round the whole replay, so neither server answers
# one cached chunk over and over.
cat >"$work/chunks.lua" <<EOF
local n = 0
request = function()
  n = n % $chunks + 1
  return wrk.format("GET", "/observer-mode/rest/consumer/getGameDataChunk/$platform/$game/" .. n .. "/token")
end
EOF

# Checks once that both answer the same bytes.
url="/observer-mode/rest/consumer/getGameDataChunk/$platform/$game/7/token"
if ! cmp -s <(curl -s "http://127.0.0.1:$server_port$url") <(curl -s "http://127.0.0.1:$nginx_port$url"); then
  echo "spectator-server.sh: the two servers answer different bytes" >&2
  exit 1
fi

run() { # port connections -> "requests/s p50 p99"
  local out threads=$(( $2 < 8 ? $2 : 8 ))
  out=$(wrk -t"$threads" -c"$2" -d"${duration}s" --latency -s "$work/chunks.lua" "http://127.0.0.1:$1/")
  awk '/Requests\/sec:/ {rps=$2} $1=="50%" {p50=$2} $1=="99%" {p99=$2} END {print rps, p50, p99}' <<<"$out"
}

mkdir -p "$build/results"
result="$build/results/spectator-server.md"
{
  echo "| connections | server | requests/s | p50 | p99 |"
  echo "|---|---|---|---|---|"
  for c in 1 32; do
    read -r n_rps n_p50 n_p99 < <(run "$nginx_port" "$c")
    read -r s_rps s_p50 s_p99 < <(run "$server_port" "$c")
    ratio=$(awk -v a="$s_rps" -v b="$n_rps" 'BEGIN {printf "%.2f", a / b}')
    echo "| $c | nginx (sendfile) | $n_rps | $n_p50 | $n_p99 |"
    echo "| $c | spectator server | $s_rps ($ratio× nginx) | $s_p50 | $s_p99 |"
  done
} | tee "$result"
echo "($chunks chunks of 1 MiB, ${duration} s per run, $(nproc) cores; written to $result)"
