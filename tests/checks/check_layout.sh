#!/usr/bin/env bash
# The program's own code stays apart from the operating system: nothing under
# app/, rules/ or placement/ includes a header from inside platform/posix/ or
# platform/windows/, or an operating system's own header; only the shared
# interface at the top of platform/ is theirs to use.
#   check_layout.sh SOURCE_DIR
set -euo pipefail
cd "$1"

status=0
report() {
  echo "$1" >&2
  status=1
}

while IFS= read -r line; do
  report "includes a platform implementation: $line"
done < <(grep -rnE '^\s*#\s*include\s*[<"]platform/(posix|windows)/' \
  app rules placement || true)

# The operating system's headers: POSIX and Win32.
os_headers='(windows|winbase|winnt|shellapi|unistd|fcntl|dirent|poll|signal)\.h|sys/[a-z_]+\.h|linux/[a-z_]+\.h'
while IFS= read -r line; do
  report "includes an operating system header: $line"
done < <(grep -rnE "^\s*#\s*include\s*<($os_headers)>" app rules placement ||
  true)

# The implementations are picked by CMake, never by a preprocessor test.
while IFS= read -r line; do
  report "tests the platform: $line"
done < <(grep -rnE '^\s*#\s*(if|ifdef|ifndef|elif).*\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__)\b' \
  app rules placement || true)

exit "$status"
