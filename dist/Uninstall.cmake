# Removes what an install put in place, as its manifest lists it: every file, then every folder the
# install created (listed with a trailing slash), deepest first and only if nothing else is in it.
# The manifest holds paths without DESTDIR: give the install's DESTDIR again.
# [DESTDIR=...] cmake -DMANIFEST=build/install_manifest.txt -P dist/Uninstall.cmake
if(NOT MANIFEST)
    set(MANIFEST install_manifest.txt)
endif()
if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} does not exist (run the install first)")
endif()

file(STRINGS "${MANIFEST}" entries)
set(folders "")
foreach(listed IN LISTS entries)
    set(entry "$ENV{DESTDIR}${listed}")
    if(entry MATCHES "/$")
        list(APPEND folders "${entry}")
    elseif(EXISTS "${entry}" OR IS_SYMLINK "${entry}")
        message(STATUS "Removing ${entry}")
        file(REMOVE "${entry}")
        if(EXISTS "${entry}" OR IS_SYMLINK "${entry}")
            message(FATAL_ERROR "Cannot remove ${entry}")
        endif()
    endif()
endforeach()

# Descending order puts every folder before the folders that hold it.
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
        # rmdir leaves a folder that holds anything, hidden files included.
        execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE status ERROR_QUIET)
        if(status EQUAL 0)
            message(STATUS "Removed ${folder}")
        endif()
    endif()
endforeach()
