# menus.dll: a module whose resources hold menus of both template forms and damaged menu data, for the menu
# tests (they find menus.dll in LX_TEST_MODULE_DIR).
set(menus_dir ${CMAKE_CURRENT_LIST_DIR}/menus)
lx_add_module(test_menus FILE menus.dll SOURCES ${menus_dir}/menus.cpp RC ${menus_dir}/menus.rc)
