#!/usr/bin/env bash
# Installs every Debian package that building, testing and packaging need. Idempotent and silent
# when everything is present; runs `apt-get update` once, only when something is missing.
#   scripts/setup.sh          what the build, the tests and the package step need
#   scripts/setup.sh bench    that, plus what the benchmarks and their peer scripts call
#                             (Node.js and npm for DuckDB, perf and hyperfine for profiling)
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev llvm
  libicu-dev zlib1g-dev libzstd-dev libsnappy-dev nlohmann-json3-dev libsimdjson-dev
  time ripgrep file
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev fonts-inter xvfb xauth xdotool
  desktop-file-utils shared-mime-info dpkg-dev
)
case "${1:-}" in
  "") ;;
  bench) packages+=(nodejs npm linux-perf hyperfine) ;;
  *) echo "usage: scripts/setup.sh [bench]" >&2; exit 2 ;;
esac

# One query for every package: the run command goes through here at each launch.
declare -A installed=()
while read -r name want ok state; do
  [[ "$want $ok $state" == "install ok installed" ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
