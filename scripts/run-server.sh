#!/usr/bin/env bash
# Sets up, builds and starts the server. List.ini and cdset.ini live beside the program, in
# build/bin. With a display it opens its console and tray; without one it runs as the service
# does, with no window at all. The log goes to stderr.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/bin/Rolvan_Server
fi
exec build/bin/rolvan-server
