#!/usr/bin/env bash
# Runs example_xml and has xmllint check the document it saved: well-formed, in Latin-1, with the
# change made.
source "$(dirname "$0")/common.sh"
require xmllint libxml2-utils
"$example" "$input" "$work"
xmllint --noout "$work/order.xml"
[ "$(xmllint --xpath 'string(//line[@sku="B-7"]/qty)' "$work/order.xml")" = 6 ]
[ "$(xmllint --xpath 'string(//line[@sku="B-7"]/@note)' "$work/order.xml")" = "deliver by the side door" ]
echo "xmllint reads the saved document and sees the change"
