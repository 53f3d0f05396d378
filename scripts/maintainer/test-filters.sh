# Sourced by the scripts that run a chosen part of a GoogleTest executable. A filter
# pattern that matches no test (a renamed suite, a typo) would pass having run nothing.

# Fails unless every pattern of the filter's positive part matches at least one test of
# the executable.
#   require_filter_matches EXECUTABLE 'Suite*:Other*'
require_filter_matches() {
    local executable="$1" filter="$2" pattern listed
    local -a patterns
    IFS=: read -ra patterns <<< "${filter%%-*}"

    for pattern in "${patterns[@]}"; do
        listed="$("$executable" --gtest_list_tests --gtest_filter="$pattern")" || return 1
        if ! grep -q '^  ' <<< "$listed"; then
            echo "error: the test filter '$pattern' matches no test of $(basename "$executable")" >&2
            return 1
        fi
    done
}
