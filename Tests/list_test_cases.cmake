# Run by the build after it links a test executable: writes the executable's GoogleTest case list to OUT, where
# Tests/add_test_batches.cmake reads it when ctest starts. The lists are written in parallel with the rest of the
# build instead of one after another at ctest's start.
#
# Expects: EXE (the test executable), OUT (the list file).

# listing is no test: the exit-time leak scan only costs time here
set(ENV{ASAN_OPTIONS} "detect_leaks=0:detect_container_overflow=0")
execute_process(COMMAND "${EXE}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()
# written whole or not at all: a list cut short would leave cases out of the run
file(WRITE "${OUT}.part" "${listing}")
file(RENAME "${OUT}.part" "${OUT}")
