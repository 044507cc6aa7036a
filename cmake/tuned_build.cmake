# The build tuned for the simulation loop, and the portable one for other machines.
#
#   POOLSIM_PORTABLE=ON  runs on any x86-64 (and builds on other processors): no -march, LTO or PGO
#   POOLSIM_ARCH         the x86-64 level built for, x86-64-v2 by default: popcount is one
#                        instruction there, where the portable build calls libgcc for it
#   POOLSIM_LTO=ON       link-time optimisation of every target
#   POOLSIM_PGO=ON       profile-guided optimisation: before anything else is compiled, an
#                        instrumented copy of the benchmark is built in pgo-training/ and run on
#                        the scenarios, and every object is then compiled with that profile
#
# The tests and CI build with the defaults (x86-64-v2, no LTO, no PGO), so that a test build stays
# quick; `make bench` and `make run` build the tuned way in a build directory of their own.

option(POOLSIM_PORTABLE "Build for any x86-64 machine: no -march, LTO or profile-guided optimisation" OFF)
set(POOLSIM_ARCH "x86-64-v2" CACHE STRING "The x86-64 level to build for (-march), unless POOLSIM_PORTABLE")
option(POOLSIM_LTO "Link-time optimisation" OFF)
option(POOLSIM_PGO "Profile-guided optimisation from a training run of the benchmark" OFF)
set(POOLSIM_PGO_JOBS 4 CACHE STRING "Parallel jobs of the instrumented training build")
# Set only inside the training build itself.
set(POOLSIM_PGO_GENERATE "" CACHE PATH "Internal: build instrumented, writing the profile into this directory")
mark_as_advanced(POOLSIM_PGO_JOBS POOLSIM_PGO_GENERATE)

set(poolsim_x86 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(poolsim_x86 ON)
endif()

if(POOLSIM_PORTABLE)
  if(POOLSIM_LTO OR POOLSIM_PGO)
    message(STATUS "poolsim: portable build, POOLSIM_LTO and POOLSIM_PGO left out")
  endif()
  set(POOLSIM_LTO OFF)
  set(POOLSIM_PGO OFF)
else()
  if(poolsim_x86 AND POOLSIM_ARCH)
    add_compile_options(-march=${POOLSIM_ARCH})
  endif()
  if(POOLSIM_LTO)
    include(CheckIPOSupported)
    check_ipo_supported(RESULT poolsim_lto_supported OUTPUT poolsim_lto_error LANGUAGES CXX)
    if(poolsim_lto_supported)
      set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
    else()
      message(WARNING "poolsim: link-time optimisation is not supported here: ${poolsim_lto_error}")
    endif()
  endif()
endif()

if(POOLSIM_PGO_GENERATE)
  # The profile files are named after the objects relative to the build directory, so that the
  # optimised build, in another directory, finds them.
  add_compile_options(-fprofile-generate=${POOLSIM_PGO_GENERATE} -fprofile-prefix-path=${CMAKE_BINARY_DIR})
  add_link_options(-fprofile-generate=${POOLSIM_PGO_GENERATE})
elseif(POOLSIM_PGO)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "poolsim: POOLSIM_PGO needs GCC (the compiler is ${CMAKE_CXX_COMPILER_ID})")
  endif()
  if(NOT POOLSIM_BENCH)
    message(FATAL_ERROR "poolsim: POOLSIM_PGO trains on the benchmark: it needs POOLSIM_BENCH=ON")
  endif()
  set(poolsim_profile ${CMAKE_BINARY_DIR}/pgo-profile)
  set(poolsim_training ${CMAKE_BINARY_DIR}/pgo-training)
  include(ExternalProject)
  ExternalProject_Add(poolsim_pgo_training
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${poolsim_training}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
               -DPOOLSIM_ARCH=${POOLSIM_ARCH} -DPOOLSIM_LTO=${POOLSIM_LTO} -DPOOLSIM_PGO=OFF
               -DPOOLSIM_PGO_GENERATE=${poolsim_profile} -DPOOLSIM_TESTS=OFF -DPOOLSIM_BENCH=ON
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${poolsim_training} --target poolsim_bench --parallel ${POOLSIM_PGO_JOBS}
    # Trained on the ancestors the benchmark measures (bench/CMakeLists.txt).
    INSTALL_COMMAND ${CMAKE_COMMAND} -DBENCH=${poolsim_training}/bench/poolsim_bench
                    -DDATA=${PROJECT_SOURCE_DIR}/data/ancestors/one-ended-pair
                    -DPROFILE=${poolsim_profile} -DSTAMP=${poolsim_training}/trained.stamp
                    -P ${PROJECT_SOURCE_DIR}/cmake/pgo_train.cmake
    # The instrumented build follows every change of the sources, and the training run with it.
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON
    USES_TERMINAL_INSTALL ON)
  # What training does not run (the drawing, the operator's screens) is still optimised for speed.
  add_compile_options(-fprofile-use=${poolsim_profile} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                      -fprofile-partial-training -Wno-missing-profile)

  # Every target compiles after the training run: wired up once all of them are defined.
  function(poolsim_after_training directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT target STREQUAL "poolsim_pgo_training" AND NOT type STREQUAL "INTERFACE_LIBRARY"
         AND NOT type STREQUAL "UTILITY")
        add_dependencies(${target} poolsim_pgo_training)
      endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
      poolsim_after_training(${subdirectory})
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL poolsim_after_training ${PROJECT_SOURCE_DIR})
endif()
