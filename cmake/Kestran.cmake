# Build helpers shared by every folder.

set(KESTRAN_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(KESTRAN_WERROR)
  list(APPEND KESTRAN_WARNINGS -Werror)
endif()

if(KESTRAN_SANITIZE AND KESTRAN_TSAN)
  message(FATAL_ERROR "KESTRAN_SANITIZE and KESTRAN_TSAN cannot be combined")
endif()
if(KESTRAN_SANITIZE)
  set(KESTRAN_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${KESTRAN_SANITIZE_FLAGS}>")
  add_link_options(${KESTRAN_SANITIZE_FLAGS})
endif()
if(KESTRAN_TSAN)
  set(KESTRAN_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${KESTRAN_TSAN_FLAGS}>")
  add_link_options(${KESTRAN_TSAN_FLAGS})
endif()

# kestran_add_library(name [SHARED] [LIBS lib...] [EXCLUDE file...]): one library per folder, built from the folder's
# own .cpp files; a folder without sources yet gives an interface library that only carries its links.
function(kestran_add_library name)
  cmake_parse_arguments(ARG "SHARED" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_compile_options(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${KESTRAN_WARNINGS}>")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# kestran_warn_every_target(dir): gives the warning set to every target compiled in dir and the folders below it that
# has not taken it where it was made (the program, benches, fuzz targets, test helpers and fakes), so that a new
# warning shows, and stops a KESTRAN_WERROR build, wherever it is.
function(kestran_warn_every_target dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT "${options}" MATCHES "-Wextra")
      target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:${KESTRAN_WARNINGS}>")
    endif()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    kestran_warn_every_target(${child})
  endforeach()
endfunction()

# kestran_add_subdirectories(): adds every sub-folder that has a CMakeLists.txt (platform/gfx, engine/gpu, ...).
function(kestran_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# kestran_add_test_area(area [DEVICE cuda|none|emu] LIBS lib... [ENVIRONMENT var=value...]): one GoogleTest
# executable per folder of tests/, registered with CTest; ENVIRONMENT is set for this area's tests only. DEVICE
# is the GPU device layer the area runs on, by default the build's (engine/gpu/CMakeLists.txt).
function(kestran_add_test_area area)
  cmake_parse_arguments(ARG "" "DEVICE" "LIBS;ENVIRONMENT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target test_${area})
  add_executable(${target} ${sources})
  # GCC 12 reports false maybe-uninitialized warnings inside <regex>, which the tests use.
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${KESTRAN_WARNINGS};-Wno-maybe-uninitialized>")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(NOT ARG_DEVICE)
    set(ARG_DEVICE ${KESTRAN_GPU_DEVICE_DEFAULT})
  endif()
  set_target_properties(${target} PROPERTIES KESTRAN_GPU_DEVICE ${ARG_DEVICE})
  target_compile_definitions(${target} PRIVATE KESTRAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                KESTRAN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(properties LABELS ${area})
  # Tests never read or write the user's cache (the FFT planner's wisdom lives there).
  list(APPEND ARG_ENVIRONMENT "XDG_CACHE_HOME=${PROJECT_BINARY_DIR}/test-cache")
  list(JOIN ARG_ENVIRONMENT "\\;" environment)
  list(APPEND properties ENVIRONMENT "${environment}")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${properties})
endfunction()
