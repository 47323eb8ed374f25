#!/bin/bash
# The C++ sources stand as clang-format (the tree's .clang-format) writes them: a change that was
# not formatted fails here, naming the file and the line.
set -u
root=${1:?usage: check_format.sh SOURCE_DIR}
cd "$root" || exit 1
# The source folders, not the build trees that may sit beside them.
mapfile -t files < <(find setup cli shell tests bench -name '*.cpp' -o -name '*.h' | sort)
if [[ ${#files[@]} -eq 0 ]]; then
  echo "check_format: no C++ sources found under $root" >&2
  exit 1
fi
clang-format --dry-run --Werror "${files[@]}"
