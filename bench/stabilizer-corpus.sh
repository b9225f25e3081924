#!/usr/bin/env bash
# stabilizer-corpus.sh ANALYZE_TOOL AUDIO_DIR LABELS
# Runs the offline analysis with the stabilizer (--stabilize) over every rendered corpus piece and
# prints a Markdown report: per piece the seconds until the first lock, the key it locked, the
# label, whether they agree, how many times the lock switched afterwards, and how many estimates
# reached the default confidence floor of 0.7 (the others never enter the stabilizer's window).
set -euo pipefail
tool=$1; audio=$2; labels=$3
agree=0; locked=0; total=0
echo '| piece | label | first lock (s) | locked key | labelled key? | later switches | estimates ≥ 0.7 |'
echo '|---|---|---:|---|---|---:|---:|'
while IFS=$'\t' read -r file key _rest; do
  [ "$file" = file ] && continue
  wav="$audio/${file%.mid}.wav"
  [ -f "$wav" ] || { echo "missing $wav" >&2; exit 1; }
  out=$("$tool" --stabilize "$wav")
  locks=$(printf '%s\n' "$out" | awk -F'\t' '$1 == "LOCK" {print $2 "\t" $3}')
  floor=$(printf '%s\n' "$out" | awk -F'\t' '$1 !~ /^(#|LOCK)/ {n++; if ($3 >= 0.7) a++} END {printf "%d of %d", a, n}')
  total=$((total + 1))
  if [ -z "$locks" ]; then
    printf '| %s | %s | – | none | no | 0 | %s |\n' "${file%.mid}" "$key" "$floor"
    continue
  fi
  locked=$((locked + 1))
  first=$(printf '%s\n' "$locks" | head -n 1)
  seconds=${first%%$'\t'*}; first_key=${first#*$'\t'}
  switches=$(($(printf '%s\n' "$locks" | wc -l) - 1))
  verdict=no
  [ "$first_key" = "$key" ] && { verdict=yes; agree=$((agree + 1)); }
  printf '| %s | %s | %s | %s | %s | %d | %s |\n' "${file%.mid}" "$key" "$seconds" "$first_key" "$verdict" "$switches" "$floor"
done < "$labels"
echo
echo "Pieces with a lock: $locked of $total; first lock is the labelled key: $agree of $total."
