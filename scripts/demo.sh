#!/usr/bin/env bash
# Installs what the build needs, builds the client and the demo package, starts the local peers that
# exist (the demo game server on loopback, when built, and the content server with the demo's hot
# update), runs the client on the demo package and prints where the log files and the screenshot of
# its last frame (build/demo-data/screenshot.png) are. The first run
# downloads and applies the hot update and reloads the scripts; later runs on the same data folder find
# the client current (remove build/demo-data to see the update again).
#   scripts/demo.sh                      run until the demo quits by itself (a few seconds)
#   scripts/demo.sh -- --screen 2048x1536 --32bit     extra options for selvane
#   SELVANE_JOBS=2 scripts/demo.sh       at most 2 parallel build jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."

# Build (and test) parallelism: SELVANE_JOBS, default all cores. A compiler process can take 1 GB, so
# a machine with many cores and little memory wants fewer.
jobs=${SELVANE_JOBS:-$(nproc)}
case "$jobs" in ''|*[!0-9]*|0) echo "SELVANE_JOBS must be a whole number of jobs, 1 or more (got: $jobs)" >&2; exit 2 ;; esac

client_args=()
if [ "${1:-}" = "--" ]; then shift; client_args=("$@"); fi

bash scripts/setup.sh

build=${SELVANE_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" -j "$jobs" --target selvane demo_package
targets=$(cmake --build "$build" --target help)
if grep -q '^demo-server:' <<<"$targets"; then
  cmake --build "$build" -j "$jobs" --target demo-server
fi
if grep -q '^content-server:' <<<"$targets" && grep -q '^demo_content:' <<<"$targets"; then
  cmake --build "$build" -j "$jobs" --target content-server demo_content
fi

data="$PWD/$build/demo-data"
mkdir -p "$data"

server_pid=""
content_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$content_pid" ]; then kill "$content_pid" 2>/dev/null || true; wait "$content_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [ -x "$build/tools/demo-server/demo-server" ]; then
  # Bounded in time: the server stops by itself even if this script is killed.
  "$build/tools/demo-server/demo-server" --host 127.0.0.1 --port 0 --seconds 120 >"$data/demo-server.log" 2>&1 &
  server_pid=$!
  # The server prints the port it took; the demo's start script reads the address from the environment.
  for _ in $(seq 1 50); do
    address=$(sed -n 's/^demo-server listening on \(.*\)$/\1/p' "$data/demo-server.log" 2>/dev/null || true)
    [ -n "$address" ] && break
    sleep 0.1
  done
  if [ -n "${address:-}" ]; then
    export SELVANE_DEMO_SERVER="$address"
    echo "demo-server listening on $address (log: $data/demo-server.log)"
  else
    echo "demo-server did not start; the demo runs without it"
  fi
fi

content="$build/demo/content"
if [ -x "$build/tools/content-server/content-server" ] && [ -d "$content" ]; then
  # The built patch set names the placeholder domain http://127.0.0.1:0; a copy of it is served with the
  # server's real address put in once the server has taken its port (it reads the files per request).
  site="$build/demo/content-site"
  rm -rf "$site"
  cp -r "$content" "$site"
  "$build/tools/content-server/content-server" --root "$site" --port 0 --seconds 120 >"$data/content-server.log" 2>&1 &
  content_pid=$!
  content_address=""
  for _ in $(seq 1 50); do
    content_address=$(sed -n 's|^content-server: serving .* at http://\([^/]*\)/$|\1|p' "$data/content-server.log" 2>/dev/null || true)
    [ -n "$content_address" ] && break
    sleep 0.1
  done
  if [ -n "$content_address" ]; then
    sed -i "s|http://127\.0\.0\.1:0/|http://$content_address/|g" "$site"/manifest/*/*.manifest
    export SELVANE_CONTENT_SERVER="$content_address"
    echo "content-server listening on $content_address (log: $data/content-server.log)"
  else
    echo "content-server did not start; the demo runs without the hot update"
  fi
fi

status=0
"$build/app/selvane" --package "$build/demo/package" --data "$data" --frames 2000 --log-console \
  --screenshot "$data/screenshot.png" "${client_args[@]}" || status=$?

echo
echo "Log files in $data (a -prev.log file is the previous run's copy):"
for f in selvane resource time crash_reports; do
  if [ -f "$data/$f.log" ]; then echo "  $data/$f.log"; fi
  if [ -f "$data/$f-prev.log" ]; then echo "  $data/$f-prev.log"; fi
done
if [ -f "$data/screenshot.png" ]; then
  echo "The last frame: $data/screenshot.png"
fi
exit "$status"
