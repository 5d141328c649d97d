# The application shell: main window, menus, About dialog, file intake and projects.
quarnel_test(test_shell_window test_shell_window.cpp test_shell_support.h)
quarnel_test(test_shell_intake test_shell_intake.cpp test_shell_support.h)
