#!/usr/bin/env bash
# check_objcompare.sh TOOL OBJDUMP MIN_FILE MIN_TOTAL FILE...: runs the comparison
# with objdump on the files with those coverage thresholds (and no instruction
# that differs), prints its table, and checks the table's form: a header, one row
# per file with objdump's count above 0, and a total row that adds them up. Also
# checks that a threshold nobody can reach fails the run.
set -euo pipefail
tool=$1 objdump=$2 min_file=$3 min_total=$4
shift 4

fail() { echo "check_objcompare: $*" >&2; exit 1; }

status=0
out=$("$tool" --objdump "$objdump" --min-file "$min_file" --min-total "$min_total" --max-differ 0 "$@") || status=$?
echo "$out"
[ "$status" -eq 0 ] || fail "objcompare exited with status $status"

head -n 1 <<<"$out" | grep -Eq '^ +objdump +present +differ +coverage  file$' || fail "no header line"

# A row: objdump's count, present, differ, coverage with two decimals, then the name.
row_of() {
  awk -v name="$1" '$NF == name && $1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ && $3 ~ /^[0-9]+$/ \
                    && $4 ~ /^[0-9]+\.[0-9][0-9]%$/ { print; exit }' <<<"$out"
}
sum_objdump=0 sum_present=0
for file in "$@"; do
  row=$(row_of "$file")
  [ -n "$row" ] || fail "no row for $file"
  read -r count present _ <<<"$row"
  [ "$count" -gt 0 ] || fail "objdump lists no instruction of $file"
  [ "$present" -le "$count" ] || fail "more instructions present than objdump has in $file"
  sum_objdump=$((sum_objdump + count)) sum_present=$((sum_present + present))
done
total=$(row_of total)
[ -n "$total" ] || fail "no total row"
read -r count present _ <<<"$total"
[ "$count" -eq "$sum_objdump" ] && [ "$present" -eq "$sum_present" ] || fail "the total row is not the sum of the rows"

status=0
"$tool" --objdump "$objdump" --min-total 100.01 "$1" >/dev/null || status=$?
[ "$status" -eq 1 ] || fail "an unreachable threshold gave status $status, not 1"

"$tool" --help | grep -q 'int3' || fail "--help does not say what counts as padding"
echo "check_objcompare: the table is complete"
