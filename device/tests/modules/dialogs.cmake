# dialogs.dll: a module whose resources hold dialog templates in both forms windres writes (DIALOG and
# DIALOGEX), a picture the templates name by number, and damaged templates the dialog manager must refuse.
set(dialogs_dir ${CMAKE_CURRENT_LIST_DIR}/dialogs)
lx_add_module(test_dialogs FILE dialogs.dll SOURCES ${dialogs_dir}/dialogs.cpp RC ${dialogs_dir}/dialogs.rc)
