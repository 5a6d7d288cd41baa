# Project-wide compiler settings and the helpers that register tests.

# Warnings are errors in the project's own code; third-party targets
# (GoogleTest) do not get these flags.
set(SETUP_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror)

if(SETUP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # Statically linked: the program imports from Windows system DLLs only.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501 WINVER=0x0501 _WIN32_IE=0x0500)
  add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--gc-sections)
  # SETUP.EXE sits on every distribution medium: keep it small.
  add_compile_options(-ffunction-sections -fdata-sections)
  set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "" FORCE)
  set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "" FORCE)
  set(SETUP_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SETUP_WINE_RUN} CACHE STRING "" FORCE)
  # The pictures of the resource script and of the test packages are drawn
  # at build time from scripts/make_pictures.py.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(SETUP_MAKE_PICTURES ${CMAKE_SOURCE_DIR}/scripts/make_pictures.py)
endif()

# Apply the project's warning flags to a target of our own.
function(setup_target_warnings target)
  target_compile_options(${target} PRIVATE ${SETUP_WARNINGS})
endfunction()

# Where the Windows test programs keep their Wine prefix and display.
set(SETUP_WINE_DIR ${CMAKE_BINARY_DIR}/wine)

# setup_test_flags(TARGET)
# The code under test keeps the tree's optimisation; the native tests
# themselves need none, and -O3 doubles the time their large sources take
# to build. (The Windows trees build everything with -Os, which costs the
# tests little.)
function(setup_test_flags target)
  if(NOT WIN32 AND CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# setup_test_pch(TARGET)
# The test programs of a tree share one precompiled header: GoogleTest, the
# standard headers they all use and, in a Windows tree, windows.h. Parsing
# them is most of the time a test source takes to compile. Every test
# target has the project's warnings and the tree's definitions, as the
# header was made with.
function(setup_test_pch target)
  if(NOT TARGET setup_test_pch)
    set(source ${CMAKE_BINARY_DIR}/setup_test_pch.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// The precompiled header of the test programs is made with this target.\n")
    endif()
    add_library(setup_test_pch OBJECT ${source})
    target_link_libraries(setup_test_pch PRIVATE GTest::gtest)
    setup_target_warnings(setup_test_pch)
    set(headers <gtest/gtest.h> <algorithm> <cstdint> <cstring> <map> <memory> <optional> <string> <vector>)
    if(WIN32)
      list(APPEND headers <windows.h>)
    endif()
    target_precompile_headers(setup_test_pch PRIVATE ${headers})
    setup_test_flags(setup_test_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM setup_test_pch)
  setup_test_flags(${target})
endfunction()

# add_native_test(NAME SOURCES... [LIBS ...])
# A GoogleTest program of portable code, run natively.
function(add_native_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  setup_target_warnings(${name})
  setup_test_pch(${name})
  # The sanitizer tree runs the same programs; its tests get their own names
  # so that one summary can list both.
  set(test_name ${name})
  if(SETUP_SANITIZE)
    set(test_name ${name}_asan)
  endif()
  add_test(NAME ${test_name} COMMAND ${name})
  set_tests_properties(${test_name} PROPERTIES LABELS native TIMEOUT 300)
endfunction()

# The architecture of a Windows tree and the Windows families its programs
# are tested on. The i686 build runs on both families (the 9x runs take
# the ANSI side of every dual call); the x86_64 build on the NT family
# only, since no 9x system ever ran 64-bit code. Both run in a 64-bit
# prefix, the i686 one through WOW64 as on 64-bit Windows.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(SETUP_ARCH x86)
    set(SETUP_FAMILIES nt 9x)
  else()
    set(SETUP_ARCH x64)
    set(SETUP_FAMILIES nt)
  endif()
  # Each tree has its own prefix, display and wineserver, so the two trees
  # run side by side; what they lock is their own.
  set(SETUP_WINE_FIXTURE wine_${SETUP_ARCH})
  set(SETUP_DISPLAY_LOCK wine_display_${SETUP_ARCH})
endif()

# win_test_names(PROGRAM OUT [SUFFIX])
# The names under which PROGRAM's runs are registered in this tree: one per
# family, NAME_ARCH for the NT family and NAME_ARCH_9x for the 9x family
# (with SUFFIX after NAME for a variant run).
function(win_test_names program out)
  set(suffix "")
  if(ARGC GREATER 2)
    set(suffix "${ARGV2}")
  endif()
  set(names "")
  foreach(family ${SETUP_FAMILIES})
    if(family STREQUAL "nt")
      list(APPEND names ${program}${suffix}_${SETUP_ARCH})
    else()
      list(APPEND names ${program}${suffix}_${SETUP_ARCH}_9x)
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# add_win_test(NAME SOURCES... [LIBS ...])
# A GoogleTest program of Win32 code. It runs under Wine once per family of
# the tree: as itself (NT family) and, in the i686 tree, as a copy
# NAME_9x.exe that Wine reports Windows 98 to, so the ANSI side of every
# dual call runs. The shared test main checks which family it runs on and
# fails on a mismatch.
function(add_win_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} setup_win_test_main)
  setup_target_warnings(${name})
  setup_test_pch(${name})
  if("9x" IN_LIST SETUP_FAMILIES)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}> $<TARGET_FILE_DIR:${name}>/${name}_9x.exe
      VERBATIM)
  endif()
  add_win_test_run(${name} "")
endfunction()

# add_win_test_run(PROGRAM SUFFIX [ARGS args...] [ENVIRONMENT vars...])
# Registers the runs of an add_win_test PROGRAM, one per family, under
# win_test_names(PROGRAM ... SUFFIX), with extra arguments and environment.
function(add_win_test_run program suffix)
  cmake_parse_arguments(ARG "" "" "ARGS;ENVIRONMENT" ${ARGN})
  win_test_names(${program} names "${suffix}")
  foreach(family test IN ZIP_LISTS SETUP_FAMILIES names)
    if(family STREQUAL "nt")
      add_test(NAME ${test} COMMAND ${SETUP_WINE_RUN} $<TARGET_FILE:${program}> ${ARG_ARGS})
    else()
      add_test(NAME ${test} COMMAND ${SETUP_WINE_RUN} --win98 $<TARGET_FILE_DIR:${program}>/${program}_9x.exe ${ARG_ARGS})
    endif()
  endforeach()
  set_tests_properties(${names} PROPERTIES
    LABELS win TIMEOUT 600
    ENVIRONMENT "SETUP_WINE_DIR=${SETUP_WINE_DIR};${ARG_ENVIRONMENT}"
    FIXTURES_REQUIRED ${SETUP_WINE_FIXTURE})
  # Nearly every Windows test shows windows on the tree's one display, and
  # some read back what the screen shows: a window of another test at the
  # same moment would cover theirs. The tests of a tree take the display
  # one at a time.
  set_property(TEST ${names} APPEND PROPERTY RESOURCE_LOCK ${SETUP_DISPLAY_LOCK})
endfunction()

# win_test_lock(PROGRAM LOCK)
# The runs of PROGRAM (every variant) also take LOCK, a thing of the tree's
# prefix that two of its tests must not use at once.
function(win_test_lock program lock)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    if(test MATCHES "^${program}(_[A-Za-z0-9]+)?_${SETUP_ARCH}(_9x)?$")
      set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK ${lock}_${SETUP_ARCH})
    endif()
  endforeach()
endfunction()

# The layers of src/, from the bottom. Each folder builds into its own
# static library setup_FOLDER that links only the layers below it. Its
# sources (and the users of the library) see the headers of exactly those
# folders: each library gets an include folder of its own in the build
# tree holding links to its folder and to the folders below, so an include
# that points up the stack fails to compile. docs/architecture.md
# describes the layers.
set(SETUP_LAYERS format platform package state options language ui archive install app uninstaller)

# setup_layer(FOLDER [PORTABLE sources...] [WIN32 sources...] [BELOW folders...])
# PORTABLE sources build in every tree, WIN32 sources in the Windows trees
# only; BELOW names every layer this one may use (not only the next one).
function(setup_layer folder)
  cmake_parse_arguments(ARG "" "" "PORTABLE;WIN32;BELOW" ${ARGN})
  foreach(below ${ARG_BELOW})
    get_property(seen GLOBAL PROPERTY SETUP_LAYERS_SEEN)
    if(NOT below IN_LIST seen)
      message(FATAL_ERROR "layer ${folder} uses ${below}, which is not below it")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY SETUP_LAYERS_SEEN ${folder})
  set(sources ${ARG_PORTABLE})
  if(WIN32)
    list(APPEND sources ${ARG_WIN32})
  endif()
  if(NOT sources)
    return()
  endif()
  set(target setup_${folder})
  add_library(${target} STATIC ${sources})
  set(view ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${view})
  foreach(visible ${folder} ${ARG_BELOW})
    # A layer without sources in this tree (a Win32 one in the native
    # tree) has nothing to offer here.
    if(NOT visible STREQUAL folder AND NOT TARGET setup_${visible})
      continue()
    endif()
    if(NOT EXISTS ${view}/${visible})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${visible} ${view}/${visible} SYMBOLIC)
    endif()
    if(NOT visible STREQUAL folder)
      target_link_libraries(${target} PUBLIC setup_${visible})
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${view})
  setup_target_warnings(${target})
  if(WIN32)
    # The runtime neither throws nor asks for types at run time; see
    # app/runtime_support.cpp.
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics)
  endif()
endfunction()

# add_package_pictures(TARGET FOLDER)
# Draws a package's example pictures (SPLASH.BMP, LOGO.BMP, LOGO256.BMP,
# LOGO16.BMP) into FOLDER before TARGET is built.
function(add_package_pictures target folder)
  set(pictures ${folder}/SPLASH.BMP ${folder}/LOGO.BMP ${folder}/LOGO256.BMP ${folder}/LOGO16.BMP)
  add_custom_command(OUTPUT ${pictures}
    COMMAND Python3::Interpreter ${SETUP_MAKE_PICTURES} --package ${folder}
    DEPENDS ${SETUP_MAKE_PICTURES}
    COMMENT "Drawing the example package pictures for ${target}"
    VERBATIM)
  add_custom_target(${target}_pictures DEPENDS ${pictures})
  add_dependencies(${target} ${target}_pictures)
endfunction()
