# Builds Lexora.cab: run as `cmake -DITEMS=... -DTEMPLATE=... -DSTAGE=... -DOUT=... -DGCAB=... -P`.
# ITEMS has one "source|destination" per line; a destination is relative to the install directory, or
# begins with "%Windows%/" or "%StartUp%/" (the start-up folder). Files are stored as NNN_name so that
# names in the cabinet are unique, and _setup.xml maps each to its folder and name; the setup library
# (lxsetup.dll) is stored as 000_lxsetup.dll.
# Every layout file (.ppk) of the payload is registered under HKCU ...\Lexora\Layouts by the identifier and
# display text it carries, and the layouts named in ACTIVE_LAYOUTS (identifiers, in slot order; those the
# package lacks are left out) become the active ones.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ACTIVE_LAYOUTS)
    set(ACTIVE_LAYOUTS English Czech German)
endif()

function(xml_escape out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(REPLACE "\"" "&quot;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The text of a UTF-16 unit list (decimal numbers) as XML attribute text: printable ASCII as itself, the rest
# (and the semicolon, which CMake lists would split at) as character references. The installer expands
# percent signs as folder macros, so a layout string cannot hold one; nor can it hold control characters,
# which XML does not carry.
function(utf16_to_xml out units what)
    set(text "")
    set(high "")
    foreach(u ${units})
        if(high)
            if(u LESS 56320 OR u GREATER 57343)
                message(FATAL_ERROR "${what}: a lone surrogate")
            endif()
            math(EXPR cp "0x10000 + ((${high} - 0xD800) << 10) + (${u} - 0xDC00)" OUTPUT_FORMAT HEXADECIMAL)
            string(SUBSTRING "${cp}" 2 -1 cp)
            string(APPEND text "&#x${cp};")
            set(high "")
        elseif(u GREATER_EQUAL 55296 AND u LESS 56320)
            set(high ${u})
        elseif(u GREATER_EQUAL 56320 AND u LESS 57344)
            message(FATAL_ERROR "${what}: a lone surrogate")
        elseif(u LESS 32 OR u EQUAL 37)
            message(FATAL_ERROR "${what}: a control character or a percent sign")
        elseif(u LESS 127 AND NOT u EQUAL 34 AND NOT u EQUAL 38 AND NOT u EQUAL 59 AND NOT u EQUAL 60
               AND NOT u EQUAL 62)
            string(ASCII ${u} c)
            string(APPEND text "${c}")
        else()
            math(EXPR hex "${u}" OUTPUT_FORMAT HEXADECIMAL)
            string(SUBSTRING "${hex}" 2 -1 hex)
            string(APPEND text "&#x${hex};")
        endif()
    endforeach()
    if(high)
        message(FATAL_ERROR "${what}: a lone surrogate")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Reads string 0 (identifier) and string 1 (display text) of a layout file the way the product's name
# readers do: records skipped by their word count while 0 < n < 64, at most 24 before the word 0, then
# strings of a length byte and UTF-16LE units. A file those readers would refuse stops the build.
function(read_layout_names file out_id out_text)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" size)
    math(EXPR size "${size} / 2")
    set(at 0)
    set(records 0)
    while(TRUE)
        math(EXPR end "${at} + 4")
        if(end GREATER size)
            message(FATAL_ERROR "${file}: the record run has no end")
        endif()
        set(n 0)
        foreach(i 3 2 1 0)
            math(EXPR o "(${at} + ${i}) * 2")
            string(SUBSTRING "${hex}" ${o} 2 byte)
            math(EXPR n "${n} * 256 + 0x${byte}")
        endforeach()
        if(n EQUAL 0)
            set(at ${end})
            break()
        endif()
        math(EXPR records "${records} + 1")
        if(n GREATER_EQUAL 64 OR records GREATER 24)
            message(FATAL_ERROR "${file}: the layout readers cannot skip its records")
        endif()
        math(EXPR at "${end} + 4 * ${n}")
    endwhile()
    foreach(k 0 1)
        if(at GREATER_EQUAL size)
            message(FATAL_ERROR "${file}: string ${k} is missing")
        endif()
        math(EXPR o "${at} * 2")
        string(SUBSTRING "${hex}" ${o} 2 byte)
        math(EXPR len "0x${byte}")
        math(EXPR at "${at} + 1")
        math(EXPR end "${at} + 2 * ${len}")
        if(end GREATER size OR len GREATER_EQUAL 64 OR len EQUAL 0)
            message(FATAL_ERROR "${file}: string ${k} is cut short, empty or 64 characters or longer")
        endif()
        set(units)
        while(at LESS end)
            math(EXPR o "${at} * 2")
            string(SUBSTRING "${hex}" ${o} 2 lo)
            math(EXPR o "${o} + 2")
            string(SUBSTRING "${hex}" ${o} 2 hi)
            math(EXPR u "0x${hi} * 256 + 0x${lo}")
            list(APPEND units ${u})
            math(EXPR at "${at} + 2")
        endwhile()
        utf16_to_xml(str_${k} "${units}" "${file}, string ${k}")
    endforeach()
    if(str_0 MATCHES "\\\\")
        message(FATAL_ERROR "${file}: the identifier ${str_0} cannot name a registry key")
    endif()
    set(${out_id} "${str_0}" PARENT_SCOPE)
    set(${out_text} "${str_1}" PARENT_SCOPE)
endfunction()

file(STRINGS ${ITEMS} lines)
list(FILTER lines EXCLUDE REGEX "^$")
# Sorted by destination so that the document and the cabinet come out the same on every build.
set(keyed)
foreach(line ${lines})
    string(FIND "${line}" "|" bar REVERSE)
    string(SUBSTRING "${line}" ${bar} -1 dest)
    string(SUBSTRING "${dest}" 1 -1 dest)
    string(TOLOWER "${dest}" key)
    list(APPEND keyed "${key}|${line}")
endforeach()
list(SORT keyed)

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE} ${OUT})
set(folders)
set(setup_dll "")
set(staged)
set(layout_keys)
set(LAYOUT_KEYS "")
set(seen)
set(index 1)
# Suggestion dictionaries of the payload (Suggest/<layout identifier>.dict) by lower-case identifier.
set(dict_ids)
foreach(entry ${keyed})
    if(entry MATCHES "^suggest/([^/|]+)\\.dict\\|.*/([^/|]+)$")
        list(APPEND dict_ids "${CMAKE_MATCH_1}")
        set(dict_${CMAKE_MATCH_1}_file "${CMAKE_MATCH_2}")
    endif()
endforeach()
set(num_dicts 0)
foreach(entry ${keyed})
    string(FIND "${entry}" "|" first)
    math(EXPR first "${first} + 1")
    string(SUBSTRING "${entry}" ${first} -1 line)
    string(FIND "${line}" "|" bar REVERSE)
    string(SUBSTRING "${line}" 0 ${bar} src)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${line}" ${bar} -1 dest)
    if(NOT EXISTS "${src}")
        message(FATAL_ERROR "payload file ${src} (for ${dest}) does not exist")
    endif()
    string(TOLOWER "${dest}" lower)
    if(lower IN_LIST seen)
        message(FATAL_ERROR "two payload files are installed as ${dest}")
    endif()
    list(APPEND seen "${lower}")

    if(dest MATCHES "^%Windows%/(.*)$")
        set(rel "${CMAKE_MATCH_1}")
        set(root "%CE2%")
    elseif(dest MATCHES "^%StartUp%/(.*)$")
        set(rel "${CMAKE_MATCH_1}")
        set(root "%CE4%")
    else()
        set(rel "${dest}")
        set(root "%InstallDir%")
    endif()
    get_filename_component(name "${rel}" NAME)
    get_filename_component(sub "${rel}" DIRECTORY)
    set(folder "${root}")
    if(sub)
        string(REPLACE "/" "\\" sub "${sub}")
        set(folder "${root}\\${sub}")
    endif()

    string(TOLOWER "${name}" lname)
    if(lname STREQUAL "lxsetup.dll" AND root STREQUAL "%CE2%" AND NOT sub)
        set(cabname "000_${name}")
        set(setup_dll "${cabname}")
    else()
        if(index LESS 10)
            set(cabname "00${index}_${name}")
        elseif(index LESS 100)
            set(cabname "0${index}_${name}")
        else()
            set(cabname "${index}_${name}")
        endif()
        math(EXPR index "${index} + 1")
        # One list per folder, in order of first appearance.
        string(MD5 fid "${folder}")
        if(NOT fid IN_LIST folders)
            list(APPEND folders ${fid})
            set(folder_${fid}_path "${folder}")
            set(folder_${fid}_files "")
        endif()
        xml_escape(ename "${name}")
        xml_escape(ecab "${cabname}")
        string(APPEND folder_${fid}_files
            "      <characteristic type=\"${ename}\" translation=\"install\">\n"
            "        <characteristic type=\"Extract\"><parm name=\"Source\" value=\"${ecab}\"/></characteristic>\n"
            "      </characteristic>\n")
    endif()
    file(COPY_FILE "${src}" "${STAGE}/${cabname}")
    list(APPEND staged "${cabname}")

    # A layout file of the install directory: registered under the identifier it carries.
    if(lower MATCHES "\\.ppk$" AND root STREQUAL "%InstallDir%")
        read_layout_names("${src}" id text)
        # Listed by a hash of the lower-case identifier: a character reference ends in a semicolon, which
        # would split a CMake list.
        string(TOLOWER "${id}" lid)
        string(MD5 hid "${lid}")
        if(hid IN_LIST layout_keys)
            message(FATAL_ERROR "two layout files carry the identifier ${id}")
        endif()
        list(APPEND layout_keys ${hid})
        string(REPLACE "/" "\\" fname "${rel}")
        xml_escape(efname "${fname}")
        set(layout_${hid}_id "${id}")
        # A layout with a dictionary of its identifier's name gets the Dict value that names it.
        set(dict_parm "")
        if(lid IN_LIST dict_ids)
            xml_escape(edict "${dict_${lid}_file}")
            set(dict_parm "      <parm name=\"Dict\" value=\"${edict}\" datatype=\"string\"/>\n")
            math(EXPR num_dicts "${num_dicts} + 1")
        endif()
        string(APPEND LAYOUT_KEYS
            "    <characteristic type=\"HKCU\\SOFTWARE\\Talvero\\Lexora\\Layouts\\${id}\">\n"
            "      <parm name=\"FName\" value=\"${efname}\" datatype=\"string\"/>\n"
            "      <parm name=\"Text\" value=\"${text}\" datatype=\"string\"/>\n"
            "${dict_parm}"
            "    </characteristic>\n")
    endif()
endforeach()

set(FILE_OPERATIONS "")
foreach(fid ${folders})
    xml_escape(epath "${folder_${fid}_path}")
    string(APPEND FILE_OPERATIONS
        "    <characteristic type=\"${epath}\" translation=\"install\">\n"
        "      <characteristic type=\"MakeDir\"/>\n"
        "${folder_${fid}_files}"
        "    </characteristic>\n")
endforeach()
# The registry: the install directory's key (in the template), one key per layout, and the active layouts.
list(LENGTH layout_keys num_layouts)
set(active_values "")
set(slot 0)
foreach(name ${ACTIVE_LAYOUTS})
    string(TOLOWER "${name}" lid)
    string(MD5 hid "${lid}")
    if(hid IN_LIST layout_keys)
        math(EXPR slot "${slot} + 1")
        string(APPEND active_values
            "      <parm name=\"${slot}\" value=\"${layout_${hid}_id}\" datatype=\"string\"/>\n")
    endif()
endforeach()
if(slot EQUAL 0 AND num_layouts GREATER 0)
    # None of the wanted layouts is in the package: the first one it has is active.
    list(GET layout_keys 0 first)
    set(slot 1)
    set(active_values "      <parm name=\"1\" value=\"${layout_${first}_id}\" datatype=\"string\"/>\n")
endif()
set(ACTIVE_KEY "")
set(num_active_keys 0)
if(slot GREATER 0)
    set(num_active_keys 1)
    string(CONCAT ACTIVE_KEY
        "    <!-- The active layouts in slot order, the first of them in use. -->\n"
        "    <characteristic type=\"HKCU\\SOFTWARE\\Talvero\\Lexora\\Active\">\n"
        "${active_values}"
        "      <parm name=\"Active\" value=\"1\" datatype=\"integer\"/>\n"
        "    </characteristic>\n")
endif()
if(LAYOUT_KEYS)
    set(LAYOUT_KEYS "    <!-- Each layout file under the identifier it carries. -->\n${LAYOUT_KEYS}")
endif()
# The MUI driver's key: the input-method manager loads the libraries of its preload list only while Enable
# is not 0. No Locale: the driver then follows the device's language.
string(APPEND ACTIVE_KEY
    "    <!-- The MUI driver's key, enabled so that the manager applies its preload list. -->\n"
    "    <characteristic type=\"HKLM\\Drivers\\BuiltIn\\lxmui\">\n"
    "      <parm name=\"Enable\" value=\"1\" datatype=\"integer\"/>\n"
    "    </characteristic>\n")
math(EXPR NUM_REG_KEYS "2 + ${num_layouts} + ${num_active_keys}")
math(EXPR NUM_REG_VALS "2 + 2 * ${num_layouts} + ${num_dicts} + ${slot} + ${num_active_keys}")

set(SETUP_DLL "")
if(setup_dll)
    set(SETUP_DLL "    <parm name=\"SetupDLL\" value=\"${setup_dll}\"/>\n")
endif()
list(LENGTH folders NUM_DIRS)
math(EXPR NUM_FILES "${index} - 1")
configure_file(${TEMPLATE} ${STAGE}/_setup.xml @ONLY)
file(COPY_FILE ${STAGE}/_setup.xml ${OUT}/_setup.xml)

execute_process(COMMAND ${GCAB} -c -z -n ${OUT}/Lexora.cab.tmp _setup.xml ${staged}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gcab failed (${rc})")
endif()
file(RENAME ${OUT}/Lexora.cab.tmp ${OUT}/Lexora.cab)
list(LENGTH staged count)
message(STATUS "Lexora.cab: ${count} files in ${NUM_DIRS} folders, ${num_layouts} layouts (${slot} active)")
