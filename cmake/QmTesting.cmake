# qm_add_test(NAME <name> [WINDOW | OWN_MAIN] [NO_RUN] SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable with the shared test support (tests/support), run by CTest
# headless (Qt's offscreen platform) with the temporary folder and every system location
# moved into the build tree. Its main makes a QCoreApplication; with WINDOW a QApplication,
# for windows and controls in the test process; with OWN_MAIN the test brings its own.
# With NO_RUN the executable is built but its runs are registered by the caller.
function(qm_add_test)
  cmake_parse_arguments(T "WINDOW;OWN_MAIN;NO_RUN" "NAME" "SOURCES;LIBS" ${ARGN})
  if(T_OWN_MAIN)
    set(main)
  elseif(T_WINDOW)
    set(main qmtest_window_main)
  else()
    set(main qmtest_console_main)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${main} ${T_LIBS} qmtestsupport GTest::gtest
                        GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE QM_BIN_DIR="${QM_BIN_DIR}"
                             QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_NO_RUN)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    qm_sandbox_test(${T_NAME})
  endif()
endfunction()

# qm_sandbox_test(<test>): runs the test headless, with the temporary folder and every
# system location moved into the build tree.
function(qm_sandbox_test test)
  set(sandbox ${CMAKE_BINARY_DIR}/test-sandbox/${test})
  file(MAKE_DIRECTORY ${sandbox}/tmp ${sandbox}/root)
  set_tests_properties(${test} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;TMPDIR=${sandbox}/tmp;QM_SYSROOT=${sandbox}/root;ASAN_OPTIONS=detect_leaks=0;SUDO_UID=;PKEXEC_UID=")
endfunction()
