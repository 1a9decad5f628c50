#!/usr/bin/env bash
# Builds the Debian package from a release build, installs it with apt as a user would, and runs
# the installed program in its render mode on a generated file: the program in /usr/bin, with the
# engine library the package installed (not the build tree's), must open, sort and filter the file
# and write its picture. The desktop's media type and launcher entry must be registered by the
# package's triggers. A package that was not installed before is removed again afterwards.
#   scripts/package-check.sh [BUILD_DIR]     (default build/release; needs root or sudo)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build/release}

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  echo "package check skipped: installing a package needs root or password-less sudo"
  exit 0
fi

work=$(mktemp -d)
installed_before=0
dpkg-query -W -f='${Status}' tarnix-tables 2>/dev/null | grep -q 'install ok installed' &&
  installed_before=1

cleanup() {
  if [ "$installed_before" -eq 0 ]; then
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tarnix-tables \
      >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "package check: $*" >&2
  exit 1
}

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package" >/dev/null
package=$(ls "$work"/package/*.deb)
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  --no-install-recommends "$package" >/dev/null

# The installed program, and the library it loads, come from the package.
[ "$(dpkg-query -S /usr/bin/tarnix-tables | cut -d: -f1)" = tarnix-tables ] ||
  fail "/usr/bin/tarnix-tables is not the package's"
library=$(ldd /usr/bin/tarnix-tables | awk '/libtarnix_tables/ {print $3}')
library=$(realpath -e "$library")
case "$library" in
  /usr/lib/*) ;;
  *) fail "the installed program loads the engine library from '$library'" ;;
esac
dpkg-query -S "$library" >/dev/null || fail "$library is not the package's"

# The desktop sees the launcher entry and the Parquet media type once the triggers ran.
desktop-file-validate /usr/share/applications/tarnix-tables.desktop ||
  fail "the launcher entry does not validate"
[ -f /usr/share/mime/application/vnd.apache.parquet.xml ] ||
  fail "the Parquet media type is not in the MIME database"

# A small table the render mode sorts by amount, descending, and filters on a city (columns
# counted from zero).
table=$work/villes.csv
{
  echo "id,ville,montant"
  echo "1,Lyon,12.5"
  echo "2,Paris,40"
  echo "3,Lyon,99.25"
  echo "4,Marseille,7"
  echo "5,Villeurbanne (Lyon),3"
} >"$table"

log=$work/render.log
picture=$work/render.png
status=0
(cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$work" \
  QT_QPA_PLATFORM=offscreen TARNIX_TABLES_RENDER=1 TARNIX_TABLES_RENDER_OUT="$picture" \
  TARNIX_TABLES_RENDER_SORT=2:desc TARNIX_TABLES_RENDER_FILTER=1:contains:lyon \
  timeout 120 /usr/bin/tarnix-tables "$table") >"$log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$log" >&2; fail "the installed program exited with $status"; }
grep -q "\[tables\] filtre : .*3 lignes affichées sur 5" "$log" ||
  { cat "$log" >&2; fail "the filter's log line is missing or wrong"; }
grep -q "\[tables\] rendu écrit : $picture (2560×1600 px)" "$log" ||
  { cat "$log" >&2; fail "no picture was written"; }
[ "$(head -c 8 "$picture" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "$picture is not a PNG"

echo "package check: $(basename "$package") installed; /usr/bin/tarnix-tables rendered $picture"
