# Helpers shared by every folder of the project.

option(Q7_PCH "Precompiled headers for the libraries and the tests" ON)
option(Q7_UNITY "Unity builds (several sources per compiler run) for the libraries" ON)
option(Q7_TEST_EACH "Register every test of the optimised tree with CTest on its own (ctest -R <test>), each run in a process of its own" OFF)
# Sources per unity batch: small enough that two cores still have batches to share.
set(Q7_UNITY_BATCH 6 CACHE STRING "Sources per unity batch")
# Test sources per batch: each test source spends as long again on what it shares with its
# neighbours (gtest's and Qt's templates, the headers it tests) as on its own tests. Eight to a
# batch take a fifteenth less than four in the optimised tree; in an unoptimised sanitizer
# tree (gcc's ThreadSanitizer) they take a tenth more.
if(Q7_SANITIZE)
  set(Q7_TEST_UNITY_BATCH 4 CACHE STRING "Test sources per unity batch")
else()
  set(Q7_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per unity batch")
endif()

# The Qt and standard headers that most sources parse first. They are precompiled once for each
# kind of code and shared by every target of that kind (q7_share_pch, at the end of the top
# folder): a header made for each library cost a compiler run of its own, so that only the few
# largest had one, and parsing these headers was half of every other compiler run.
set(Q7_PCH_STD <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <functional> <map> <memory>
  <mutex> <optional> <set> <string> <utility> <vector>)
set(Q7_PCH_CORE <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QStringList> <QtCore/QHash>
  <QtCore/QMap> <QtCore/QSet> <QtCore/QVariant> <QtCore/QObject> <QtCore/QDir> <QtCore/QFile>
  <QtCore/QFileInfo> <QtCore/QRegularExpression> <QtCore/QMutex> <QtCore/QCoreApplication>
  <QtCore/QDate> <QtCore/QDateTime> <QtCore/QBuffer> <QtCore/QTextStream>)
set(Q7_PCH_GUI <QtGui/QColor> <QtGui/QFont> <QtGui/QImage> <QtGui/QPainter> <QtGui/QKeyEvent>
  <QtGui/QAction>)
set(Q7_PCH_WIDGETS <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QDialog> <QtWidgets/QLabel>
  <QtWidgets/QLineEdit> <QtWidgets/QPushButton> <QtWidgets/QToolButton> <QtWidgets/QCheckBox>
  <QtWidgets/QRadioButton> <QtWidgets/QComboBox> <QtWidgets/QBoxLayout> <QtWidgets/QFormLayout>
  <QtWidgets/QGroupBox> <QtWidgets/QHeaderView> <QtWidgets/QTreeWidget> <QtWidgets/QTableWidget>
  <QtWidgets/QListWidget> <QtWidgets/QMenu> <QtWidgets/QTabWidget> <QtWidgets/QPlainTextEdit>
  <QtWidgets/QMainWindow> <QtWidgets/QMdiArea> <QtWidgets/QMdiSubWindow>)
set(Q7_PCH_TEST <gtest/gtest.h> <gmock/gmock.h> <QtCore/QTemporaryDir>)

# Unity batching for a target. A source that cannot share a batch (a name clash in an
# anonymous namespace, say) is marked with SKIP_UNITY_BUILD_INCLUSION in its folder.
function(q7_unity target)
  if(Q7_UNITY)
    set(batch ${Q7_UNITY_BATCH})
    if(ARGC GREATER 1)
      set(batch ${ARGV1})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${batch} UNITY_BUILD_MODE BATCH)
  endif()
endfunction()

# q7_library(<name> [SHARED] [DIR <folder>] [LIBS <libs...>] [NOUNITY])
# A library of all .cpp files of a folder (default: the current one); the folder is its
# public include root. Static libraries are PIC so that the shared libraries can link them.
# Every library uses the shared precompiled header; the flag PCH that some folders still give
# is accepted and changes nothing.
function(q7_library name)
  cmake_parse_arguments(A "SHARED;PCH;NOUNITY" "DIR" "LIBS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.h)
  file(GLOB cpps CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  if(NOT cpps)
    # Headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${A_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${A_LIBS})
    return()
  endif()
  if(A_SHARED)
    add_library(${name} SHARED ${srcs})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  target_include_directories(${name} PUBLIC ${A_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  list(LENGTH cpps n)
  if(n GREATER 2 AND NOT A_NOUNITY AND Q7_UNITY)
    q7_unity(${name})
  endif()
endfunction()

# q7_gtest(<name> [GUI] [LIBS <libs...>] [LABELS <labels...>] [SANITIZE <address|thread>...]
#          [ALONE <test sources...>] [SPLIT <gtest filters...>] [SHARDS <n>])
# One test executable of all .cpp files in the current folder's tests/ folder.
# Label (one): unit, gui, db or slow. A sanitizer build holds only the tests that name it;
# "address" is AddressSanitizer with UndefinedBehaviorSanitizer. Test sources are batched
# like the libraries' sources; one whose helpers clash with a neighbour's is named in ALONE
# (file names in tests/) and compiled on its own. A program runs as one process, or as SHARDS
# processes that share its tests out (gtest's sharding); in the AddressSanitizer build each
# SPLIT filter names long tests that run beside it in a process of their own (and must select
# one at least). Q7_TEST_EACH registers each test of the optimised build on its own instead.
function(q7_gtest name)
  cmake_parse_arguments(A "GUI" "SHARDS" "LIBS;LABELS;SANITIZE;ALONE;SPLIT" ${ARGN})
  if(NOT Q7_TESTS)
    return()
  endif()
  if(Q7_SANITIZE AND NOT Q7_SANITIZE IN_LIST A_SANITIZE)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  if(Q7_SANITIZE STREQUAL "thread")
    q7_threaded_tests_only(srcs)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(A_GUI)
    target_link_libraries(${name} PRIVATE q7testmain_gui)
  else()
    target_link_libraries(${name} PRIVATE q7testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  q7_test_flags(${name})
  q7_unity(${name} ${Q7_TEST_UNITY_BATCH})
  foreach(f ${A_ALONE})
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/tests/${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  set(labels ${A_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # Discovery passes the properties on as one flat list: one label per test executable.
  list(GET labels 0 labels)
  if(Q7_SANITIZE)
    # One process per program or shard (and per SPLIT filter): a sanitized process starts
    # slowly; the output still names the test that failed.
    set(rest --gtest_brief=1)
    set(i 0)
    set(negative)
    if(NOT Q7_SANITIZE STREQUAL "address")
      set(A_SPLIT)
    endif()
    foreach(filter ${A_SPLIT})
      math(EXPR i "${i} + 1")
      add_test(NAME ${name}.${i} COMMAND ${name} --gtest_brief=1 --gtest_filter=${filter})
      set_tests_properties(${name}.${i} PROPERTIES LABELS "${labels}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from")
      list(APPEND negative ${filter})
    endforeach()
    if(negative)
      list(JOIN negative ":" negative)
      list(APPEND rest --gtest_filter=-${negative})
    endif()
    q7_test_shards(${name} "${A_SHARDS}" "${labels}" ${rest})
  elseif(Q7_TEST_EACH)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${labels}"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${Q7_TEST_PRELOAD})
  else()
    # Starting a test process (Qt, the engine, ICU, the loader's relocations) costs more than
    # most tests: one process per test took five times the processor time of one per program.
    q7_test_shards(${name} "${A_SHARDS}" "${labels}")
  endif()
  if(NOT Q7_SANITIZE)
    if(TARGET q7icuprobe)
      add_dependencies(${name} q7icuprobe)
    endif()
  endif()
  if(Q7_SANITIZE)
    add_dependencies(q7_sanitized_tests ${name})
  endif()
endfunction()

# The test program as one process, or as <shards> processes that share its tests out (gtest's
# sharding), each with the given arguments. A process that selects no test fails, so a miscount
# cannot drop tests unseen.
function(q7_test_shards name shards labels)
  if(NOT shards)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    set(test ${name})
    set(env "QT_QPA_PLATFORM=offscreen")
    set(cost 0)
    if(shards GREATER 1)
      set(test ${name}.shard${i})
      list(APPEND env GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${i})
      # The long programs start first, so that none is left running alone at the end.
      set(cost 10)
    endif()
    add_test(NAME ${test} COMMAND ${name} ${ARGN})
    set_tests_properties(${test} PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}" COST ${cost}
      FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from" ${Q7_TEST_PRELOAD})
  endforeach()
endfunction()

# A test program over a real database: the shared database helpers and the folder of the
# shipped scripts. Nothing when the program is not built in this tree.
function(q7_db_test name)
  if(TARGET ${name})
    # Compiled once for all of them.
    if(NOT TARGET q7dbtestenv)
      add_library(q7dbtestenv STATIC ${CMAKE_SOURCE_DIR}/program/registers/tests/dbtestenv.cpp)
      target_include_directories(q7dbtestenv PUBLIC ${CMAKE_SOURCE_DIR}/program/registers/tests
        PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
      target_link_libraries(q7dbtestenv PUBLIC q7registers GTest::gtest)
      target_compile_definitions(q7dbtestenv PRIVATE Q7_SQL_DIR="${Q7_BIN_DIR}")
      q7_test_flags(q7dbtestenv)
    endif()
    target_link_libraries(${name} PRIVATE q7dbtestenv)
    target_compile_definitions(${name} PRIVATE Q7_SQL_DIR="${Q7_BIN_DIR}")
  endif()
endfunction()

# Flags of everything that goes only into test programs: line tables are all that a failing
# test's stack needs. Not position-independent (no test program needs it; Qt's flags make every
# source so anyway); marked as test code, which shares the test sources' precompiled header
# (q7_share_pch). In the optimised build the test sources themselves (not the code they test)
# are not optimised: they are most of the build's sources, -O0 compiles them in half the time
# of -O1 (clang's -Og), and the tests run no slower, as their time goes in the code they test.
function(q7_test_flags target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF Q7_TEST_CODE ON)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:-g1> $<$<CONFIG:RelWithDebInfo>:-O0>)
endfunction()

# Under ThreadSanitizer only the test sources that use threads are built (with the helper
# sources that hold no tests): a single-threaded test has nothing for it to find, and the
# full build runs every test anyway. Any mention of a thread keeps a source.
function(q7_threaded_tests_only var)
  set(kept)
  set(tests OFF)
  foreach(f ${${var}})
    if(f MATCHES "\\.cpp$")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
      file(READ ${f} text)
      if(text MATCHES "TEST(_F|_P)?\\(")
        if(NOT text MATCHES "[Tt]hread|QtConcurrent|QFuture|std::async")
          continue()
        endif()
        set(tests ON)
      endif()
    endif()
    list(APPEND kept ${f})
  endforeach()
  if(NOT tests)
    set(kept)
  endif()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# What the program exports to the libraries it loads: its exit() (Q7CExit.cpp) and its count of
# files being put in place (Q7CTerminate.h); and its ftruncate and mmap, which give the database
# engine's tables in its lock folder their blocks and keep its mappings within them
# (platform/loader/lock_blocks.c).
function(q7_program_exports target)
  target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=exit -Wl,--export-dynamic-symbol=Q7EndHoldChange)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/loader/lock_blocks.c)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/loader/lock_blocks.c TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
  target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=ftruncate -Wl,--export-dynamic-symbol=ftruncate64
    -Wl,--export-dynamic-symbol=mmap -Wl,--export-dynamic-symbol=mmap64)
endfunction()

# The Qt level a target's code is built against, through everything it links: 0 none, 1 Core,
# 2 Gui, 3 Widgets.
function(q7_qt_level target out)
  get_property(known GLOBAL PROPERTY Q7_QT_LEVEL_${target} SET)
  if(known)
    get_property(level GLOBAL PROPERTY Q7_QT_LEVEL_${target})
    set(${out} ${level} PARENT_SCOPE)
    return()
  endif()
  set(level 0)
  if(target STREQUAL "Qt6::Widgets")
    set(level 3)
  elseif(target STREQUAL "Qt6::Gui")
    set(level 2)
  elseif(target STREQUAL "Qt6::Core")
    set(level 1)
  else()
    set_property(GLOBAL PROPERTY Q7_QT_LEVEL_${target} 0)
    set(links)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(items ${target} ${property})
      if(items)
        list(APPEND links ${items})
      endif()
    endforeach()
    foreach(item ${links})
      # Items may be wrapped in $<LINK_ONLY:...> or carry the folder they were named in.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      string(REGEX REPLACE "::@.*$" "" item "${item}")
      if(TARGET "${item}")
        q7_qt_level("${item}" sub)
        if(sub GREATER level)
          set(level ${sub})
        endif()
      endif()
    endforeach()
  endif()
  set_property(GLOBAL PROPERTY Q7_QT_LEVEL_${target} ${level})
  set(${out} ${level} PARENT_SCOPE)
endfunction()

# The build's targets under a folder.
function(q7_targets_under dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    q7_targets_under(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Gives every C++ target that uses Qt the precompiled header of its kind of code, made once per
# kind by a target of its own (q7pch_<n>): a kind is what the header must be built with as its
# users are (their compiler options, visibility, and whether they are test code), and the Qt
# level they are built against (Core, Gui or Widgets; test code gets GoogleTest's headers too).
# Called once, after every folder. A target with a precompiled header of its own keeps it; a
# source with Qt macros of its own (QT_USE_QSTRINGBUILDER, say) is compiled without the header,
# which was made without them.
function(q7_share_pch)
  if(NOT Q7_PCH)
    return()
  endif()
  q7_targets_under(${CMAKE_SOURCE_DIR} targets)
  set(kinds)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reuse)
      continue()
    endif()
    q7_qt_level(${t} level)
    if(level EQUAL 0)
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    get_target_property(dir ${t} SOURCE_DIR)
    set(cxx 0)
    foreach(src ${sources})
      if(src MATCHES "\\.(cpp|cxx|cc)$")
        get_source_file_property(defs ${src} TARGET_DIRECTORY ${t} COMPILE_DEFINITIONS)
        if(defs MATCHES "QT_")
          set_source_files_properties(${src} TARGET_DIRECTORY ${t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        else()
          math(EXPR cxx "${cxx} + 1")
        endif()
      elseif(src MATCHES "\\.c$")
        set_source_files_properties(${src} TARGET_DIRECTORY ${t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
    if(cxx EQUAL 0)
      continue()
    endif()
    # The compiler runs of the target: its unity batches and the sources kept out of them.
    get_target_property(unity ${t} UNITY_BUILD)
    if(unity)
      get_target_property(batch ${t} UNITY_BUILD_BATCH_SIZE)
      set(batched 0)
      foreach(src ${sources})
        if(src MATCHES "\\.(cpp|cxx|cc)$")
          get_source_file_property(alone ${src} TARGET_DIRECTORY ${t} SKIP_UNITY_BUILD_INCLUSION)
          if(NOT alone)
            math(EXPR batched "${batched} + 1")
          endif()
        endif()
      endforeach()
      math(EXPR cxx "${cxx} - ${batched} + (${batched} + ${batch} - 1) / ${batch}")
    endif()
    get_target_property(test ${t} Q7_TEST_CODE)
    get_target_property(options ${t} COMPILE_OPTIONS)
    get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
    get_target_property(inlines ${t} VISIBILITY_INLINES_HIDDEN)
    if(test)
      set(test ON)
    else()
      set(test OFF)
    endif()
    if(NOT inlines)
      set(inlines OFF)
    endif()
    # Gui alone adds too few headers to be a kind of its own.
    if(level EQUAL 2)
      set(level 1)
    endif()
    string(REPLACE ";" " " joined "${options}")
    set(key "${level}|${test}|${visibility}|${inlines}|${joined}")
    list(FIND kinds "${key}" k)
    if(k EQUAL -1)
      list(LENGTH kinds k)
      list(APPEND kinds "${key}")
      set(users_${k})
      set(level_${k} ${level})
      set(test_${k} ${test})
      set(visibility_${k} ${visibility})
      set(inlines_${k} ${inlines})
      set(options_${k} "${options}")
      set(runs_${k} 0)
    endif()
    list(APPEND users_${k} ${t})
    math(EXPR runs_${k} "${runs_${k}} + ${cxx}")
  endforeach()
  # Making a header costs about what parsing it does in two compiler runs: a kind of Widgets code
  # with few runs takes the header of the same kind of Core code where there is one (its sources
  # include what that lacks themselves); another with very few has none.
  set(k 0)
  foreach(key ${kinds})
    if(runs_${k} LESS 8 AND key MATCHES "^3")
      string(REGEX REPLACE "^3" "1" core "${key}")
      list(FIND kinds "${core}" other)
      if(NOT other EQUAL -1)
        list(APPEND users_${other} ${users_${k}})
        math(EXPR runs_${other} "${runs_${other}} + ${runs_${k}}")
        set(runs_${k} 0)
      endif()
    endif()
    math(EXPR k "${k} + 1")
  endforeach()
  set(k 0)
  foreach(key ${kinds})
    if(runs_${k} LESS 4)
      math(EXPR k "${k} + 1")
      continue()
    endif()
    set(provider q7pch_${k})
    set(source ${CMAKE_BINARY_DIR}/generated/${provider}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's own compiler run.\n")
    add_library(${provider} STATIC ${source})
    set(headers ${Q7_PCH_STD} ${Q7_PCH_CORE})
    set(qt Qt6::Core)
    if(test_${k})
      list(PREPEND headers ${Q7_PCH_TEST})
      target_link_libraries(${provider} PRIVATE GTest::gtest GTest::gmock)
      set_target_properties(${provider} PROPERTIES Q7_TEST_CODE ON)
    endif()
    if(level_${k} EQUAL 3)
      list(APPEND headers ${Q7_PCH_GUI} ${Q7_PCH_WIDGETS})
      set(qt Qt6::Widgets)
    endif()
    target_link_libraries(${provider} PRIVATE ${qt})
    if(options_${k})
      set_target_properties(${provider} PROPERTIES COMPILE_OPTIONS "${options_${k}}")
    endif()
    if(visibility_${k})
      set_target_properties(${provider} PROPERTIES CXX_VISIBILITY_PRESET ${visibility_${k}})
    endif()
    set_target_properties(${provider} PROPERTIES VISIBILITY_INLINES_HIDDEN ${inlines_${k}})
    target_precompile_headers(${provider} PRIVATE ${headers})
    foreach(t ${users_${k}})
      target_precompile_headers(${t} REUSE_FROM ${provider})
    endforeach()
    if(Q7_PCH_VERBOSE)
      message(STATUS "${provider} (${key}; ${runs_${k}} compiler runs): ${users_${k}}")
    endif()
    math(EXPR k "${k} + 1")
  endforeach()
endfunction()
