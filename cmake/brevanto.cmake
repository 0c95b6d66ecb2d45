# The test build (make test) treats a warning as an error, so none creeps back in; the builds
# for users do not, so that a newer compiler's new warning cannot stop them.
option(BREVANTO_WERROR "Treat compiler warnings as errors" OFF)
function(brevanto_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(BREVANTO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# make test-asan: every target with AddressSanitizer and UndefinedBehaviorSanitizer, and any
# finding ends the program, so that a test cannot pass over one.
option(BREVANTO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(BREVANTO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
# make fuzz: the same sanitizers, and libFuzzer's coverage in every target, with clang; only the
# fuzz targets (fuzz/) link libFuzzer itself.
option(BREVANTO_FUZZ "Build the fuzz targets (clang with libFuzzer)" OFF)
if(BREVANTO_SANITIZE OR BREVANTO_FUZZ)
  add_compile_options(${BREVANTO_SANITIZER_FLAGS})
  add_link_options(${BREVANTO_SANITIZER_FLAGS})
endif()
if(BREVANTO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# lld links a program in about a quarter of the default linker's time, and a test build links
# some forty; where it is missing the default linker does.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld BREVANTO_HAVE_LLD)
if(BREVANTO_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# GCC collects its garbage once its heap has grown past this floor (128 MB by default); a unit
# of a unity build grows to several hundred MB, and with a floor of 1 GB it compiles some 12%
# faster, for at most a quarter more memory.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-heapsize=1048576)
endif()

# Some packages' flags carry -pthread (re2's), and clang refuses a precompiled header made
# without it in a unit compiled with it: with clang, every unit has it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-pthread)
endif()

# The standard library and the JSON library: most units use both, and parsing json.hpp alone
# takes a unit some 0.6 s. Headers still include what they use (json_fwd.hpp in headers).
set(BREVANTO_PCH_HEADERS
  <algorithm> <chrono> <cstdint> <functional> <map> <memory> <optional>
  <string> <string_view> <unordered_map> <utility> <variant> <vector> <nlohmann/json.hpp>)

# One precompiled header serves every library and one every test program: a header of its own
# costs each target a compile and some 75 MB of disk. The holders compile an empty file with the
# flags their users share.
add_library(brevanto_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(brevanto_pch PUBLIC nlohmann_json::nlohmann_json Threads::Threads)
target_precompile_headers(brevanto_pch PRIVATE ${BREVANTO_PCH_HEADERS})
brevanto_warnings(brevanto_pch)

# Unity builds: the sources of a library are compiled sixteen to a unit and those of a test
# program eight (their units are the largest already), so the headers they share (the standard
# library, JSON, the test framework) are parsed and instantiated once per unit instead of once
# per file; that is most of the build's time. The files of one unit share one anonymous
# namespace, so file-local names must differ across a library or test program (a clash is a
# compile error naming both places; a test file whose helpers share names with another's keeps
# them in a namespace named after the file). -DBREVANTO_UNITY=OFF builds file by file.
option(BREVANTO_UNITY "Compile each target's sources in batches" ON)
function(brevanto_unity target batch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${BREVANTO_UNITY} UNITY_BUILD_BATCH_SIZE ${batch})
endfunction()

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
  brevanto_unity(${name} 16)
  brevanto_warnings(${name})
endfunction()

# brevanto_tests(name DEPS ... [SHARDS n]): every .cpp below tests/<name>/ becomes the test
# program <name>_tests. CTest runs it as n processes (<name>_tests.0 ...), each running every
# n-th test: a process per test would cost more in starting than most tests take, and a few
# processes still let CTest spread a large program over the cores. One test runs by itself
# with its program's --gtest_filter.
function(brevanto_tests name)
  cmake_parse_arguments(ARG "" "SHARDS" "DEPS" ${ARGN})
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
  brevanto_unity(${name}_tests 8)
  brevanto_warnings(${name}_tests)
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}_tests.${shard} COMMAND ${name}_tests)
    set_tests_properties(${name}_tests.${shard} PROPERTIES TIMEOUT 900 ENVIRONMENT
                         "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard};GTEST_BRIEF=1")
  endforeach()
endfunction()
