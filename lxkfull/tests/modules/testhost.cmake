# A stand-in for the keyboard host, for the keyboard's tests only: it loads lxkfull.dll, forwards its
# window's messages to the module and logs the end-of-cycle flags. Built outside the module folder so that
# it never shadows a real program there.
lx_add_module(test_kfullhost FILE kfullhost.exe SOURCES ${CMAKE_CURRENT_LIST_DIR}/testhost.cpp)
set_target_properties(test_kfullhost PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/testmodules)
target_include_directories(test_kfullhost PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# A stand-in for the input-method manager that records how it was started.
lx_add_module(test_kfullintl FILE lxintl.exe SOURCES ${CMAKE_CURRENT_LIST_DIR}/testintl.cpp)
set_target_properties(test_kfullintl PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/testmodules)
target_include_directories(test_kfullintl PRIVATE ${CMAKE_CURRENT_LIST_DIR})

target_compile_definitions(lxkfull_tests PRIVATE
    KFULLHOST_MODULE="$<TARGET_FILE:test_kfullhost>" KFULLINTL_MODULE="$<TARGET_FILE:test_kfullintl>"
    KFULL_SKINS_DIR="${CMAKE_BINARY_DIR}/product/skins" KFULL_LAYOUTS_DIR="${CMAKE_BINARY_DIR}/product/layouts")
add_dependencies(lxkfull_tests test_kfullhost test_kfullintl lxthm lxkbd lxskins
    lxlayouts sipim_kbd lxhw)
