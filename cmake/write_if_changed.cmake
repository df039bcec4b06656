# Writes `content` to `path` only when it differs, so an unchanged generated source keeps its
# time stamp and nothing that depends on it is rebuilt.
function(write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${path}" "${content}")
  endif()
endfunction()
