# Assembles one factory profile: OUT/{profile.ini,factory.reg,rom/...}. The ROM holds the folders and files
# every device has and the optional platform files that the profile's [rom] section switches on.
#
# cmake -DPROFILE_DIR=... -DOUT=... -DSHELLRES=<file> -DUSPCE=<file> -DSOUNDS=<folder> [-DROM_ITEMS=<file>]
#       -P AssembleFactory.cmake

foreach(var PROFILE_DIR OUT SHELLRES USPCE SOUNDS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "AssembleFactory: ${var} is not set")
    endif()
endforeach()

# Reads the [rom] section's keys into ROM_<key>; only "1" switches a file on.
file(STRINGS ${PROFILE_DIR}/profile.ini lines)
set(section "")
foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^\\[(.*)\\]$")
        string(STRIP "${CMAKE_MATCH_1}" section)
    elseif(section STREQUAL "rom" AND line MATCHES "^([A-Za-z0-9_]+)[ \t]*=[ \t]*(.*)$")
        set(ROM_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
endforeach()

# Built beside the target and renamed into place, so a failed assembly leaves the old profile whole.
set(tmp "${OUT}.assembling")
file(REMOVE_RECURSE "${tmp}")
set(rom "${tmp}/rom")
foreach(dir "Windows" "Windows/StartUp" "My Documents" "Temp" "Program Files")
    file(MAKE_DIRECTORY "${rom}/${dir}")
endforeach()
# The object store's first content, copied into RAM at the first boot and at every hard reset, as a
# handheld's file system fills its store from ROM: the Start menu, whose entries the user and the
# localization rename, move and delete, which ROM files cannot be.
set(initial "${tmp}/initial")
foreach(dir "Windows/Start Menu" "Windows/Start Menu/Programs" "Windows/Start Menu/Settings")
    file(MAKE_DIRECTORY "${initial}/${dir}")
endforeach()
file(COPY ${PROFILE_DIR}/profile.ini ${PROFILE_DIR}/factory.reg DESTINATION "${tmp}")
# Registry parts every profile shares (the shell, its buttons, the input panel), one file per area in
# factory.d/, appended in name order without their own header line.
if(DEFINED COMMON_REG_DIR)
    file(GLOB parts "${COMMON_REG_DIR}/*.reg")
    list(SORT parts)
    foreach(part IN LISTS parts)
        file(READ "${part}" text)
        string(REGEX REPLACE "^Windows Registry Editor Version 5\\.00[\r]?\n" "" text "${text}")
        get_filename_component(partName "${part}" NAME)
        file(APPEND "${tmp}/factory.reg" "\n; ---- ${partName} ----\n${text}")
    endforeach()
endif()

if(ROM_shellres STREQUAL "1")
    file(COPY_FILE "${SHELLRES}" "${rom}/Windows/shellres.dll")
endif()
if(ROM_uspce STREQUAL "1")
    file(COPY_FILE "${USPCE}" "${rom}/Windows/uspce.dll")
endif()
if(ROM_sounds STREQUAL "1")
    foreach(wav Default.wav Startup.wav Infbeg.wav)
        file(COPY_FILE "${SOUNDS}/${wav}" "${rom}/Windows/${wav}")
    endforeach()
endif()
# The key click is the full-screen keyboard's sound, not a system sound: every ROM has it, also one whose
# [rom] section switches the system sounds off.
file(COPY_FILE "${SOUNDS}/hwandsw.wav" "${rom}/Windows/hwandsw.wav")

# ROM files that other folders of the build contribute (programs, outside components): "source|dest";
# a dest that starts with "ram:" is a file of the object store's first content instead.
if(DEFINED ROM_ITEMS AND EXISTS "${ROM_ITEMS}")
    file(STRINGS "${ROM_ITEMS}" items)
    foreach(item IN LISTS items)
        if(item MATCHES "^(.+)\\|(.+)$")
            set(source "${CMAKE_MATCH_1}")
            set(dest "${rom}/${CMAKE_MATCH_2}")
            if(CMAKE_MATCH_2 MATCHES "^ram:(.+)$")
                set(dest "${initial}/${CMAKE_MATCH_1}")
            endif()
            get_filename_component(dest_dir "${dest}" DIRECTORY)
            file(MAKE_DIRECTORY "${dest_dir}")
            file(COPY_FILE "${source}" "${dest}")
        endif()
    endforeach()
endif()

file(REMOVE_RECURSE "${OUT}")
file(RENAME "${tmp}" "${OUT}")
