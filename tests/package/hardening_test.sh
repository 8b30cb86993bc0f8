#!/usr/bin/env bash
# Checks that each program given is built hardened: a position-independent executable, its
# relocations bound at start and read-only after (full RELRO with BIND_NOW), stack canaries and
# checked buffer functions.
#
#   hardening_test.sh PROGRAM...
set -euo pipefail
status=0
for program in "$@"; do
  [ -n "$program" ] || continue
  fail() { echo "$program: $1"; status=1; }
  readelf -h "$program" | grep -q 'Type:[[:space:]]*DYN' || fail "not a position-independent executable"
  readelf -lW "$program" | grep -q 'GNU_RELRO' || fail "no read-only relocations (RELRO)"
  readelf -dW "$program" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "relocations not bound at start (BIND_NOW)"
  symbols=$(readelf --dyn-syms -W "$program")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
  grep -Eq '__[a-z_]+_chk(@|[[:space:]]|$)' <<<"$symbols" || fail "no checked buffer functions (_FORTIFY_SOURCE)"
  echo "$program: checked"
done
exit $status
