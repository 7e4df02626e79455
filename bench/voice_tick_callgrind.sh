#!/usr/bin/env bash
# Repeatable cost of one 20 ms voice tick (1 sender, 10 receivers): callgrind instruction counts over
# 200 ticks in steady state, divided per tick, with the share of the large parts. Needs valgrind.
#   bench/voice_tick_callgrind.sh [--smoke]   (--smoke: 10 ticks, only to show that it runs)
set -euo pipefail
build_dir=${KESTRION_BUILD_DIR:-build}
binary="$build_dir/bench_voice_tick"
ticks=200
[ "${1:-}" != "--smoke" ] || ticks=10
if ! command -v valgrind >/dev/null || ! command -v callgrind_annotate >/dev/null; then
  echo "valgrind is not installed; skipping"
  exit 0
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/callgrind.out" \
  "$binary" --callgrind-ticks=$ticks >/dev/null 2>"$out/valgrind.log"
callgrind_annotate --inclusive=yes --threshold=100 "$out/callgrind.out" >"$out/annotated.txt" 2>/dev/null
total=$(grep -m1 'PROGRAM TOTALS' "$out/annotated.txt" | awk '{gsub(",", "", $1); print $1}')
part() {
  grep -m1 -E "[^A-Za-z_]$1[ (]" "$out/annotated.txt" | awk '{gsub(",", "", $1); print $1}'
}
printf 'instructions per tick: %d (over %d ticks)\n' $((total / ticks)) "$ticks"
for name in opus_encode_float opus_decode_float crypto_aead_xchacha20poly1305_ietf_decrypt \
            crypto_aead_xchacha20poly1305_ietf_encrypt kestrion::audio::mix_scaled_into; do
  count=$(part "$name" || true)
  if [ -n "$count" ]; then
    printf '  %-48s %10d per tick  (%4.1f%%)\n' "$name" $((count / ticks)) \
      "$(awk -v a="$count" -v b="$total" 'BEGIN { print 100 * a / b }')"
  fi
done
