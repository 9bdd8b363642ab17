# Modules for the kernel tests: a library, a program and a boot-time driver.
lx_add_module(test_lib FILE testlib.dll SOURCES ${CMAKE_CURRENT_LIST_DIR}/kernel/testlib.cpp)
lx_add_module(test_prog FILE testprog.exe SOURCES ${CMAKE_CURRENT_LIST_DIR}/kernel/testprog.cpp)
lx_add_module(test_drv FILE testdrv.dll SOURCES ${CMAKE_CURRENT_LIST_DIR}/kernel/testdrv.cpp)
