#!/usr/bin/env bash
# scripts/test must stop with a clear error when its private database cannot
# start, before building or running anything; and a database test must fail,
# not skip, when RAVELIN_REQUIRE_TEST_DB=1 (which scripts/test sets) and no
# database is named.
#
#   test-without-database.sh DATABASE_TEST_EXECUTABLE
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
database_test=$1

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A server program that exits at once stands for a server that cannot start.
out=$(RAVELIN_MARIADBD=/bin/false timeout 240 "$root/scripts/test" 2>&1)
code=$?
if [[ $code -eq 0 ]]; then
  fail "scripts/test exited 0 although its database did not start"
elif [[ $code -eq 124 ]]; then
  fail "scripts/test did not end within 240 s"
fi
grep -q "test: the private MariaDB server did not start; no test was run" <<<"$out" ||
  fail "scripts/test gave no clear error:"$'\n'"$out"
if grep -q "^== build" <<<"$out"; then
  fail "scripts/test went on to build and test without its database"
fi

without_database=(env -u RAVELIN_TEST_DB_HOST -u RAVELIN_TEST_DB_PORT -u RAVELIN_TEST_DB_USER
                  -u RAVELIN_TEST_DB_PASSWORD -u RAVELIN_TEST_DB_NAME)
if "${without_database[@]}" RAVELIN_REQUIRE_TEST_DB=1 "$database_test" >/dev/null 2>&1; then
  fail "a database test passed without a database although one was required"
fi
# Run by hand without a database, the same test skips.
"${without_database[@]}" -u RAVELIN_REQUIRE_TEST_DB "$database_test" >/dev/null 2>&1 ||
  fail "a database test run by hand without a database did not skip"

[[ $failures -eq 0 ]] && echo "PASS"
exit $((failures > 0))
