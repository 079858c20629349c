# Compares the committed Lua API reference with what the registry of this build produces.
# Arguments: CLIENT (the client executable), COMMITTED (docs/lua-api.md), OUT (a scratch file).
execute_process(COMMAND ${CLIENT} --dump-api ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "client --dump-api failed (${status})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${COMMITTED} ${OUT} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "docs/lua-api.md differs from the script surface the registry gives (see ${OUT}); "
                      "regenerate it with: cmake --build --preset release --target lua_api_doc")
endif()
