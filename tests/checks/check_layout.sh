#!/usr/bin/env bash
# The program's own code stays apart from the operating system. What app/,
# rules/ and placement/ hold, and the shared pieces at the top of platform/
# that they use, may include only the C++ standard library and the
# project's own headers outside platform/linux/ and platform/windows/; and
# no file there tests which platform it is built for. An allow-list, so that
# a header missing from a list of forbidden ones cannot slip through.
#   check_layout.sh SOURCE_DIR
set -euo pipefail
cd "$1"

status=0
report() {
  echo "$1" >&2
  status=1
}

folders=(app rules placement)
for folder in "${folders[@]}"; do
  [[ -d $folder ]] || report "missing folder: $folder"
done
files=()
while IFS= read -r -d '' file; do
  files+=("$file")
done < <(find "${folders[@]}" platform -maxdepth 1 -type f \
  \( -name '*.h' -o -name '*.cc' \) -print0 2>/dev/null | sort -z)
((${#files[@]} > 0)) || report "no sources found"

# A project header: a folder of the program's own and a plain file name.
project_header='"((app|rules|placement|platform)/[a-z0-9_]+\.h|dbfshort_version\.h)"'
# A standard C++ header: a bare name with no extension and no folder.
standard_header='<[a-z_]+>'

for file in "${files[@]}"; do
  # Any directive line, however it is spelled (%: is #, comments between).
  while IFS= read -r numbered; do
    line=${numbered#*:}
    directive=$(sed -E 's#/\*[^*]*\*/##g; s/^[[:space:]]*(#|%:)[[:space:]]*//' \
      <<<"$line")
    case $directive in
      include*)
        target=$(sed -E 's/^include(_next)?[[:space:]]*//; s#[[:space:]]*(//.*)?$##' \
          <<<"$directive")
        if ! grep -qxE "$project_header|$standard_header" <<<"$target"; then
          report "$file:${numbered%%:*}: includes what the program's own code may not: $line"
        fi
        ;;
      if*|elif*)
        if grep -qE '_WIN32|_WIN64|WIN32|__MINGW|__linux|__unix|__APPLE__|__has_include' \
          <<<"$directive"; then
          report "$file:${numbered%%:*}: tests the platform: $line"
        fi
        ;;
    esac
  done < <(grep -nE '^[[:space:]]*(/\*.*\*/)?[[:space:]]*(#|%:)' "$file" || true)
  # A directive continued over lines hides its target from the test above.
  if grep -nE '^[[:space:]]*(#|%:)[[:space:]]*include.*\\$' "$file" >&2; then
    report "$file: an include continued over lines"
  fi
done

exit "$status"
