# Run after a test program links (cmake -P): writes OUT, the CTest entries of
# the program EXE, one per test suite. An entry runs the suite's tests in one
# process and is named "<DISPLAY>.<suite>".
#
#   -D EXE=<program> -D DISPLAY=<name prefix> -D OUT=<file> -D WORKDIR=<dir>
#   -D TIMEOUT=<seconds for one test> -D STATE=<XDG_STATE_HOME of the tests>
#
# A suite's limit is the limit of one test plus a fifteenth of it for every
# further test: it only catches a hang.

execute_process(COMMAND ${EXE} --gtest_list_tests
                WORKING_DIRECTORY ${WORKDIR}
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors
                RESULT_VARIABLE status
                TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}):\n${errors}")
endif()

# Only the names are needed: a parameter's text after "#" may hold what a
# CMake list cannot.
string(REGEX REPLACE "[][;\\\\]" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    list(APPEND suites ${suite})
    set(count_${suite} 0)
  elseif(suite AND line MATCHES "^  [^ ]")
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()
if(NOT suites)
  message(FATAL_ERROR "${EXE} lists no test")
endif()

set(text "")
foreach(suite IN LISTS suites)
  math(EXPR limit "${TIMEOUT} + (${count_${suite}} - 1) * ${TIMEOUT} / 15")
  set(name "${DISPLAY}.${suite}")
  string(APPEND text
    "add_test([=[${name}]=] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT ${limit}"
    " ENVIRONMENT [==[XDG_STATE_HOME=${STATE}]==] ENVIRONMENT_MODIFICATION [==[OVIX_LOCAL_PROXY_PORT=set:0]==])\n")
endforeach()
file(WRITE ${OUT} "${text}")
