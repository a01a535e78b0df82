#!/bin/sh
# Times two whole commands against each other: one warm-up of each, then A B A B ... RUNS
# times, each run measured by GNU time (wall clock, user and system CPU of the command and
# the children it waited for, peak resident memory). Prints the median, min and max of each
# command and the ratio A/B taken pair by pair (so that a machine whose speed drifts during
# the runs still gives a fair ratio), as the median of the pairs with their min and max.
#
#   bench/ab.sh RUNS 'COMMAND A' 'COMMAND B'
#
# Each command runs under sh -c, its output thrown away. With AB_RESULT set, the medians of
# the wall and CPU ratios are also written to that file as "WALL CPU". A command that fails
# stops the script with its exit status and its stderr.
set -eu

runs=${1:?usage: ab.sh RUNS 'COMMAND A' 'COMMAND B'}
a=${2:?usage: ab.sh RUNS 'COMMAND A' 'COMMAND B'}
b=${3:?usage: ab.sh RUNS 'COMMAND A' 'COMMAND B'}
[ -x /usr/bin/time ] || { echo "ab: needs /usr/bin/time (GNU time)" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/ab.XXXXXX")
trap 'rm -rf "$dir"' EXIT INT TERM

# Runs one command once; appends "wall user system peakKiB" to the file $2.
once() {
    if ! /usr/bin/time -f '%e %U %S %M' -o "$dir/t" sh -c "$1" > /dev/null 2> "$dir/err"; then
        echo "ab: this command failed: $1" >&2
        cat "$dir/err" >&2
        exit 1
    fi
    tail -n 1 "$dir/t" >> "$2"
}

once "$a" "$dir/warm"
once "$b" "$dir/warm"
i=0
while [ "$i" -lt "$runs" ]; do
    once "$a" "$dir/a"
    once "$b" "$dir/b"
    i=$((i + 1))
done

# The median, min and max of a column of numbers, one a line.
stats() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "%.3f %.3f %.3f", m, v[1], v[NR] }'; }

report() {
    set -- "$1" "$2" $(awk '{ print $1 }' "$dir/$2" | stats) $(awk '{ print $2 + $3 }' "$dir/$2" | stats) \
        $(awk '{ print $4 / 1024 }' "$dir/$2" | stats)
    printf '%s  wall %8.3f s (%.3f-%.3f)  cpu %8.3f s (%.3f-%.3f)  peak %7.1f MB\n' "$1" "$3" "$4" "$5" "$6" "$7" "$8" "$9"
}
report A a
report B b
paste "$dir/a" "$dir/b" | awk '{ print $1 / ($5 > 0 ? $5 : 0.001) }' > "$dir/wall"
paste "$dir/a" "$dir/b" | awk '{ b = $6 + $7; print ($2 + $3) / (b > 0 ? b : 0.001) }' > "$dir/cpu"
set -- $(stats < "$dir/wall") $(stats < "$dir/cpu")
printf 'A/B   wall %8.3f   (%.3f-%.3f)  cpu %8.3f   (%.3f-%.3f)   medians of %d pairs\n' "$1" "$2" "$3" "$4" "$5" "$6" \
    "$runs"
if [ -n "${AB_RESULT:-}" ]; then echo "$1 $4" > "$AB_RESULT"; fi
