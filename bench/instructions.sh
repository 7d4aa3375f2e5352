#!/bin/sh
# Instructions spent inside one function of a benchmark binary, from
# callgrind: the figure that stays put on a loaded machine, where wall times
# do not. Prints the total and the total divided by a count (days, rows).
#   bench/instructions.sh BINARY FUNCTION COUNT [ARGS...]
# e.g. bench/instructions.sh build/bench/bench_food measuredYear 365 --benchmark_filter=none
set -eu
bin=$1 fn=$2 count=$3
shift 3
out=$(mktemp)
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="*$fn*" "$bin" "$@" >/dev/null 2>&1
total=$(callgrind_annotate "$out" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }')
echo "$fn: $total instructions, $((total / count)) per one of $count"
