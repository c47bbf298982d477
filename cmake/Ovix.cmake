# Build helpers shared by every folder.

set(OVIX_WARNINGS -Wall -Wextra -Werror)
# GCC 12 at -O3 reports overlapping copies inside std::string's operator+
# that cannot happen (GCC bug 105329); the warning is useless there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND OVIX_WARNINGS -Wno-restrict)
endif()
# The model family files are parsed at compile time; the largest needs more
# constant-evaluation steps than clang's default allows (gcc's limit is far
# above it).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-fconstexpr-steps=33554432)
endif()

# Test builds (sanitizers on) link the ovix libraries as shared libraries:
# over a hundred test programs then hold only their own code, which keeps the
# build small on disk and quick to link. Archives there are thin (they name
# the objects instead of copying them). A module links ovix_<lib>${OVIX_STATIC}.
if(OVIX_SANITIZE)
  set(ovix_shared_default ON)
else()
  set(ovix_shared_default OFF)
endif()
option(OVIX_SHARED_LIBS "Build the ovix libraries as shared libraries" ${ovix_shared_default})
set(OVIX_STATIC "")
if(OVIX_SHARED_LIBS)
  set(OVIX_STATIC "_static")
  set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

# ovix_library(<name> [EXCLUDE <subfolders...>] DEPS <libs...>): one static
# library from every .cpp below the calling folder, except in the subfolders
# named (which build something of their own). New files are picked up when
# CMake re-runs.
#
# Layering: a library's include path is a folder of links in the build tree
# holding only its own source folder and those of the ovix libraries it links,
# directly or not. An include of a library above it ("tarvik/..." from
# records/) therefore fails to compile instead of passing review.
function(ovix_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
  endforeach()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(folders ${folder})
  foreach(dep ${ARG_DEPS})
    if(TARGET ${dep})
      get_target_property(seen ${dep} OVIX_FOLDERS)
      if(seen)
        list(APPEND folders ${seen})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(f ${folders})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${f} ${view}/${f} SYMBOLIC)
  endforeach()
  if(OVIX_SHARED_LIBS)
    # Compiled once: a shared library for the programs and test programs,
    # and a static twin (built only when a module asks for it) for the
    # modules, which carry their own hidden copy.
    add_library(${name}_objects OBJECT ${srcs})
    target_compile_options(${name}_objects PRIVATE ${OVIX_WARNINGS})
    target_include_directories(${name}_objects PUBLIC ${view})
    target_link_libraries(${name}_objects PUBLIC ${ARG_DEPS})
    add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
    set(static_deps "")
    foreach(dep ${ARG_DEPS})
      if(TARGET ${dep}_static)
        list(APPEND static_deps ${dep}_static)
      else()
        list(APPEND static_deps ${dep})
      endif()
    endforeach()
    add_library(${name}_static STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${name}_objects>)
    target_include_directories(${name}_static PUBLIC ${view})
    target_link_libraries(${name}_static PUBLIC ${static_deps})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  string(REPLACE "ovix_" "" export_name ${name})
  set_target_properties(${name} PROPERTIES OVIX_FOLDERS "${folders}" EXPORT_NAME ${export_name})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${view}>
                                            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/ovix>)
  # Installed: the library and its folder's headers (include/ovix/<folder>/).
  install(TARGETS ${name} EXPORT OvixTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
                                            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ovix/${folder}
          FILES_MATCHING PATTERN "*.h")
  target_compile_options(${name} PRIVATE ${OVIX_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  # The headers need C++20: a project that links the library gets it.
  target_compile_features(${name} PUBLIC cxx_std_20)
endfunction()

# A test's time limit only catches a hang. The thread sanitizer runs a test
# ten to twenty times slower (a bulk transfer over UDT took 230-300 s with
# three suites at once), so its builds allow three times the usual limit.
if(OVIX_SANITIZE STREQUAL "thread")
  set(OVIX_TEST_TIMEOUT 900)
else()
  set(OVIX_TEST_TIMEOUT 300)
endif()

# ovix_test_suites(<program> <Display>): one CTest entry per test suite of the
# program, "<Display>.<Suite>", listed after each link. A suite's tests run in
# one process: starting a sanitized test process (relocating the check data of
# every library it loads) costs more than most tests, so one process per test
# spent most of the suite's time starting. A single test runs with the
# program's --gtest_filter.
# State a test leaves (TLS devices met) stays in the build tree, never in the
# home folder. A login control's local proxy listens on a port the system
# chooses, never on the fixed ones.
set(OVIX_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/OvixSuites.cmake)
function(ovix_test_suites exe display)
  set(entries ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${exe}> -D DISPLAY=${display} -D OUT=${entries}
            -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR} -D TIMEOUT=${OVIX_TEST_TIMEOUT}
            -D STATE=${CMAKE_BINARY_DIR}/test-state -P ${OVIX_SUITES_SCRIPT}
    BYPRODUCTS ${entries}
    VERBATIM)
  # A program that did not build still shows up, as a failing entry.
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
  file(WRITE ${include}
       "if(EXISTS [==[${entries}]==])\n"
       "  include([==[${entries}]==])\n"
       "else()\n"
       "  add_test([=[${display}.${exe}_NOT_BUILT]=] [=[${exe}_NOT_BUILT]=])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# ovix_tests(<prefix> NAME <Display> DEPS <libs...>): one test program per
# *_test.cpp file in the calling folder, so one suite's failure to build never
# hides another's. CTest names start with "<Display>." (Core., Pemra., ...).
function(ovix_tests prefix)
  cmake_parse_arguments(ARG "" "NAME" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  # The folder's support files are compiled once and shared by its programs.
  if(support)
    add_library(${prefix}_support STATIC ${support})
    target_compile_options(${prefix}_support PRIVATE ${OVIX_WARNINGS})
    target_include_directories(${prefix}_support PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests
                               ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${prefix}_support PUBLIC ${ARG_DEPS} GTest::gtest GTest::gmock)
  endif()
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(exe ${prefix}_${base})
    add_executable(${exe} ${t})
    target_compile_options(${exe} PRIVATE ${OVIX_WARNINGS})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    if(support)
      target_link_libraries(${exe} PRIVATE ${prefix}_support)
    endif()
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    ovix_test_suites(${exe} ${ARG_NAME})
  endforeach()
endfunction()

# ovix_link_into_programs(<folder> <lib>): links <lib> into every program
# made in <folder> and below.
function(ovix_link_into_programs dir lib)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${t} PRIVATE ${lib})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    ovix_link_into_programs(${sub} ${lib})
  endforeach()
endfunction()
