# Installs a build tree into a fresh prefix and checks what the package
# holds; then configures, builds and runs the example project (EXAMPLE_DIR)
# against that prefix, as another project would, and checks its output.
# Then units that include only the headers of the calls they make compile
# against the prefix: every indented block of PAGE, a Markdown page, that
# starts with an #include, and every .cpp of UNITS_DIR.
# Variables: BUILD_DIR, EXAMPLE_DIR, PAGE, UNITS_DIR, WORK_DIR, GENERATOR, CXX,
# CXX_FLAGS.
#
# With DEMO_SCRIPT (and SOURCE_DIR) in place of BUILD_DIR and EXAMPLE_DIR, the
# tree is a fresh release tree of SOURCE_DIR, configured as the demo script
# configures it, in which only the targets that script builds are built. Their
# outputs only need to exist for the install: tools that make each output an
# empty file (stand-in-tool) take the place of the compiler, the linker and
# the archiver, so the tree builds in seconds. Nothing is built against it.
file(REMOVE_RECURSE ${WORK_DIR})
# Each step reads nothing: its input is /dev/null, whatever the test's is.
function(step what)
  execute_process(COMMAND ${ARGN} INPUT_FILE /dev/null RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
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

if(EXAMPLE_DIR)
  step("configure the example" ${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
       -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_FLAGS=${CXX_FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}
       -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix)
  step("build the example" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  step("run the example" ${WORK_DIR}/build/product-setup ${WORK_DIR}/setup.ovx)
  # The package's version, the catalogue's class for the model code with the
  # codes from kind to model, a set made for its four cameras, and the file
  # read back into the same class and set.
  set(product "G2ProductInfo_M370001 type=2, vendor=1, model=\\[5000, 370000, 370001\\]")
  foreach(line "^Ovix [0-9]+\\.[0-9]+\\.[0-9]+\n" "\nproduct: ${product}" "\nset: product 370001, 4 camera streams,"
               "\nread back: ${product}" "\n[^\n]*setup.ovx: read back as written\n$")
    if(NOT output MATCHES "${line}")
      message(FATAL_ERROR "the example's output lacks \"${line}\":\n${output}")
    endif()
  endforeach()
  message(STATUS "${output}")
endif()

set(dir ${WORK_DIR}/units)
set(units "")
if(PAGE)
  file(READ ${PAGE} text)
  # The text's semicolons and brackets stay out of CMake's list handling.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REGEX MATCHALL "\n    #include[^\n]*(\n(    [^\n]*)?)*" blocks "${text}")
  if(NOT blocks)
    message(FATAL_ERROR "${PAGE} holds no block that starts with an #include")
  endif()
  foreach(block IN LISTS blocks)
    # A block starts with the newline before its #include, which is on the
    # line after the one that newline ends; a #line directive makes the
    # compiler name the page's lines.
    string(FIND "${text}" "${block}" at)
    string(SUBSTRING "${text}" 0 ${at} before)
    string(REGEX MATCHALL "\n" lines "${before}\n\n")
    list(LENGTH lines line)
    string(REGEX REPLACE "\n    " "\n" block "${block}")
    string(REPLACE "<semicolon>" ";" block "${block}")
    string(REPLACE "<open>" "[" block "${block}")
    string(REPLACE "<close>" "]" block "${block}")
    list(LENGTH units n)
    file(WRITE ${dir}/block${n}.cpp "#line ${line} \"${PAGE}\"${block}")
    list(APPEND units ${dir}/block${n}.cpp)
  endforeach()
endif()
if(UNITS_DIR)
  file(GLOB files ${UNITS_DIR}/*.cpp)
  list(APPEND units ${files})
endif()
if(units)
  # Compiled only: the units show that the headers they include suffice.
  file(WRITE ${dir}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.25)\nproject(units LANGUAGES CXX)\n"
       "find_package(Ovix 0.1 REQUIRED)\nadd_library(units OBJECT ${units})\n"
       "target_link_libraries(units PRIVATE Ovix::client)\n")
  step("configure the units" ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build -G ${GENERATOR}
       -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix)
  step("compile the units" ${CMAKE_COMMAND} --build ${dir}/build --parallel 2)
endif()
file(REMOVE_RECURSE ${WORK_DIR})
