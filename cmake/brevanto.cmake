function(brevanto_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

set(BREVANTO_PCH_HEADERS
  <algorithm> <chrono> <cstdint> <functional> <map> <memory> <optional>
  <string> <string_view> <unordered_map> <utility> <variant> <vector>)

# One precompiled header serves every library and one every test program: a header of its own
# costs each target a compile and some 75 MB of disk. The holders compile an empty file with the
# flags their users share.
add_library(brevanto_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(brevanto_pch PUBLIC nlohmann_json::nlohmann_json Threads::Threads)
target_precompile_headers(brevanto_pch PRIVATE ${BREVANTO_PCH_HEADERS})
brevanto_warnings(brevanto_pch)

# brevanto_library(name DEPS ... [EXCLUDE file ...]): every .cpp below src/<name>/ becomes the
# static library <name>, but the files named after EXCLUDE (relative to src/<name>/).
function(brevanto_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/src/${name}/${excluded})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} nlohmann_json::nlohmann_json Threads::Threads)
  target_precompile_headers(${name} REUSE_FROM brevanto_pch)
  brevanto_warnings(${name})
endfunction()

# brevanto_tests(name DEPS ...): every .cpp below tests/<name>/ becomes the test program <name>_tests.
function(brevanto_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  foreach(dep IN LISTS ARG_DEPS)
    if(NOT TARGET ${dep})
      return()
    endif()
  endforeach()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gmock)
  target_precompile_headers(${name}_tests REUSE_FROM brevanto_test_pch)
  brevanto_warnings(${name}_tests)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 600)
endfunction()
