# An input method for the input panel's tests: counts its loads and shows which class it was selected as.
lx_add_module(test_sipim FILE testim.dll SOURCES ${CMAKE_CURRENT_LIST_DIR}/sip/testim.cpp)
