# Shared helpers for the project's targets: warnings, sanitizers, tests.

add_library(tandrel_build_flags INTERFACE)

# Where every check of UndefinedBehaviorSanitizer runs: the code that reads
# bytes from outside (folders and their subfolders, or single files of a
# folder otherwise checked less). The rest (screens, components, tests)
# leaves out the checks below, which cost most at compile time (a check at
# nearly every access and call, in all the inline code of Qt and the standard
# library) and find little there: a null dereference and most stray pointers
# AddressSanitizer reports anyway at the access; misalignment and pointer
# arithmetic that wraps come from decoding raw bytes, which the code listed
# here does; a wrong dynamic type is what a bad cast of decoded data gives.
# Signed overflow, shifts, bounds, enums, bools and the rest stay on
# everywhere. A new reader of outside bytes goes here.
set(TANDREL_UBSAN_READERS_ONLY "alignment,null,vptr,pointer-overflow")
set(TANDREL_FULL_UBSAN_PATHS
  src/core src/arrow src/yaml src/tandrel src/tandrel_agents/messages
  src/conversation/tool_calls src/components/svg host/audio fuzz
  src/engine/method_codec.cpp
  src/components/file_preview/markdown_document.cpp
  src/components/file_preview/markdown_nesting.cpp
  src/components/chat/images/chat_thread_image_heif.cpp)
target_compile_options(tandrel_build_flags INTERFACE
  -Wall -Wextra -Wno-missing-field-initializers
  # GCC 12 reports false -Wrestrict positives inside std::string at -O2.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
  $<$<BOOL:${TANDREL_WERROR}>:-Werror>)
if(TANDREL_SANITIZE)
  target_compile_options(tandrel_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:TANDREL_FULL_UBSAN>>>:-fno-sanitize=${TANDREL_UBSAN_READERS_ONLY}>)
  target_link_options(tandrel_build_flags INTERFACE -fsanitize=address,undefined)
  # The sanitizers' per-check records are pointers, each needing a relative
  # relocation in a position-independent binary: a third of every test
  # executable. Linked at a fixed address, executables need none; the fast
  # linkers go that way (Debian's mold writes packed relocations without the
  # C library's version tag, so the programs would not start, and lld 14 does
  # not know them). The default linker packs them instead.
  if(TANDREL_HAVE_MOLD OR TANDREL_HAVE_LLD)
    target_link_options(tandrel_build_flags INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  else()
    include(CheckLinkerFlag)
    check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" TANDREL_HAVE_PACKED_RELOCS)
    if(TANDREL_HAVE_PACKED_RELOCS)
      target_link_options(tandrel_build_flags INTERFACE -Wl,-z,pack-relative-relocs)
    endif()
  endif()
endif()

# Unity builds: each library and test executable compiles its sources in
# batches, one translation unit per batch, so the headers every file shares
# (the standard library, Qt, JSON, the project's own) are parsed and their
# inline code compiled once a batch instead of once a file. Names a file
# keeps to itself (anonymous namespaces, statics, macros) must therefore
# differ across one target's files (the UnityLocalNames test checks it). Off for a quick rebuild of one file while
# iterating: -DTANDREL_UNITY_BUILD=OFF.
option(TANDREL_UNITY_BUILD "Compile each target's sources in batches" ON)
set(TANDREL_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")

# Build speed-ups every project target gets; tandrel_library and tandrel_test
# call it, so a new folder has them without its CMakeLists asking.
function(tandrel_speed_up target)
  if(TANDREL_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${TANDREL_UNITY_BATCH_SIZE})
    # A batch includes its sources as headers: GCC then takes a source's own
    # anonymous-namespace types inside its classes for a header's mistake.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    # Which files share a target, whatever batches they fall into today: the
    # UnityLocalNames test reads these lists, so a name two of a target's
    # files keep to themselves fails in the change that adds the second one,
    # not later when a new file reshuffles the batches.
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/unity_sources/${target}.txt"
      CONTENT "${CMAKE_CURRENT_SOURCE_DIR}\n$<JOIN:$<TARGET_PROPERTY:${target},SOURCES>,\n>\n")
  endif()
endfunction()

# tandrel_library(<name> [SOURCES ...] [GLOB] LIBS ...)
# A static library for one source folder. GLOB picks up every .cpp/.h of the
# folder (not its subfolders), so several people can add files without
# touching the folder's CMakeLists.
function(tandrel_library name)
  cmake_parse_arguments(ARG "GLOB" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(ARG_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(APPEND sources ${globbed})
  endif()
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(NOT sources)
    # A folder whose sources have not landed yet: an interface placeholder, so
    # that dependents link already.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  if(ARG_GLOB)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(APPEND sources ${headers})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE tandrel_build_flags ${ARG_PRIVATE_LIBS})
  tandrel_speed_up(${name})
endfunction()

# tandrel_test(<name> [SOURCES ...] [GLOB] [GUI] LIBS ...)
# A GoogleTest executable registered with CTest. GUI tests get a
# QApplication on the offscreen platform; the others a QCoreApplication.
function(tandrel_test name)
  cmake_parse_arguments(ARG "GLOB;GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(ARG_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(APPEND sources ${globbed})
  endif()
  list(FILTER sources INCLUDE REGEX "\\.(cpp|h)$")
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    return()  # no tests in this folder yet
  endif()
  add_executable(${name} ${sources})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE tandrel_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE tandrel_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tandrel_build_flags)
  tandrel_speed_up(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # One CTest test per test suite (TandrelTestSuites.cmake), found when
  # CTest runs, with the environment every test runs in.
  set(env "QT_QPA_PLATFORM=offscreen;TANDREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};TANDREL_BINARY_DIR=${PROJECT_BINARY_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1")
  set(suites_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  string(CONCAT suites_content
    "set(_tandrel_exe \"$<TARGET_FILE:${name}>\")\n"
    "set(_tandrel_env \"${env}\")\n"
    "set(_tandrel_timeout ${ARG_TIMEOUT})\n"
    "set(_tandrel_cmake \"${CMAKE_COMMAND}\")\n"
    "include(\"${PROJECT_SOURCE_DIR}/cmake/TandrelTestSuites.cmake\")\n")
  file(GENERATE OUTPUT "${suites_script}" CONTENT "${suites_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${suites_script}")
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt, so that a new
# library folder needs no edit of its parent.
macro(tandrel_add_subdirectories)
  file(GLOB _tandrel_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _tandrel_children)
  foreach(_child IN LISTS _tandrel_children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()

# Marks the targets (and single sources) of TANDREL_FULL_UBSAN_PATHS, once
# every folder is known; tandrel_build_flags reads the mark. A source of its
# own gets its own options, so it leaves its target's unity batches.
function(tandrel_mark_full_ubsan dir)
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${dir}")
  set(full OFF)
  foreach(path IN LISTS TANDREL_FULL_UBSAN_PATHS)
    if(rel STREQUAL path OR rel MATCHES "^${path}/")
      set(full ON)
    endif()
  endforeach()
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
      if(full)
        set_target_properties(${target} PROPERTIES TANDREL_FULL_UBSAN ON)
      else()
        get_target_property(sources ${target} SOURCES)
        foreach(path IN LISTS TANDREL_FULL_UBSAN_PATHS)
          set(file "${PROJECT_SOURCE_DIR}/${path}")
          file(RELATIVE_PATH file_in_dir "${dir}" "${file}")
          if(path MATCHES "\\.cpp$" AND (file IN_LIST sources OR file_in_dir IN_LIST sources))
            set_property(SOURCE "${file}" DIRECTORY "${dir}"
              APPEND PROPERTY COMPILE_OPTIONS "-fsanitize=${TANDREL_UBSAN_READERS_ONLY}")
          endif()
        endforeach()
      endif()
    endif()
  endforeach()
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    tandrel_mark_full_ubsan("${child}")
  endforeach()
endfunction()
if(TANDREL_SANITIZE)
  cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}"
    CALL tandrel_mark_full_ubsan "${PROJECT_SOURCE_DIR}")
endif()
