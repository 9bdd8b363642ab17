# sheets.dll: page templates and tab titles for the property sheet's tests, with a page drawn as a popup
# (the sheet makes it a child), a page taller than the screen and a damaged page template.
set(sheets_dir ${CMAKE_CURRENT_LIST_DIR}/sheets)
lx_add_module(test_sheets FILE sheets.dll SOURCES ${sheets_dir}/sheets.cpp RC ${sheets_dir}/sheets.rc)
