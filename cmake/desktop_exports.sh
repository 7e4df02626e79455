#!/bin/sh
# The executable's dynamic list: the symbols of the core and the protocol that the desktop module names,
# whether it calls or reads them or carries a weak copy of its own (an inline function's static, a
# template's id, a type's typeinfo). Bound at load time to the executable's one copy, they stay one
# object for both; exporting every symbol instead kept megabytes of names resident in every window.
#
#   desktop_exports.sh NM MODULE OUTPUT ARCHIVE...
set -eu
nm_tool=$1 module=$2 output=$3
shift 3
export LC_ALL=C
# nm's portable format: "name type [value size]" a line, and a "member:" line before each member.
"$nm_tool" --defined-only --extern-only --format=posix "$@" | awk 'NF >= 2 { print $1 }' | sort -u >"$output.defined"
"$nm_tool" -D --format=posix "$module" | awk '{ sub(/@.*/, "", $1); print $1 }' | sort -u >"$output.named"
{
    echo "{"
    comm -12 "$output.defined" "$output.named" | sed 's/.*/  &;/'
    echo "};"
} >"$output.new"
rm -f "$output.defined" "$output.named"
# Unchanged, the list leaves the executable's link alone.
if cmp -s "$output.new" "$output"; then rm -f "$output.new"; else mv "$output.new" "$output"; fi
