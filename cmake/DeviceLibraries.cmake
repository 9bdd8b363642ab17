# The libraries the device layer draws, lays out, decodes and unpacks with, as one link target
# (lx_device_libraries), and lx_lazy_link, which loads a target's libraries at first use.
#
# What a command such as `lxdev info` costs over an empty program is mostly the dynamic loader: mapping
# some twenty libraries and resolving their symbols. So, by default (LX_LAZY_LIBS):
# - litehtml is linked in from its archive, with its symbols kept inside liblxdevice (its own symbols were
#   the largest share of the start-up relocations);
# - ICU, fontconfig, freetype, the picture codecs, libmspack and zlib are opened when the device first calls
#   them (cmake/lazy_link.py), so a command that draws nothing never maps them. The code that uses ICU's C++
#   classes (whose vtables would be needed at start) is a library of its own, opened the same way.
# -DLX_LAZY_LIBS=OFF links everything as plain shared libraries.

option(LX_LAZY_LIBS "Load the device layer's drawing, picture and cabinet libraries at first use" ON)

find_package(litehtml REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_library(lx_device_libraries INTERFACE)
target_link_libraries(lx_device_libraries INTERFACE PkgConfig::ICU PkgConfig::FREETYPE PkgConfig::FONTCONFIG
    PkgConfig::PNG PkgConfig::JPEG lx_gif PkgConfig::MSPACK ${CMAKE_DL_LIBS})

find_library(LX_LITEHTML_ARCHIVE NAMES liblitehtml.a)
find_library(LX_GUMBO gumbo)
if(LX_LAZY_LIBS AND LX_LITEHTML_ARCHIVE AND LX_GUMBO)
    target_link_libraries(lx_device_libraries INTERFACE ${LX_LITEHTML_ARCHIVE} ${LX_GUMBO})
    target_link_options(lx_device_libraries INTERFACE "LINKER:--exclude-libs,liblitehtml.a")
else()
    target_link_libraries(lx_device_libraries INTERFACE litehtml)
endif()

# lx_lazy_link(TARGET LIBS name... [BESIDE target...]): the named libraries (as -lNAME names them:
# fontconfig, png16, z) are opened by TARGET at the first call of one of their functions instead of when
# TARGET loads. A library whose data TARGET uses is linked as usual (the link prints a note). BESIDE names
# shared libraries of the project that live in TARGET's folder: they are opened from there, and TARGET
# exports their functions, so that whatever links TARGET reaches them through it.
function(lx_lazy_link target)
    cmake_parse_arguments(ARG "" "" "LIBS;BESIDE" ${ARGN})
    if(NOT LX_LAZY_LIBS OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
        # Linked as usual: the libraries beside it are found through its own folder, and whatever links
        # TARGET links them too.
        if(ARG_BESIDE)
            set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
            target_link_libraries(${target} INTERFACE ${ARG_BESIDE})
        endif()
        return()
    endif()
    string(REPLACE ";" "," names "${ARG_LIBS}")
    set(launcher ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/lazy_link.py --lazy "${names},")
    if(ARG_BESIDE)
        set(beside)
        foreach(lib ${ARG_BESIDE})
            get_target_property(lib_name ${lib} OUTPUT_NAME)
            if(NOT lib_name)
                set(lib_name ${lib})
            endif()
            list(APPEND beside ${lib_name})
        endforeach()
        string(REPLACE ";" "," beside "${beside}")
        list(APPEND launcher --beside "${beside},")
    endif()
    list(APPEND launcher --work ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}_lazy --)
    set_target_properties(${target} PROPERTIES C_LINKER_LAUNCHER "${launcher}" CXX_LINKER_LAUNCHER "${launcher}")
    # A changed generator relinks the target.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/lazy_link.py)
endfunction()
