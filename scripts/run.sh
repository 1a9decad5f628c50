#!/usr/bin/env bash
# Builds and runs the inspector: scripts/run.sh [--no-header] [FILE]
# Without FILE it opens the demo table (generated in the user's cache directory on first use).
# Setup and build messages go to stderr so the inspector's own output can be piped.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/scripts/setup.sh" >&2
if [[ ! -f "$root/build/release/CMakeCache.txt" ]]; then
  (cd "$root" && cmake --preset release) >&2
fi
cmake --build "$root/build/release" --target tarnix-inspect >&2

# Relative FILE arguments are resolved against the caller's directory, which is left unchanged.
exec "$root/build/release/tools/tarnix-inspect" "$@"
