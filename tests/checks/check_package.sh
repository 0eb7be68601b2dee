#!/usr/bin/env bash
# Packs the build with cpack into a scratch folder and checks the archive:
# the program (on Windows both programs), README, licence and the Windows
# notes the README links to (and, on Linux, the manual page) under one top
# folder, and the packed program reports the
# version being built.
# Usage: check_package.sh BUILD_DIR VERSION [CMAKE CPACK]
set -euo pipefail
build=$1 version=$2 cmake=${3:-cmake} cpack=${4:-cpack}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" ||
  { cat "$scratch/cpack.log"; exit 1; }
archives=("$scratch"/dbfshort-"$version"-*.*)
[[ ${#archives[@]} == 1 && -f ${archives[0]} ]] ||
  { echo "FAIL: expected one archive, found: ${archives[*]}"; exit 1; }
archive=${archives[0]}
top=$(basename "$archive")
top=${top%.tar.gz}
top=${top%.zip}
case $archive in
  *.tar.gz) expected=(bin/dbfshort share/man/man1/dbfshort.1
              share/doc/dbfshort/README.md share/doc/dbfshort/LICENSE
              share/doc/dbfshort/docs/windows.md) ;;
  *.zip) expected=(dbfshort.exe dbfshort.com README.md LICENSE
           docs/windows.md docs/message-box.png docs/progress-window.png) ;;
  *) echo "FAIL: unexpected archive $archive"; exit 1 ;;
esac

listing=$("$cmake" -E tar tf "$archive")
failed=0
for entry in "${expected[@]}"; do
  grep -qxF "$top/$entry" <<<"$listing" ||
    { echo "FAIL: $top/$entry is not in $(basename "$archive")"; failed=1; }
done
if ((failed)); then
  echo "$listing"
  exit 1
fi

if [[ $archive == *.tar.gz ]]; then
  (cd "$scratch" && "$cmake" -E tar xf "$archive")
  cmp "$scratch/$top/share/doc/dbfshort/LICENSE" "$(dirname "$0")/../../LICENSE"
  packed_version=$("$scratch/$top/bin/dbfshort" --version)
  [[ $packed_version == "dbfshort $version" ]] ||
    { echo "FAIL: the packed program says '$packed_version'"; exit 1; }
fi
echo "$(basename "$archive"): ${#expected[@]} entries checked"
