#!/bin/sh
# Checks the dynamic symbols that liborv.so defines against what drivers may
# link. Run by the export tests (orv_add_export_test in tests/CMakeLists.txt):
#
#   checkExports.sh NM LIBRARY [CHECK...]
#
# Each check is matched against the demangled names, each name once (the
# complete and base-object constructors demangle alike). Patterns are grep
# basic regular expressions; all but --internal are anchored at the start of
# the name.
#   --handle CLASS N           N vtables, N typeinfos and N assignments of the
#                              handle class (one per instance) and no destructor
#   --whole CLASS N            the same, for a class exported with its destructor
#   --count PATTERN N          exactly N names begin with PATTERN
#   --present PATTERN          at least one name begins with PATTERN
#   --record RECORD            no member of the argument record RECORD
#   --internal PATTERN         no name contains PATTERN
# Every failed check is reported; the exit status is 1 if any failed.
nm="$1"
library="$2"
shift 2
names=$("$nm" -D -C --defined-only "$library" | cut -d' ' -f3- | sort -u) || {
    echo "cannot read the symbols of $library" >&2
    exit 2
}

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Number of names matching the (anchored) pattern.
countOf() {
    printf '%s\n' "$names" | grep -c -e "^$1"
}

expectCount() {
    found=$(countOf "$1")
    [ "$found" -eq "$2" ] || fail "$2 names beginning with '$1' expected, $found found"
}

expectHandle() {
    expectCount "vtable for $1\$" "$2"
    expectCount "typeinfo for $1\$" "$2"
    expectCount "$1::operator=(" "$2"
}

while [ $# -gt 0 ]; do
    case "$1" in
    --handle)
        expectHandle "$2" "$3"
        expectCount "$2::~" 0
        shift 3 ;;
    --whole)
        expectHandle "$2" "$3"
        shift 3 ;;
    --count)
        expectCount "$2" "$3"
        shift 3 ;;
    --present)
        [ "$(countOf "$2")" -gt 0 ] || fail "no name begins with '$2'"
        shift 2 ;;
    --record)
        expectCount "\\(vtable for \\|typeinfo for \\|typeinfo name for \\)\\?$2::" 0
        shift 2 ;;
    --internal)
        leaked=$(printf '%s\n' "$names" | grep -e "$2")
        [ -z "$leaked" ] || fail "internal '$2' exported: $(printf '%s\n' "$leaked" | head -n 3)"
        shift 2 ;;
    *)
        echo "unknown check: $1" >&2
        exit 2 ;;
    esac
done

[ "$failures" -eq 0 ] || exit 1
echo "exports as expected"
