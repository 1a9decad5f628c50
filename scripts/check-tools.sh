#!/usr/bin/env bash
# Checks, before anything is built, that every program the build, the tests and the package step
# run is on this machine, and names the Debian package of each one that is not: a missing install
# step in setup.sh shows itself here at once rather than as a test failing deep inside a step.
#   scripts/check-tools.sh
set -uo pipefail

# program:package, for each program called by CMake, CTest, CPack or the scripts.
tools=(
  cmake:cmake ctest:cmake cpack:cmake ninja:ninja-build pkg-config:pkg-config git:git
  g++:g++ gcc:gcc clang:clang clang++:clang clang-format:clang-format
  llvm-symbolizer:llvm nm:binutils ldd:libc-bin file:file
  dpkg-shlibdeps:dpkg-dev dpkg-deb:dpkg apt-get:apt
  xvfb-run:xvfb Xvfb:xvfb xauth:xauth xdotool:xdotool
  desktop-file-validate:desktop-file-utils update-mime-database:shared-mime-info
  timeout:coreutils od:coreutils realpath:coreutils mktemp:coreutils awk:mawk
)

missing=()
for entry in "${tools[@]}"; do
  program=${entry%%:*}
  command -v "$program" >/dev/null 2>&1 || missing+=("$program (Debian package ${entry#*:})")
done
if ((${#missing[@]})); then
  echo "check-tools: missing programs the tests need; add their packages to scripts/setup.sh:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
