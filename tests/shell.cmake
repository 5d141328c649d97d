# The application shell: main window, menus, About dialog, file intake and projects.
quarnel_test(shell_window test_shell_window.cpp test_shell_support.h gui_support.h)
quarnel_test(shell_intake test_shell_intake.cpp test_shell_support.h gui_support.h)
# The main window on a screen smaller than its usual minimum.
add_test(NAME shell_small_screen COMMAND shell_window windowFitsTheScreen)
set_tests_properties(shell_small_screen PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/screen-1366x768.json;QUARNEL_SCREEN=1366x768")
