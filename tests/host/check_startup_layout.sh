#!/usr/bin/env bash
# The functions start-up runs (app/startup_order.txt) sit together in data/app.so: of those the
# library still has, at least 80 % lie in one stretch no longer than their total size plus a
# quarter and 64 KiB. Static initialisers and cold parts live in sections of their own and
# make up the rest. Without the ordered layout they spread over the whole code.
#   check_startup_layout.sh <nm> <app.so> <startup_order.txt>
set -euo pipefail
nm="$1" module="$2" order="$3"
# "address size" of each listed function the library has, by address (decimal).
found="$("$nm" -S --radix=d --defined-only "$module" | awk -v order="$order" '
  BEGIN { while ((getline line < order) > 0) wanted[line] = 1 }
  NF == 4 && ($3 ~ /^[tTwW]$/) && ($4 in wanted) && !($4 in seen) { seen[$4] = 1; print $1 + 0, $2 + 0 }
' | sort -n)"
echo "$found" | awk '
  { n++; addr[n] = $1; total += $2 }
  END {
    if (n < 100) { printf "only %d of the listed functions are in the library\n", n; exit 1 }
    window = total * 1.25 + 65536
    best = 0; j = 1
    for (i = 1; i <= n; i++) {
      while (addr[i] - addr[j] > window) j++
      if (i - j + 1 > best) best = i - j + 1
    }
    printf "%d listed functions (%d bytes); %d of them within %d bytes\n", n, total, best, window
    if (best < 0.8 * n) { print "start-up functions are scattered over the library"; exit 1 }
  }'
