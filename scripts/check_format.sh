#!/usr/bin/env bash
# Fails when a C++ file (.h, .cpp) under <root>/{src,tests,bench,tools,fuzz} is not formatted as
# clang-format makes it with the repository's .clang-format, and names every such file.
#
# usage: check_format.sh [root]     (root defaults to the repository)
#
# The binary is pinned (clang-format-14, which `make deps` installs): another version formats
# some constructs differently, and the check must give the same answer everywhere. CLANG_FORMAT
# names another binary. `make format` rewrites the files in place with the same binary.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-$repo}
clang_format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$clang_format" > /dev/null; then
  echo "check_format: $clang_format is not installed (make deps installs it)" >&2
  exit 2
fi

files=()
while IFS= read -r -d '' file; do
  files+=("$file")
done < <(cd "$root" && find src tests bench tools fuzz -type f \( -name '*.h' -o -name '*.cpp' \) \
           -print0 2> /dev/null | sort -z)
if ((${#files[@]} == 0)); then
  echo "check_format: no C++ files under $root" >&2
  exit 2
fi

# One run over every file; each difference is reported as "<file>:<line>:<column>: error: ...".
status=0
report=$(cd "$root" && "$clang_format" --style="file:$repo/.clang-format" --dry-run --Werror \
           "${files[@]}" 2>&1) || status=$?
if ((status == 0)); then
  echo "check_format: ${#files[@]} files match $clang_format"
  exit 0
fi
differing=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error: code should be clang-formatted' <<< "$report" |
              cut -d: -f1 | sort -u || true)
if [[ -z $differing ]]; then
  echo "$report" >&2  # a failure of clang-format itself, not a difference
  exit "$status"
fi
count=$(wc -l <<< "$differing")
echo "check_format: $count of ${#files[@]} files differ from $clang_format" \
  "(make format rewrites them):" >&2
sed 's/^/  /' <<< "$differing" >&2
exit 1
