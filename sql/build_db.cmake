# Builds one database file: runs every SQL file of SOURCES (a list, applied in the given order)
# through the sqlite3 shell into a fresh temporary file, then renames it to OUT. A failing
# statement fails the build and leaves no half-built file behind.
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
set(tmp ${OUT}.building)
file(REMOVE ${tmp} ${tmp}-journal)
# One file with journal mode DELETE: no -wal/-shm files travel with the shipped database.
execute_process(COMMAND ${SQLITE3} -bail ${tmp} "PRAGMA journal_mode=DELETE;" OUTPUT_QUIET
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sqlite3 could not create ${tmp}")
endif()
foreach(src IN LISTS SOURCES)
    execute_process(COMMAND ${SQLITE3} -bail ${tmp} INPUT_FILE ${src} RESULT_VARIABLE rc
                    ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        file(REMOVE ${tmp})
        message(FATAL_ERROR "${src}: ${err}")
    endif()
endforeach()
execute_process(COMMAND ${SQLITE3} -bail ${tmp} "VACUUM;" RESULT_VARIABLE rc)
file(RENAME ${tmp} ${OUT})
