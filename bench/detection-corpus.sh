#!/usr/bin/env bash
# detection-corpus.sh ANALYZE_TOOL AUDIO_DIR LABELS
# Runs the offline analysis over every rendered corpus piece and prints, per piece, the most
# frequent key among its estimates next to its label, then how many agree.
set -euo pipefail
tool=$1; audio=$2; labels=$3
agree=0; total=0
printf 'piece\tlabel\tmost frequent\tshare\treal-time factor\n'
while IFS=$'\t' read -r file key _rest; do
  [ "$file" = file ] && continue
  wav="$audio/${file%.mid}.wav"
  [ -f "$wav" ] || { echo "missing $wav" >&2; exit 1; }
  out=$("$tool" "$wav")
  top=$(printf '%s\n' "$out" | awk -F'\t' '!/^#/ {n[$2]++; t++} END {for (k in n) if (n[k] > best) {best = n[k]; bk = k}; printf "%s\t%.2f", bk, best / t}')
  rtf=$(printf '%s\n' "$out" | awk -F'\t' '/^# real-time factor/ {print $2}')
  printf '%s\t%s\t%s\t%s\n' "${file%.mid}" "$key" "$top" "$rtf"
  total=$((total + 1)); [ "${top%%$'\t'*}" = "$key" ] && agree=$((agree + 1))
done < "$labels"
echo "agree with the label: $agree of $total"
