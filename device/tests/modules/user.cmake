# A program for the window manager's tests: a window in a second process, and a clipboard writer.
lx_add_module(test_userprog FILE userprog.exe SOURCES ${CMAKE_CURRENT_LIST_DIR}/user/userprog.cpp)
