# testcpl.cpl: a control-panel applet library for the control panel's tests. It writes every message it gets
# to \testcpl.log and answers as HKLM\Software\LexoraTest\<its file name> says; the tests copy it into the
# device under several names.
set(testcpl_dir ${CMAKE_CURRENT_LIST_DIR}/testcpl)
lx_add_module(test_testcpl FILE testcpl.cpl SOURCES ${testcpl_dir}/testcpl.cpp RC ${testcpl_dir}/testcpl.rc)
