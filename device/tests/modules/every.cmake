# every.dll: one dialog template holding every kind of control the device draws, with the picture and the
# icon its statics name by number, for the test that drives it by taps and looks at it on both screens.
set(every_dir ${CMAKE_CURRENT_LIST_DIR}/every)
lx_add_module(test_every FILE every.dll SOURCES ${every_dir}/every.cpp RC ${every_dir}/every.rc)
