# The application shell: main window, menus, About dialog, file intake and projects.
quarnel_test(shell_window test_shell_window.cpp test_shell_support.h gui_support.h)
quarnel_test(shell_intake test_shell_intake.cpp test_shell_support.h gui_support.h testshard.h SHARDS 4)
# The main window on a screen smaller than its usual minimum.
add_test(NAME shell_small_screen COMMAND shell_window windowFitsTheScreen)
set_tests_properties(shell_small_screen PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/screen-1366x768.json;QUARNEL_SCREEN=1366x768")
# What a session leaves for the next: run on a large screen, where the window
# can take any size; then a window left on that screen, started again on a
# small one, the two runs sharing their settings.
quarnel_test(shell_session test_shell_session.cpp test_shell_support.h gui_support.h)
set(LARGE_SCREEN "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/screen-2560x1440.json")
set(SMALL_SCREEN "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/screen-1366x768.json")
set(SHARED_SESSION "QUARNEL_TEST_SETTINGS=${CMAKE_CURRENT_BINARY_DIR}/settings/shell_session_screens")
set_tests_properties(shell_session PROPERTIES ENVIRONMENT "${LARGE_SCREEN}")
add_test(NAME shell_session_large_screen COMMAND shell_session leaveWindowOnLargeScreen)
set_tests_properties(shell_session_large_screen PROPERTIES ENVIRONMENT "${LARGE_SCREEN};${SHARED_SESSION}"
  FIXTURES_SETUP window_left_on_large_screen)
add_test(NAME shell_session_small_screen COMMAND shell_session windowComesBackInsideSmallScreen)
set_tests_properties(shell_session_small_screen PROPERTIES
  ENVIRONMENT "${SMALL_SCREEN};${SHARED_SESSION};QUARNEL_SCREEN=1366x768"
  FIXTURES_REQUIRED window_left_on_large_screen)
