# A plain host library, built as any shared object is and without the device module marker: the loader must
# refuse it before any of its code runs. It sits beside the modules so that the tests copy it in the same way.
add_library(test_plainlib MODULE ${CMAKE_CURRENT_LIST_DIR}/plain/plainlib.cpp)
set_target_properties(test_plainlib PROPERTIES
    PREFIX "" OUTPUT_NAME plainlib SUFFIX .dll
    LIBRARY_OUTPUT_DIRECTORY ${LX_MODULE_DIR})
# Listed with the modules so that the device tests build it.
set_property(GLOBAL APPEND PROPERTY LX_ALL_MODULES test_plainlib)
