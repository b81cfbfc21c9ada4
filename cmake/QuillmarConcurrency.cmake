# quillmar_concurrency_test(<test>)
#
# Puts a registered test under the label "concurrency", which the ThreadSanitizer build runs
# (scripts/test --tsan). The test fails when it runs no test at all (a filter that matches
# nothing) and when ThreadSanitizer reports anything, also from a child process whose exit code
# the test does not see. ThreadSanitizer reads the tree's suppressions (V8's own threads only);
# options given in TSAN_OPTIONS come after them and win.
function(quillmar_concurrency_test test)
  set_property(TEST ${test} APPEND PROPERTY LABELS concurrency)
  set_property(TEST ${test} APPEND PROPERTY FAIL_REGULAR_EXPRESSION
    "\\[==========\\] Running 0 tests from" "WARNING: ThreadSanitizer")
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
    "TSAN_OPTIONS=path_list_prepend:suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")
endfunction()
