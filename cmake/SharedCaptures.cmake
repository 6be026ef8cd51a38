# tenrec_shared_captures_dir(<var>): the folder of real USB captures made by other tools. They
# live beside the project (../shared/captures), read-only and never copied in; a clean clone
# finds them beside the checkout it was cloned from. TENREC_SHARED_CAPTURES_DIR overrides both.
# The folder may be absent: what uses it skips then, but fails when it is there and unreadable.
set(TENREC_SHARED_CAPTURES_DIR "" CACHE PATH "Folder of the real USB captures made by other tools")

function(tenrec_shared_captures_dir var)
  if(TENREC_SHARED_CAPTURES_DIR)
    set(${var} "${TENREC_SHARED_CAPTURES_DIR}" PARENT_SCOPE)
    return()
  endif()
  set(dir "${PROJECT_SOURCE_DIR}/../shared/captures")
  if(NOT EXISTS "${dir}")
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} config --get remote.origin.url
                      OUTPUT_VARIABLE origin OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(origin AND IS_DIRECTORY "${origin}" AND EXISTS "${origin}/../shared/captures")
        set(dir "${origin}/../shared/captures")
      endif()
    endif()
  endif()
  cmake_path(NORMAL_PATH dir)
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()
