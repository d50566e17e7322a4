# Run by ctest before the tests of one executable (TEST_INCLUDE_FILES): lists the executable's GoogleTest cases and
# registers them in batches, each a run of one process over consecutive cases of one suite. A process of a
# sanitizer build costs about a second of start and exit (loading, the leak scan); short cases share it. A case
# whose cost (Tests/ctest-costs.txt, seconds, from an earlier run) is unknown counts as a second. With
# TAVELIN_TEST_ALONE set in the environment every case runs alone, under its own name (for ctest -R).
#
# Expects: exe, directory (where the tests run), label, timeout (seconds for one case), costs (the committed cost
# file), budget (seconds a batch may hold; 0 runs every case alone), out (the generated test list),
# listed (the case list the build wrote), and optionally environment, serial (with timed_processors: a timed window
# test) and resource_lock.

if(NOT EXISTS "${exe}")
    # a build of some targets only (the quick lane): the groups it built still run
    return()
endif()
if(NOT EXISTS "${out}" OR "${exe}" IS_NEWER_THAN "${out}" OR "${costs}" IS_NEWER_THAN "${out}")
    # the build writes the case list when it links the executable (Tests/list_test_cases.cmake), in parallel: listing
    # here, one executable after another, held ctest's start for about 30 s under the sanitizers
    if(NOT EXISTS "${listed}" OR "${exe}" IS_NEWER_THAN "${listed}")
        message(FATAL_ERROR "${exe} has no case list newer than itself (${listed}): build the tests again")
    endif()
    file(READ "${listed}" listing)

    # case costs by name; names hold only letters, digits, '_', '/' and '.'
    if(EXISTS "${costs}")
        file(STRINGS "${costs}" cost_lines REGEX "^[A-Za-z0-9_/.]+ [0-9]+ [0-9.]+$")
        foreach(line IN LISTS cost_lines)
            string(REPLACE " " ";" fields "${line}")
            list(GET fields 0 name)
            list(GET fields 2 seconds)
            set("cost_${name}" "${seconds}")
        endforeach()
    endif()

    set(script "")
    set(batch "")
    set(batch_cost 0)
    set(batch_suite "")
    set(batch_number 0)
    macro(flush_batch)
        list(LENGTH batch count)
        if(count GREATER 0)
            if(count EQUAL 1)
                set(name "${batch}")
            else()
                math(EXPR batch_number "${batch_number} + 1")
                list(GET batch 0 first)
                set(name "${first}+${count}")
            endif()
            string(REPLACE ";" ":" filter "${batch}")
            math(EXPR batch_timeout "${timeout} + 3 * ${batch_cost}")
            string(APPEND script "add_test([=[${name}]=] [=[${exe}]=] [=[--gtest_filter=${filter}]=])\n")
            string(APPEND script "set_tests_properties([=[${name}]=] PROPERTIES LABELS [=[${label}]=] "
                "TIMEOUT ${batch_timeout} WORKING_DIRECTORY [=[${directory}]=]")
            if(environment)
                string(APPEND script " ENVIRONMENT [=[${environment}]=]")
            endif()
            if(serial)
                # the timed tests run one at a time: a short one left to the end of the run, when ctest starts the
                # cheapest tests, holds the run's last seconds with most cores idle
                string(APPEND script " PROCESSORS ${timed_processors} COST 60")
            endif()
            if(resource_lock)
                string(APPEND script " RESOURCE_LOCK [=[${resource_lock}]=]")
            endif()
            if(count EQUAL 1)
                # a lone case may report itself skipped; in a batch the others' results must still count
                string(APPEND script " SKIP_REGULAR_EXPRESSION [=[\\[  SKIPPED \\]]=]")
            endif()
            string(APPEND script ")\n")
        endif()
        set(batch "")
        set(batch_cost 0)
    endmacro()

    # a parameter printed with a semicolon would split its line
    string(REPLACE ";" "," listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suite "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^([^ #][^ ]*\\.)( |$)")
            set(suite "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^  ([^ ]+)" AND suite)
            set(test "${suite}${CMAKE_MATCH_1}")
            set(cost 1)
            if(DEFINED "cost_${test}")
                set(cost "${cost_${test}}")
            endif()
            # whole seconds keep math() happy; a fraction rounds up
            string(REGEX REPLACE "\\..*" "" whole "${cost}")
            if(NOT cost STREQUAL whole)
                math(EXPR whole "${whole} + 1")
            endif()
            math(EXPR after "${batch_cost} + ${whole}")
            if(NOT suite STREQUAL batch_suite OR (batch AND after GREATER budget))
                flush_batch()
                set(batch_suite "${suite}")
                set(after "${whole}")
            endif()
            list(APPEND batch "${test}")
            set(batch_cost "${after}")
        endif()
    endforeach()
    flush_batch()
    file(WRITE "${out}" "${script}")
endif()
include("${out}")
