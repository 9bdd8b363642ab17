# A program for the display backends' and sessions' tests: a window that writes what it receives into its title.
lx_add_module(test_typer FILE typer.exe SOURCES ${CMAKE_CURRENT_LIST_DIR}/display/typer.cpp)
