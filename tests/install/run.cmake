# Installs the build tree into a fresh prefix, then configures, builds and
# runs a small outside project (consumer/) that finds the package there.
# Variables: BUILD_DIR, CONSUMER_DIR, WORK_DIR, GENERATOR, CXX, CXX_FLAGS.
#
# With DEMO_SCRIPT (and SOURCE_DIR) in place of BUILD_DIR and CONSUMER_DIR, the
# tree is a fresh release tree of SOURCE_DIR, configured as the demo script
# configures it, in which only the targets that script builds are built. Their
# outputs only need to exist for the install: tools that make each output an
# empty file (stand-in-tool) take the place of the compiler, the linker and
# the archiver, so the tree builds in seconds. Nothing is built against it.
file(REMOVE_RECURSE ${WORK_DIR})
function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

if(DEMO_SCRIPT)
  file(READ ${DEMO_SCRIPT} demo)
  if(NOT demo MATCHES "cmake --build [^\n]* --target (([A-Za-z_][A-Za-z0-9_-]* ?)+)")
    message(FATAL_ERROR "no `cmake --build ... --target` line in ${DEMO_SCRIPT}")
  endif()
  string(STRIP "${CMAKE_MATCH_1}" targets)
  separate_arguments(targets UNIX_COMMAND "${targets}")
  set(tool ${CMAKE_CURRENT_LIST_DIR}/stand-in-tool)
  set(BUILD_DIR ${WORK_DIR}/tree)
  step("configure the tree" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G ${GENERATOR}
       -DCMAKE_BUILD_TYPE=Release -DOVIX_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER=${CXX}
       -DCMAKE_CXX_COMPILER_LAUNCHER=${tool} -DCMAKE_CXX_LINKER_LAUNCHER=${tool}
       -DCMAKE_AR=${tool} -DCMAKE_RANLIB=${tool})
  step("build ${targets}" ${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel 2 --target ${targets})
endif()

step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
foreach(f bin/loginctl-host bin/comreg bin/sim-recorder bin/ovix-archive lib/ovix/libtolvaris_login.so
          lib/cmake/Ovix/OvixConfig.cmake include/ovix/core/text/G2String.h)
  if(NOT EXISTS ${WORK_DIR}/prefix/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

if(CONSUMER_DIR)
  step("configure" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
       -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_FLAGS=${CXX_FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}
       -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix)
  step("build" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  step("run" ${WORK_DIR}/build/consumer)
  if(NOT output MATCHES "^ovix [0-9]+\\.[0-9]+\\.[0-9]+: 0412")
    message(FATAL_ERROR "unexpected output: ${output}")
  endif()
  message(STATUS "${output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
