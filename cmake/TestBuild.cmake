# How the GoogleTest executables are compiled, and the label that marks long tests.
#
# Optimization of the test sources. The test drivers (the sources under tests/: assertions,
# fixtures, reference models, program runners) take most of a build's compile time, and their
# optimizer passes most of that: one end-to-end test source takes about 19 s at -O3 and 12 s at
# -O1 with g++, and 73 s at -O1 but 23 s at -O0 with AddressSanitizer and UndefinedBehaviorSanitizer
# (g++ 12, one core). So the test sources are compiled at -O1 in optimized builds and at -O0 in
# Debug builds, sanitizer builds included, whose other code cmake/Sanitizers.cmake raises to -O1.
# The libraries and programs the tests exercise keep the build's own optimization and
# instrumentation; a test source at -O0 is still instrumented, so the sanitizers check the test
# code as before. Applied with add_compile_options() in tests/ and to the test helpers of
# tests/support/, after the build's own flags, so it overrides their -O level for those sources.
#
# A test whose own code does most of its work (it generates and checks millions of random words
# itself) sets the target property FACTORIZER_COMPUTING_TEST to ON and keeps the build's own
# level: at -O0 the kernel sweep runs 29 s instead of 8 s under AddressSanitizer and 28 s instead
# of 14 s under ThreadSanitizer. (A target's own -O1 after the -O0 would not do: CMake drops
# repeated options, and the sanitizer builds' -O1 already comes first.)
set(FACTORIZER_TEST_OPTIMIZATION
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:FACTORIZER_COMPUTING_TEST>>>:$<IF:$<CONFIG:Debug>,-O0,-O1>>)

# Long tests. A test that runs for tens of seconds (a problem of gigabytes, say) carries the CTest
# label "long": the test command of the README runs it once, and the CI checks that run the suite
# again (kernel variants, sanitizers, ThreadSanitizer) exclude it with `ctest -LE long`. The
# label is set with the test, for a GoogleTest case by discovering it on its own:
#
#   gtest_discover_tests(storage_tests TEST_FILTER "-HugeMatrix.*")
#   gtest_discover_tests(storage_tests TEST_FILTER "HugeMatrix.*" PROPERTIES LABELS long)
#
# and for a plain test with set_tests_properties(NAME PROPERTIES LABELS long).
