#!/usr/bin/env bash
# Runs example_crypt and checks its output with openssl: `openssl enc -d -aes-256-cbc` with the
# printed key and the stored IV gives the input back, and sha256sum agrees with the digest.
source "$(dirname "$0")/common.sh"
require openssl openssl
"$example" "$input" "$work" | tee "$work/out.txt"
key=$(sed -n 's/^key //p' "$work/out.txt")
base="$work/$(basename "$input")"
iv=$(od -An -tx1 -v "$base.iv" | tr -d ' \n')
[ "$iv" = "$(sed -n 's/^iv //p' "$work/out.txt")" ]
openssl enc -d -aes-256-cbc -K "$key" -iv "$iv" -in "$base.enc" | cmp - "$input"
# And the other way: what openssl encrypts, the Crypt object's output matches byte for byte.
openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$input" | cmp - "$base.enc"
[ "$(sed -n 's/^sha256 //p' "$work/out.txt")" = "$(sha256sum "$input" | cut -d' ' -f1)" ]
echo "openssl decrypts the example's output and sha256sum agrees"
