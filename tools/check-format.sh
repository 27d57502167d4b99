#!/usr/bin/env bash
# Checks that every C++ source of the tree is as .clang-format has it.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format: every source is as .clang-format has it"
