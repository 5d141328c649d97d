# The application shell: main window, menus, About dialog, file intake and projects.
quarnel_test(shell_window test_shell_window.cpp test_shell_support.h gui_support.h)
quarnel_test(shell_intake test_shell_intake.cpp test_shell_support.h gui_support.h)
