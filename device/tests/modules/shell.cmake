# A start-up program for the shell's tests: it records what of the shell it finds when it starts.
lx_add_module(test_shellprog FILE shellprog.exe SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell/shellprog.cpp)
