# icons.dll: a module whose icons and pictures exercise the icon loader, and icons_tr.res, a translated
# resource library for it. The tests find icons.dll in LX_TEST_MODULE_DIR and icons_tr.res in
# LX_TEST_BUILD_DIR.
set(icons_dir ${CMAKE_CURRENT_LIST_DIR}/icons)
lx_add_module(test_icons FILE icons.dll SOURCES ${icons_dir}/icons.cpp RC ${icons_dir}/icons.rc)
lx_compile_rc(icons_tr_res ${icons_dir}/icons_tr.rc)
add_custom_target(icons_translation DEPENDS ${icons_tr_res})
add_dependencies(test_icons icons_translation)
