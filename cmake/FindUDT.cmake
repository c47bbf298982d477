# Finds the UDT 4 library (Debian's libudt-dev ships no pkg-config file).
#
# Result: UDT_FOUND, UDT_INCLUDE_DIR, UDT_LIBRARY and the imported target
# UDT::UDT. The headers live in <prefix>/include/udt/ and are included as
# <udt/udt.h>.

find_path(UDT_INCLUDE_DIR NAMES udt/udt.h)
find_library(UDT_LIBRARY NAMES udt)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(UDT REQUIRED_VARS UDT_LIBRARY UDT_INCLUDE_DIR)
mark_as_advanced(UDT_INCLUDE_DIR UDT_LIBRARY)

if(UDT_FOUND AND NOT TARGET UDT::UDT)
  add_library(UDT::UDT UNKNOWN IMPORTED)
  set_target_properties(UDT::UDT PROPERTIES
    IMPORTED_LOCATION "${UDT_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${UDT_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()
