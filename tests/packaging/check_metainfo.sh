#!/usr/bin/env bash
# The AppStream metadata validates offline, and its newest release is the
# version being built (a version bump without a release entry fails here).
set -euo pipefail
source "$(dirname "$0")/common.sh"
metainfo=$1
version=$2
require_command appstreamcli appstream

appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metadata"

# AppStream lists releases newest first.
newest=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "newest release in the metadata is '$newest', the build is $version"
