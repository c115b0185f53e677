#!/usr/bin/env bash
# scripts/format and scripts/check-format on a small tree of their own: a source in the tree's style
# passes the check; one in another style fails it, named with its count of lines, and passes once
# formatted; a table of nested rows and a chain of conditionals stay as written with --keep-breaks
# (without it the rows are joined into one line). Usage: format_test.sh <tree>
set -euo pipefail
tree=$(cd "$1" && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir -p "$copy/scripts/lib" "$copy/src"
cp "$tree/.clang-format" "$copy/"
cp "$tree/scripts/format" "$tree/scripts/check-format" "$copy/scripts/"
cp "$tree/scripts/lib/sources.sh" "$tree/scripts/lib/keep-breaks.py" "$copy/scripts/lib/"
cd "$copy"
cat >src/Styled.cpp <<'CPP'
int Twice (int x)
{
    if (x > 0)
    {
        return x * 2;
    }
    return Other (x, [] (int y) { return y; });
}
CPP
cat >src/Other.cpp <<'CPP'
int Twice(int x) {
    return x*2;
}
CPP
cat >src/Table.cpp <<'CPP'
struct Case
{
    int a, b;
};
const Case cases[] = { { 1, 2 }, { 3, 4 }, { 5, 6 }, { 7, 8 }, { 9, 10 }, { 11, 12 }, { 13, 14 }, { 15, 16 },
                       { 17, 18 }, { 19, 20 }, { 21, 22 }, { 23, 24 }, { 25, 26 }, { 27, 28 }, { 29, 30 } };
int Pick (int i)
{
    return i == 0 ? 1 : i == 1 ? 2 : i == 2 ? 3 : 4;
}
CPP
git init -q . && git add -A
status=0
fail() { echo "$1"; status=1; }
./scripts/check-format src/Styled.cpp >out 2>&1 || { fail "red on a source in the tree's style:"; cat out; }
if ./scripts/check-format >out 2>&1; then
  fail "green with a source in another style"
elif ! grep -qE '^[1-9][0-9]* src/Other.cpp$' out || grep -q 'src/Styled.cpp' out; then
  fail "red, but not naming src/Other.cpp alone with its count of lines:"; cat out
fi
cp src/Table.cpp written
./scripts/format src/Table.cpp
[ "$(grep -c '{ 17, 18 }' src/Table.cpp)" = 1 ] && ! grep -q '^ *{ 17, 18 }' src/Table.cpp \
  || fail "the table's rows were not joined without --keep-breaks (the check below shows nothing)"
cp written src/Table.cpp
./scripts/format --keep-breaks >/dev/null 2>&1
./scripts/check-format >out 2>&1 || { fail "red after scripts/format --keep-breaks:"; cat out; }
grep -v 'clang-format o' src/Table.cpp | diff written - >out || { fail "the table or the conditionals changed:"; cat out; }
[ "$(grep -c '// clang-format off' src/Table.cpp)" = 2 ] || { fail "not two kept places:"; cat src/Table.cpp; }
grep -q '^int Twice (int x)$' src/Other.cpp || { fail "src/Other.cpp not formatted:"; cat src/Other.cpp; }
exit $status
