# resmod.dll: a module whose resources exercise the resource reader, with a Czech translation beside it.
# The tests find resmod.res and resmod_cs.res in LX_TEST_BUILD_DIR and resmod.dll in LX_TEST_MODULE_DIR.
set(resmod_dir ${CMAKE_CURRENT_LIST_DIR}/resmod)
lx_add_module(resmod FILE resmod.dll SOURCES ${resmod_dir}/resmod.cpp RC ${resmod_dir}/resmod.rc)
lx_compile_rc(resmod_cs_res ${resmod_dir}/resmod_cs.rc)
add_custom_target(resmod_translation DEPENDS ${resmod_cs_res})
add_dependencies(resmod resmod_translation)
