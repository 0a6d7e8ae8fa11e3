# Project-wide settings and the helpers every folder uses to declare its
# targets and tests.
#
# CORVANE_PRESET selects what a build tree is for:
#   debug    everything, AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan     ThreadSanitizer; only tests labelled "threaded" (and what they link)
#   release  everything, -O2; scripts/run and the benchmarks use it
#   fuzz     clang-14 libFuzzer targets and the Qt-free libraries they test
# Any other value (or none) builds everything without sanitizers.

include_guard(GLOBAL)

set(CORVANE_PRESET "" CACHE STRING "Build flavour: debug, tsan, release or fuzz")
set(CORVANE_PYTHON "/usr/bin/python3" CACHE FILEPATH
    "Python that runs the second-opinion tests (never the python3 on PATH)")
set(CORVANE_TEST_TIMEOUT 120 CACHE STRING "Default time-out of a test, in seconds")

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(CORVANE_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." )
cmake_path(NORMAL_PATH CORVANE_SOURCE_DIR)
string(REGEX REPLACE "/$" "" CORVANE_SOURCE_DIR "${CORVANE_SOURCE_DIR}")
set(CORVANE_APP_DIR "${CMAKE_BINARY_DIR}/app")
set(CORVANE_BIN_DIR "${CMAKE_BINARY_DIR}/bin")
set(CORVANE_TESTHOME_DIR "${CMAKE_BINARY_DIR}/testhome")
set(CORVANE_SANITIZER_DIR "${CORVANE_SOURCE_DIR}/scripts/sanitizers")
file(MAKE_DIRECTORY "${CORVANE_APP_DIR}" "${CORVANE_BIN_DIR}")

# What this tree builds by default (the rest exists as targets, built only
# when a test needs it).
set(CORVANE_BUILD_PRODUCT ON)
set(CORVANE_WITH_QT ON)
set(CORVANE_ONLY_THREADED OFF)
set(CORVANE_ONLY_FUZZ OFF)
if(CORVANE_PRESET STREQUAL "tsan")
  set(CORVANE_BUILD_PRODUCT OFF)
  set(CORVANE_ONLY_THREADED ON)
elseif(CORVANE_PRESET STREQUAL "fuzz")
  set(CORVANE_BUILD_PRODUCT OFF)
  set(CORVANE_WITH_QT OFF)
  set(CORVANE_ONLY_FUZZ ON)
endif()

# ---------------------------------------------------------------------------
# Compiler and linker flags of the preset
# ---------------------------------------------------------------------------
if(CORVANE_PRESET STREQUAL "debug")
  add_compile_options(-O1 -g -fno-omit-frame-pointer
                      -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(CORVANE_PRESET STREQUAL "tsan")
  add_compile_options(-O1 -g -fsanitize=thread)
  add_link_options(-fsanitize=thread)
elseif(CORVANE_PRESET STREQUAL "release")
  set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
  set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
elseif(CORVANE_PRESET STREQUAL "fuzz")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz preset needs clang (clang++-14)")
  endif()
  add_compile_options(-O1 -g -fno-omit-frame-pointer
                      -fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# RUNPATH rather than RPATH, so that LD_LIBRARY_PATH still wins for tests.
add_link_options(-Wl,--enable-new-dtags)

# The project's own code builds without warnings. Third-party headers come
# from imported targets, which CMake includes as SYSTEM.
set(CORVANE_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

# ---------------------------------------------------------------------------
# Third-party packages
# ---------------------------------------------------------------------------
find_package(PkgConfig REQUIRED)
pkg_check_modules(GSF REQUIRED IMPORTED_TARGET libgsf-1)
# Header-only JSON and the thread library are in every tree: the fuzz tree
# builds the model-description tools that generate its seed corpora.
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
if(NOT CORVANE_ONLY_FUZZ)
  pkg_check_modules(MODBUS REQUIRED IMPORTED_TARGET libmodbus)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
endif()
if(CORVANE_WITH_QT)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Test)
endif()

enable_testing()

# ---------------------------------------------------------------------------
# Targets
# ---------------------------------------------------------------------------

# Settings shared by every target built from the project's own sources.
function(corvane_project_target target)
  target_compile_options(${target} PRIVATE ${CORVANE_WARNINGS})
  target_include_directories(${target} PRIVATE "${CORVANE_SOURCE_DIR}")
  if(NOT CORVANE_BUILD_PRODUCT)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# Staged binaries find each other, and nothing else of the build tree,
# through RUNPATH $ORIGIN, so app/ still runs after it is moved.
function(_corvane_stage_binary target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${CORVANE_APP_DIR}"
    RUNTIME_OUTPUT_DIRECTORY "${CORVANE_APP_DIR}"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "\$ORIGIN")
endfunction()

# Shared objects must not leave symbols unresolved. clang's sanitizer runtime
# is linked into executables only, so the fuzz tree cannot check this.
function(_corvane_no_undefined target)
  if(NOT CORVANE_PRESET STREQUAL "fuzz")
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Writes a linker version script that exports exactly SYMBOLS (patterns such
# as ZP_* are allowed) and hides everything else, including the template
# instantiations that the standard library headers mark visible.
function(_corvane_version_script target)
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  set(text "{\n  global:\n")
  foreach(sym IN LISTS ARGN)
    string(APPEND text "    ${sym};\n")
  endforeach()
  string(APPEND text "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT "${map}" CONTENT "${text}" @ONLY)
  target_link_options(${target} PRIVATE "-Wl,--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
endfunction()

# corvane_library(<name> STATIC|SHARED <sources>... [EXPORTS <symbol>...])
# A shared library is staged as app/lib<name>.so. With EXPORTS it exports
# exactly those symbols.
function(corvane_library name type)
  cmake_parse_arguments(PARSE_ARGV 2 A "" "" "EXPORTS;SOURCES")
  set(sources ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  if(NOT type MATCHES "^(STATIC|SHARED)$")
    message(FATAL_ERROR "corvane_library(${name}): type must be STATIC or SHARED")
  endif()
  add_library(${name} ${type} ${sources})
  corvane_project_target(${name})
  if(type STREQUAL "SHARED")
    _corvane_stage_binary(${name})
    _corvane_no_undefined(${name})
    if(A_EXPORTS)
      _corvane_version_script(${name} ${A_EXPORTS})
    endif()
  endif()
endfunction()

# corvane_plugin(<name> <sources>... [EXPORTS <symbol>...])
# A loadable module staged as app/<name>.so (no lib prefix).
function(corvane_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 A "" "" "EXPORTS;SOURCES")
  add_library(${name} MODULE ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  corvane_project_target(${name})
  set_target_properties(${name} PROPERTIES PREFIX "")
  _corvane_stage_binary(${name})
  _corvane_no_undefined(${name})
  if(A_EXPORTS)
    _corvane_version_script(${name} ${A_EXPORTS})
  endif()
endfunction()

# corvane_executable(<name> [STAGE] <sources>...)
# STAGE puts the program into app/; tools go to bin/.
function(corvane_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 A "STAGE" "" "SOURCES")
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  corvane_project_target(${name})
  if(A_STAGE)
    _corvane_stage_binary(${name})
  else()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CORVANE_BIN_DIR}")
  endif()
endfunction()

# corvane_stage_files(<target> [DESTINATION <dir in app>] FILES <file>...)
# Copies source files into the program folder whenever they change.
function(corvane_stage_files target)
  cmake_parse_arguments(PARSE_ARGV 1 A "" "DESTINATION" "FILES")
  set(dest "${CORVANE_APP_DIR}")
  if(A_DESTINATION)
    set(dest "${CORVANE_APP_DIR}/${A_DESTINATION}")
  endif()
  set(outputs "")
  foreach(file IN LISTS A_FILES)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    cmake_path(GET file FILENAME base)
    add_custom_command(OUTPUT "${dest}/${base}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${dest}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${file}" "${dest}/${base}"
      DEPENDS "${file}"
      COMMENT "Staging ${base}"
      VERBATIM)
    list(APPEND outputs "${dest}/${base}")
  endforeach()
  _corvane_stage_target(${target} ${outputs})
endfunction()

# corvane_stage_generated(<target> OUTPUT <file in app>... COMMAND <cmd>...
#                         [DEPENDS <dep>...] [COMMENT <text>])
# Runs COMMAND to make files of the program folder (paths relative to app/).
function(corvane_stage_generated target)
  cmake_parse_arguments(PARSE_ARGV 1 A "" "COMMENT" "OUTPUT;COMMAND;DEPENDS")
  set(outputs "")
  set(dirs "")
  foreach(out IN LISTS A_OUTPUT)
    set(path "${CORVANE_APP_DIR}/${out}")
    cmake_path(GET path PARENT_PATH dir)
    list(APPEND outputs "${path}")
    list(APPEND dirs "${dir}")
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  if(NOT A_COMMENT)
    set(A_COMMENT "Generating ${A_OUTPUT}")
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dirs}
    COMMAND ${A_COMMAND}
    DEPENDS ${A_DEPENDS}
    WORKING_DIRECTORY "${CORVANE_APP_DIR}"
    COMMENT "${A_COMMENT}"
    VERBATIM)
  _corvane_stage_target(${target} ${outputs})
endfunction()

function(_corvane_stage_target target)
  if(CORVANE_BUILD_PRODUCT)
    add_custom_target(${target} ALL DEPENDS ${ARGN})
  else()
    add_custom_target(${target} DEPENDS ${ARGN})
  endif()
endfunction()

# ---------------------------------------------------------------------------
# Tests
# ---------------------------------------------------------------------------
set(CORVANE_TEST_KINDS unit gui peer threaded fuzz bench smoke)

# The folder label: the first path element below the source root
# (platform, datafile, drivers, shell, tools, ...).
function(_corvane_folder_label out)
  file(RELATIVE_PATH rel "${CORVANE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "/.*" "" folder "${rel}")
  if(folder STREQUAL "")
    set(folder "project")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# Full label list of a test: the folder and the given labels, plus
# default_kind when none of them is a kind.
function(_corvane_labels out default_kind)
  _corvane_folder_label(folder)
  set(labels ${folder} ${ARGN})
  set(has_kind OFF)
  foreach(l IN LISTS ARGN)
    if(l IN_LIST CORVANE_TEST_KINDS)
      set(has_kind ON)
    endif()
  endforeach()
  if(NOT has_kind)
    list(APPEND labels ${default_kind})
  endif()
  list(REMOVE_DUPLICATES labels)
  set(${out} ${labels} PARENT_SCOPE)
endfunction()

# Whether a test with these labels belongs to this tree.
function(_corvane_test_wanted out)
  set(wanted ON)
  if(CORVANE_ONLY_THREADED AND NOT "threaded" IN_LIST ARGN)
    set(wanted OFF)
  endif()
  if(CORVANE_ONLY_FUZZ AND NOT "fuzz" IN_LIST ARGN)
    set(wanted OFF)
  endif()
  set(${out} ${wanted} PARENT_SCOPE)
endfunction()

# The comma-locale fixture: de_DE.UTF-8 compiled with localedef into the build
# tree, so that tests can run with a decimal comma without a system locale.
function(_corvane_comma_locale_fixture)
  get_property(done GLOBAL PROPERTY CORVANE_COMMA_LOCALE_DEFINED)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY CORVANE_COMMA_LOCALE_DEFINED ON)
  add_test(NAME comma_locale_setup
    COMMAND /bin/sh "${CORVANE_SOURCE_DIR}/cmake/make-comma-locale.sh"
            "${CMAKE_BINARY_DIR}/locale")
  set_tests_properties(comma_locale_setup PROPERTIES
    FIXTURES_SETUP comma_locale LABELS "tools;unit" TIMEOUT 120)
endfunction()

# corvane_add_test(<name> COMMAND <cmd>... [LABELS ...] [TIMEOUT s]
#                  [ENVIRONMENT VAR=value...] [WORKING_DIRECTORY dir]
#                  [FIXTURES_REQUIRED ...] [KIND kind] [COMMA_LOCALE])
# KIND is always among the labels; without it and without a kind in LABELS
# the test is labelled unit.
# Registers a test with the project's test environment: its own TMPDIR, HOME
# and XDG_CONFIG_HOME under build/<preset>/testhome/<name>/ (emptied at each
# start), LANG=C.UTF-8, no LC_ALL and no CORVANE_HOME, the sanitizer options.
# COMMA_LOCALE adds a second run, <name>.comma, under a de_DE.UTF-8 locale.
function(corvane_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 A "COMMA_LOCALE"
    "TIMEOUT;WORKING_DIRECTORY;KIND;DEFAULT_KIND" "COMMAND;LABELS;ENVIRONMENT;FIXTURES_REQUIRED")
  if(NOT A_DEFAULT_KIND)
    set(A_DEFAULT_KIND unit)
  endif()
  _corvane_labels(labels ${A_DEFAULT_KIND} ${A_KIND} ${A_LABELS})
  _corvane_test_wanted(wanted ${labels})
  if(NOT wanted)
    return()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${CORVANE_TEST_TIMEOUT})
  endif()
  if(NOT A_WORKING_DIRECTORY)
    set(A_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  _corvane_register_test(${name} "${labels}" "${A_ENVIRONMENT}" "${A_FIXTURES_REQUIRED}")
  if(A_COMMA_LOCALE)
    _corvane_comma_locale_fixture()
    set(env ${A_ENVIRONMENT}
        "LOCPATH=${CMAKE_BINARY_DIR}/locale" "CORVANE_COMMA_LOCALE=de_DE.UTF-8")
    set(name ${name}.comma)
    _corvane_register_test(${name} "${labels}" "${env}" "${A_FIXTURES_REQUIRED};comma_locale")
  endif()
endfunction()

# Shared by corvane_add_test; reads A_COMMAND, A_TIMEOUT and
# A_WORKING_DIRECTORY from the caller.
macro(_corvane_register_test tname tlabels tenv tfixtures)
  set(_home "${CORVANE_TESTHOME_DIR}/${tname}")
  add_test(NAME ${tname}
    COMMAND /bin/sh "${CORVANE_SOURCE_DIR}/cmake/test-env.sh" "${_home}" ${A_COMMAND}
    WORKING_DIRECTORY "${A_WORKING_DIRECTORY}")
  # The sanitizers split their options at blanks and colons, so the
  # suppression paths are quoted (the source tree may be in "My Projects").
  set(_env
    "TMPDIR=${_home}/tmp"
    "HOME=${_home}/home"
    "XDG_CONFIG_HOME=${_home}/config"
    "LANG=C.UTF-8"
    "CORVANE_PYTHON=${CORVANE_PYTHON}"
    "CORVANE_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "CORVANE_SOURCE_DIR=${CORVANE_SOURCE_DIR}"
    "ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
    "LSAN_OPTIONS=suppressions='${CORVANE_SANITIZER_DIR}/lsan.supp':print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions='${CORVANE_SANITIZER_DIR}/ubsan.supp'"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions='${CORVANE_SANITIZER_DIR}/tsan.supp'"
    ${tenv})
  set_tests_properties(${tname} PROPERTIES
    LABELS "${tlabels}"
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "${_env}"
    ENVIRONMENT_MODIFICATION "CORVANE_HOME=unset:;LC_ALL=unset:;LANGUAGE=unset:")
  if(NOT "${tfixtures}" STREQUAL "")
    set_tests_properties(${tname} PROPERTIES FIXTURES_REQUIRED "${tfixtures}")
  endif()
endmacro()

# Arguments common to the test helpers that build an executable.
set(_CORVANE_TEST_OPTIONS COMMA_LOCALE)
set(_CORVANE_TEST_ONE TIMEOUT)
set(_CORVANE_TEST_MULTI SOURCES LINK LABELS ENVIRONMENT ARGS FIXTURES_REQUIRED)

# Builds the executable of a test helper when its test belongs to this tree.
# Sets <name>_WANTED in the caller's scope.
macro(_corvane_test_executable name kind)
  _corvane_labels(_labels ${kind} ${A_LABELS})
  _corvane_test_wanted(${name}_WANTED ${_labels})
  if(${name}_WANTED)
    add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
    target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS})
    target_include_directories(${name} PRIVATE "${CORVANE_SOURCE_DIR}")
    target_link_libraries(${name} PRIVATE ${A_LINK})
  endif()
endmacro()

macro(_corvane_forward_test name kind)
  set(_fwd)
  if(A_COMMA_LOCALE)
    list(APPEND _fwd COMMA_LOCALE)
  endif()
  if(A_TIMEOUT)
    list(APPEND _fwd TIMEOUT ${A_TIMEOUT})
  endif()
  corvane_add_test(${name} DEFAULT_KIND ${kind} ${_fwd}
    COMMAND $<TARGET_FILE:${name}> ${A_ARGS}
    LABELS ${A_LABELS}
    ENVIRONMENT ${A_ENVIRONMENT} ${ARGN}
    FIXTURES_REQUIRED ${A_FIXTURES_REQUIRED})
endmacro()

# corvane_gtest(<name> SOURCES ... [LINK ...] [LABELS ...] [ARGS ...]
#               [ENVIRONMENT ...] [TIMEOUT s] [COMMA_LOCALE])
# A GoogleTest binary (with GoogleMock) run as one test. Its main, from the
# test kit, adopts the environment's locale when the comma-locale run asks.
function(corvane_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 A "${_CORVANE_TEST_OPTIONS}"
    "${_CORVANE_TEST_ONE}" "${_CORVANE_TEST_MULTI}")
  _corvane_test_executable(${name} unit)
  if(${name}_WANTED)
    target_link_libraries(${name} PRIVATE corvane_gtest_main GTest::gmock)
    _corvane_forward_test(${name} unit)
  endif()
endfunction()

# corvane_qttest(<name> SOURCES ... [LINK ...] [LABELS ...] ...)
# A Qt Test binary on the offscreen platform.
function(corvane_qttest name)
  if(NOT CORVANE_WITH_QT)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 A "${_CORVANE_TEST_OPTIONS}"
    "${_CORVANE_TEST_ONE}" "${_CORVANE_TEST_MULTI}")
  _corvane_test_executable(${name} gui)
  if(${name}_WANTED)
    target_link_libraries(${name} PRIVATE Qt6::Test)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    _corvane_forward_test(${name} gui "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# corvane_pytest(<name> SCRIPT <file> [ARGS ...] [LABELS ...] [ENVIRONMENT ...]
#                [TIMEOUT s] [FIXTURES_REQUIRED ...])
# A Python script run by CORVANE_PYTHON; its exit status is the result.
function(corvane_pytest name)
  cmake_parse_arguments(PARSE_ARGV 1 A "" "SCRIPT;TIMEOUT" "ARGS;LABELS;ENVIRONMENT;FIXTURES_REQUIRED")
  cmake_path(ABSOLUTE_PATH A_SCRIPT BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  set(fwd)
  if(A_TIMEOUT)
    set(fwd TIMEOUT ${A_TIMEOUT})
  endif()
  corvane_add_test(${name} DEFAULT_KIND peer ${fwd}
    COMMAND "${CORVANE_PYTHON}" "${A_SCRIPT}" ${A_ARGS}
    LABELS ${A_LABELS}
    ENVIRONMENT ${A_ENVIRONMENT}
    FIXTURES_REQUIRED ${A_FIXTURES_REQUIRED})
endfunction()

# corvane_benchmark(<name> SOURCES ... [LINK ...] [ARGS ...])
# A Google Benchmark binary, labelled bench: scripts/bench runs it, the test
# command does not.
function(corvane_benchmark name)
  if(CORVANE_ONLY_THREADED OR CORVANE_ONLY_FUZZ)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 A "" "TIMEOUT" "SOURCES;LINK;LABELS;ENVIRONMENT;ARGS")
  list(APPEND A_LABELS bench)
  _corvane_test_executable(${name} bench)
  target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CORVANE_BIN_DIR}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  corvane_add_test(${name} KIND bench TIMEOUT ${A_TIMEOUT}
    COMMAND $<TARGET_FILE:${name}> ${A_ARGS}
    LABELS ${A_LABELS}
    ENVIRONMENT ${A_ENVIRONMENT})
endfunction()

# corvane_fuzzer(<name> SOURCES ... CORPUS <dir> [LINK ...])
# The sources define LLVMFuzzerTestOneInput. In the fuzz tree this is a
# libFuzzer binary that runs CORVANE_FUZZ_SECONDS (default 60) from the seed
# corpus; in every other tree a replay of the seed corpus.
function(corvane_fuzzer name)
  if(CORVANE_ONLY_THREADED)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 A "" "CORPUS" "SOURCES;LINK")
  cmake_path(ABSOLUTE_PATH A_CORPUS BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS})
  target_include_directories(${name} PRIVATE "${CORVANE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${A_LINK})
  if(CORVANE_PRESET STREQUAL "fuzz")
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(seconds 60)
    if(DEFINED ENV{CORVANE_FUZZ_SECONDS})
      set(seconds "$ENV{CORVANE_FUZZ_SECONDS}")
    endif()
    math(EXPR timeout "${seconds} + 120")
    corvane_add_test(${name} KIND fuzz TIMEOUT ${timeout}
      COMMAND /bin/sh "${CORVANE_SOURCE_DIR}/cmake/run-fuzzer.sh"
              $<TARGET_FILE:${name}> "${A_CORPUS}" "${seconds}")
  else()
    target_sources(${name} PRIVATE "${CORVANE_SOURCE_DIR}/cmake/FuzzReplay.cpp")
    corvane_add_test(${name} KIND fuzz COMMAND $<TARGET_FILE:${name}> "${A_CORPUS}")
  endif()
endfunction()

# corvane_check_exports(TARGET <shared library> SYMBOLS <name>...)
# A test that the library's dynamic symbol table defines exactly SYMBOLS.
function(corvane_check_exports)
  cmake_parse_arguments(PARSE_ARGV 0 A "" "TARGET" "SYMBOLS")
  list(JOIN A_SYMBOLS "," symbols)
  corvane_add_test(${A_TARGET}_exports
    COMMAND ${CMAKE_COMMAND} "-DLIBRARY=$<TARGET_FILE:${A_TARGET}>" "-DSYMBOLS=${symbols}"
            -P "${CORVANE_SOURCE_DIR}/cmake/CheckExports.cmake")
endfunction()
