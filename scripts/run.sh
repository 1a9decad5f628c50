#!/usr/bin/env bash
# Builds and runs the program.
#   scripts/run.sh [FILE]                       the window, on FILE or on the demo table
#   scripts/run.sh --inspect [--no-header] [FILE]   the command-line inspector, for scripts
# Without FILE the demo table is generated in the user's cache directory on first use.
# Setup and build messages go to stderr so the inspector's own output can be piped.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/scripts/setup.sh" >&2
if [[ ! -f "$root/build/release/CMakeCache.txt" ]]; then
  (cd "$root" && cmake --preset release) >&2
fi

if [[ "${1:-}" == "--inspect" ]]; then
  shift
  cmake --build "$root/build/release" --target tarnix-inspect >&2
  # Relative FILE arguments are resolved against the caller's directory, which is left unchanged.
  exec "$root/build/release/tools/tarnix-inspect" "$@"
fi

cmake --build "$root/build/release" --target tarnix-tables tarnix-demo-data >&2
if [[ $# -eq 0 ]]; then
  cache=${XDG_CACHE_HOME:-}
  [[ "$cache" == /* ]] || cache="$HOME/.cache"
  demo="$cache/tarnix-tables/demo.csv"
  if [[ ! -f "$demo" ]]; then
    # Owner only: the program refuses a cache folder others may write to.
    mkdir -p -m 0700 "$(dirname "$demo")"
    echo "Generating the demo table into $demo ..." >&2
    "$root/build/release/tools/tarnix-demo-data" "$demo.part" && mv "$demo.part" "$demo"
  fi
  set -- "$demo"
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "  Run it in a desktop session, or use: scripts/run.sh --inspect [FILE]" >&2
  exit 2
fi
exec "$root/build/release/app/launch/tarnix-tables" "$@"
