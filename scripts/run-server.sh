#!/usr/bin/env bash
# Sets up, builds and starts the server. List.ini and cdset.ini live beside the program,
# in build/bin. Without a display it runs on Qt's offscreen platform; the log goes to stderr.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
exec build/bin/Rolvan_Server
