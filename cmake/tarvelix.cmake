include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# Every library waits for the layer check, so an include of a folder outside
# its row stops the build before anything is compiled.
add_custom_target(tv_layer_check
  COMMAND ${CMAKE_COMMAND} -DTV_SOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake
  COMMENT "Checking the folder layers of the includes"
  VERBATIM)

# tv_layer_deps(<folder> <deps...>): fails the configuration unless the
# tarvelix libraries among the deps are exactly the folder's row.
function(tv_layer_deps folder)
  set(linked "")
  foreach(dep ${ARGN})
    if(dep MATCHES "^tv_(.+)$")
      list(APPEND linked ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(row ${TV_USES_${folder}})
  list(SORT linked)
  list(SORT row)
  if(NOT "${linked}" STREQUAL "${row}")
    message(FATAL_ERROR "tv_${folder} links [${linked}] but its layer row is [${row}] (cmake/layers.cmake)")
  endif()
endfunction()

# tv_library(<folder> [DEPS lib...])
# One static library per folder, built from every .cpp in it. A folder with
# no sources yet becomes an interface library so that dependents still link.
# The tarvelix libraries in DEPS must be exactly the folder's layer row.
function(tv_library folder)
  cmake_parse_arguments(TV "" "" "DEPS" ${ARGN})
  tv_layer_deps(${folder} ${TV_DEPS})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target tv_${folder})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC ${TV_DEPS})
    add_dependencies(${target} tv_layer_check)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${TV_DEPS})
  endif()
endfunction()

# tv_test(<name> SOURCES ... DEPS ...): a GoogleTest program registered with CTest.
function(tv_test name)
  cmake_parse_arguments(TV "" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${name} ${TV_SOURCES})
  target_link_libraries(${name} PRIVATE ${TV_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    TV_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    TV_TARVELIX_BIN="$<TARGET_FILE:tarvelix>"
    TV_ZENDOK_BIN="$<TARGET_FILE_DIR:tarvelix>/zendok"
    TV_GUARD_BIN="$<TARGET_FILE:tarvelix-guard>")
  # Parameterised cases are named by their suffix alone (no printed value), so
  # that CTest can keep the cost of each and start the long ones first.
  # Every test runs in tv_test_environment (set by tests/CMakeLists.txt), with
  # the test properties of PROPERTIES (name value ...) besides.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 600 ENVIRONMENT "${tv_test_environment}" ${TV_PROPERTIES})
endfunction()

# tv_program(<target> [SHARED_CXX_LIBRARY]): one of the programs users and
# tarvelix itself start (tarvelix, zendok, the guardian), placed in bin/.
# Each is started many times for short runs, so what the dynamic loader does
# at every start is kept small: only the shared libraries a program uses are
# named, the symbol table is laid out for fast look-up, and the C++ library
# is linked in (no relocations of its own to process, no search for it).
# SHARED_CXX_LIBRARY keeps the shared C++ library: tarvelix's long runs over
# large networks (its string and container work) are a few per cent faster
# on it than on the static copy, which outweighs the fraction of a
# millisecond its start saves. The unwinder stays the shared one
# (libgcc_s): an exception that passes through a frame of the C library
# (std::call_once runs its function inside pthread_once) meets that
# library's personality routine, which works only with the unwinder of its
# own copy. A sanitized build keeps the shared C++ library, which the
# sanitizers' own runtime expects.
function(tv_program target)
  cmake_parse_arguments(TV "SHARED_CXX_LIBRARY" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  target_link_options(${target} PRIVATE -Wl,-O1 -Wl,--as-needed -Wl,--hash-style=gnu)
  if(NOT TARVELIX_SANITIZE AND NOT TV_SHARED_CXX_LIBRARY)
    target_link_options(${target} PRIVATE -static-libstdc++)
  endif()
endfunction()
