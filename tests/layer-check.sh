#!/usr/bin/env bash
# The feed client's layers, lowest first: a file includes files of its own layer or of lower ones,
# never of a higher one; and a public header (include/omba/feed) includes no private one.
#
#   base      the snapshot, errors, outcomes, warnings, the budget, the digest, text conversion
#   reading   decoding an answer's body, the reader, the report
#   exchange  the HTTP exchange and its connection
#   query     the query of the feed, its address, credentials and the module
#
# Every header and source file of feed/ stands in the table: a new one fails the check until it
# is given its layer. Includes from outside feed/ (omba/common, the project's information) are
# not looked at.
#
# Usage: tests/layer-check.sh FEED_DIR
set -euo pipefail
feed=${1:?usage: layer-check.sh FEED_DIR}

declare -A layer=(
  [ChannelKinds.h]=0 [Snapshot.h]=0 [Snapshot.cpp]=0 [SnapshotStorage.h]=0 [FeedError.h]=0 [Outcome.h]=0
  [Warnings.h]=0 [Warnings.cpp]=0 [AnswerBudget.h]=0 [AnswerBudget.cpp]=0 [Md5.h]=0 [Md5.cpp]=0
  [DigestBytes.h]=0 [Iconv.h]=0 [Iconv.cpp]=0 [TextSafety.h]=0 [TextSafety.cpp]=0

  [BodyDecoding.h]=1 [BodyDecoding.cpp]=1 [AnswerBounds.h]=1 [AnswerBounds.cpp]=1
  [ParserSession.h]=1 [ParserSession.cpp]=1 [ReadFailure.h]=1 [ReadFailure.cpp]=1
  [SnapshotBuilder.h]=1 [SnapshotBuilder.cpp]=1 [SnapshotReader.h]=1 [SnapshotReader.cpp]=1
  [FeedElements.h]=1 [ReportLayout.h]=1 [Report.h]=1 [Report.cpp]=1

  [ExchangeLimits.h]=2 [FeedConnection.h]=2 [FeedConnection.cpp]=2 [FeedConnectionHandles.h]=2
  [HttpExchange.h]=2 [HttpExchange.cpp]=2

  [Query.h]=3 [Query.cpp]=3 [FeedAddress.h]=3 [FeedAddress.cpp]=3 [Credentials.cpp]=3
  [FeedModule.h]=3 [FeedModule.cpp]=3 [FeedModuleLoader.h]=3 [FeedModuleLoader.cpp]=3
)
names=(base reading exchange query)

failed=0
fail() {
  echo "layer-check: $*" >&2
  failed=1
}

shopt -s nullglob
for file in "$feed"/src/*.h "$feed"/src/*.cpp "$feed"/include/omba/feed/*.h; do
  name=${file##*/}
  if [ -z "${layer[$name]:-}" ]; then
    fail "$file stands in no layer"
    continue
  fi
  public=no
  case $file in "$feed"/include/*) public=yes ;; esac
  while IFS= read -r included; do
    case $included in
      omba/feed/*) target=${included#omba/feed/} ;;
      omba/*) continue ;;
      *)
        if [ $public = yes ]; then
          fail "$file, a public header, includes the private \"$included\""
          continue
        fi
        target=$included
        ;;
    esac
    if [ -z "${layer[$target]:-}" ]; then
      fail "$file includes \"$included\", which stands in no layer"
    elif [ "${layer[$target]}" -gt "${layer[$name]}" ]; then
      fail "$file (${names[${layer[$name]}]}) includes \"$included\" (${names[${layer[$target]}]})"
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done
exit $failed
