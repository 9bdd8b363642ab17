# Helpers that build device modules: ELF shared objects under their device file names, with their
# compiled resource script embedded in a `.rsrc` section that the device's resource loader reads.

set(LX_RES_INCLUDE ${CMAKE_SOURCE_DIR}/device/api/res)

# lx_compile_rc(OUT_VAR RC_FILE [INCLUDES dir...]) -> path of the produced .res
function(lx_compile_rc out_var rc_file)
    cmake_parse_arguments(ARG "" "" "INCLUDES" ${ARGN})
    get_filename_component(name ${rc_file} NAME_WE)
    get_filename_component(rc_abs ${rc_file} ABSOLUTE)
    get_filename_component(rc_dir ${rc_abs} DIRECTORY)
    set(res ${CMAKE_CURRENT_BINARY_DIR}/${name}.res)
    set(inc_args -I${LX_RES_INCLUDE} -I${rc_dir})
    foreach(d ${ARG_INCLUDES})
        list(APPEND inc_args -I${d})
    endforeach()
    # The preprocessor writes what the script included into a depfile, so that a change to an included
    # header or .rci rebuilds the resources (Ninja ignores IMPLICIT_DEPENDS).
    add_custom_command(
        OUTPUT ${res}
        COMMAND ${LX_WINDRES} -c 65001 --preprocessor=cpp --preprocessor-arg=-xc
                --preprocessor-arg=-DRC_INVOKED --preprocessor-arg=-MD --preprocessor-arg=-MF
                --preprocessor-arg=${res}.d --preprocessor-arg=-MT --preprocessor-arg=${res}
                ${inc_args} -i ${rc_abs} -O res -o ${res}
        DEPENDS ${rc_abs}
        DEPFILE ${res}.d
        COMMENT "windres ${name}.rc"
        VERBATIM)
    set(${out_var} ${res} PARENT_SCOPE)
endfunction()

# lx_embed_res(TARGET RES_FILE): puts the .res bytes into the target's `.rsrc` section.
function(lx_embed_res target res)
    get_filename_component(name ${res} NAME_WE)
    set(asm ${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}_rsrc.S)
    # Replaced only when it changes: a new configure run must not reassemble and relink every module (and
    # with them repack the product).
    file(WRITE ${asm}.new
        ".section .rsrc,\"a\"\n"
        ".balign 4\n"
        ".incbin \"${res}\"\n"
        ".section .note.GNU-stack,\"\",@progbits\n")
    file(COPY_FILE ${asm}.new ${asm} ONLY_IF_DIFFERENT)
    file(REMOVE ${asm}.new)
    set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${res} LANGUAGE ASM)
    target_sources(${target} PRIVATE ${asm})
endfunction()

# The device module marker: an ELF note (name "Lexora", type 0x4C58, a 4-byte format version) that the
# module loader looks for before it maps a file, so that a plain host library is never run as a module.
# Keep these numbers in step with kModuleNote* in device/kernel/modules.cpp.
set(LX_MODULE_NOTE ${CMAKE_BINARY_DIR}/lx_module_note.S)
string(CONCAT lx_module_note_text
    ".section .note.lexora,\"a\",@note\n"
    ".balign 4\n"
    ".long 7\n"
    ".long 4\n"
    ".long 0x4C58\n"
    ".asciz \"Lexora\"\n"
    ".balign 4\n"
    ".long 1\n"
    ".section .note.GNU-stack,\"\",@progbits\n")
# Written only when it changes, so that a new configure run does not relink every module.
file(CONFIGURE OUTPUT ${LX_MODULE_NOTE} CONTENT "${lx_module_note_text}" @ONLY)

# How a device module is linked: its own symbols bind inside it, and every other symbol must be found at link
# time. Sanitized clang builds leave the sanitizer runtime out of shared objects (the program brings it), so
# there the check for unresolved symbols is left to the loader.
set(LX_MODULE_LINK_OPTIONS -Wl,-Bsymbolic)
if(NOT (LX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    list(APPEND LX_MODULE_LINK_OPTIONS -Wl,--no-undefined)
endif()

# lx_mark_module(TARGET): gives a module built by other means than lx_add_module the device module marker.
function(lx_mark_module target)
    target_sources(${target} PRIVATE ${LX_MODULE_NOTE})
endfunction()

# lx_add_module(TARGET FILE <device file name> SOURCES ... [RC file.rc] [LIBS ...])
# Programs (.exe) export WinMain; libraries export their entry points; all link to the device layer.
function(lx_add_module target)
    cmake_parse_arguments(ARG "" "FILE;RC" "SOURCES;LIBS;RC_INCLUDES" ${ARGN})
    add_library(${target} MODULE ${ARG_SOURCES})
    get_filename_component(base ${ARG_FILE} NAME_WE)
    get_filename_component(ext ${ARG_FILE} LAST_EXT)
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME ${base} SUFFIX ${ext}
        LIBRARY_OUTPUT_DIRECTORY ${LX_MODULE_DIR}
        C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${target} PRIVATE lxdevice ${ARG_LIBS})
    target_link_options(${target} PRIVATE ${LX_MODULE_LINK_OPTIONS})
    lx_mark_module(${target})
    if(ARG_RC)
        lx_compile_rc(res ${ARG_RC} INCLUDES ${ARG_RC_INCLUDES})
        lx_embed_res(${target} ${res})
    endif()
    set_property(GLOBAL APPEND PROPERTY LX_ALL_MODULES ${target})
endfunction()

# lx_register_tool_lib(TARGET): a static core library (a deliverable's code without its exports) that host
# tools (lxdev), benchmarks and fuzz targets link, so they run exactly the code the module runs.
function(lx_register_tool_lib target)
    set_property(GLOBAL APPEND PROPERTY LX_TOOL_LIBS ${target})
endfunction()

# lx_add_rom_file(TARGET_OR_FILE DEVICE_PATH): puts a built module (a target name) or a source file into
# the ROM of every factory profile at DEVICE_PATH, relative to the device root ("Windows/notes.exe").
function(lx_add_rom_file what dest)
    if(TARGET ${what})
        set_property(GLOBAL APPEND PROPERTY LX_ROM_ITEMS "$<TARGET_FILE:${what}>|${dest}")
        set_property(GLOBAL APPEND PROPERTY LX_ROM_DEPENDS ${what})
    else()
        get_filename_component(abs ${what} ABSOLUTE)
        set_property(GLOBAL APPEND PROPERTY LX_ROM_ITEMS "${abs}|${dest}")
        set_property(GLOBAL APPEND PROPERTY LX_ROM_DEPENDS ${abs})
    endif()
endfunction()

# lx_add_payload_file(TARGET_OR_FILE DEST [DEPENDS target...]): a file of the product package. DEST is
# relative to the install directory ("Lexora.ppk", "Loc/0405/base.0405"), or begins with "%Windows%/" for
# files the package puts into \Windows, or "%StartUp%/" for shortcuts of programs that start at every boot.
# Generated files name the custom target that makes them in DEPENDS.
function(lx_add_payload_file what dest)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    if(TARGET ${what})
        set_property(GLOBAL APPEND PROPERTY LX_PAYLOAD_ITEMS "$<TARGET_FILE:${what}>|${dest}")
        set_property(GLOBAL APPEND PROPERTY LX_PAYLOAD_DEPENDS ${what})
    else()
        get_filename_component(abs ${what} ABSOLUTE)
        set_property(GLOBAL APPEND PROPERTY LX_PAYLOAD_ITEMS "${abs}|${dest}")
        set_property(GLOBAL APPEND PROPERTY LX_PAYLOAD_FILES ${abs})
    endif()
    if(ARG_DEPENDS)
        set_property(GLOBAL APPEND PROPERTY LX_PAYLOAD_DEPENDS ${ARG_DEPENDS})
    endif()
endfunction()
